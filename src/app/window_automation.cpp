/*
 * Runs the window without a user, by hooking its signals and timers and closing it when the job is
 * done.
 */
#include "app/window_automation.h"

#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/first_paint.h"
#include "app/main_dialog.h"

namespace tovikdfu::app {

void UpgradeThenSnapshot(CCTovikDfuDlg& dialog, const QString& path) {
  QObject::connect(&dialog, &CCTovikDfuDlg::workerFinished, &dialog, [&dialog, path] {
    // The last log line's scroll is posted; let it land before the picture is taken.
    QTimer::singleShot(100, &dialog, [&dialog, path] {
      // A failed save is only reported; the dialog still closes, so an unattended run ends.
      if (!dialog.grab().save(path, "PNG")) {
        std::fprintf(stderr, "tovikdfu-emu: cannot write %s\n", qPrintable(path));
      }
      dialog.accept();
    });
  });
  // The zero timer holds the click back until the event loop runs.
  QTimer::singleShot(0, &dialog, [&dialog] {
    dialog.findChild<QPushButton*>(QStringLiteral("upgradeButton"))->click();
  });
}

void ReportWhenShown(CCTovikDfuDlg& dialog) {
  new FirstPaint(dialog, [&dialog] {
    std::puts("shown");
    // Output to a pipe is usually buffered; flushing lets a reader see the word at once.
    std::fflush(stdout);
    dialog.accept();
  });
}

}  // namespace tovikdfu::app
