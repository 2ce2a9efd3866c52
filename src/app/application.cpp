/*
 * Runs the program in one blocking call: loads the package, sets up texts and fonts for its
 * language, then runs the dialog.
 */
#include "app/application.h"

#include <QTranslator>

#include "app/main_dialog.h"
#include "app/package_start.h"

namespace tovikdfu::app {

int CCTovikDfuApp::InitInstance() {
  Package package;
  if (!LoadAcceptedPackage(loader_, package, "tovikdfu")) return 1;
  QTranslator qtTexts;  // outlives the dialog, whose menus it translates
  InstallQtTexts(qtTexts, package.settings.language);
  AddChineseFallbackFaces(package.settings.language);
  CCTovikDfuDlg dialog(package, backend_, PrimaryLogicalDpi());
  // exec() blocks until the dialog closes, so the hook must run first.
  if (onDialogCreated_) onDialogCreated_(dialog);
  dialog.exec();
  return 0;
}

}  // namespace tovikdfu::app
