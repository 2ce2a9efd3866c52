#pragma once

#include <QString>

namespace tovikdfu::app {

class CCTovikDfuDlg;

// Once the dialog is shown: starts an upgrade of the selected device and, when it has ended,
// saves the window as a PNG at `path` and closes the dialog.
void UpgradeThenSnapshot(CCTovikDfuDlg& dialog, const QString& path);

// Prints "shown" on stdout once the dialog has been painted, and closes it: start-up timing.
void ReportWhenShown(CCTovikDfuDlg& dialog);

}  // namespace tovikdfu::app
