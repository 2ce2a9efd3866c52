/*
 * Loads the package first, then sets up Qt's texts and the fallback faces for its language before
 * the window is built, and runs the event loop until it ends.
 */
#include "station_app/station_application.h"

#include <QApplication>
#include <QTranslator>

#include "station_app/record_location.h"
#include "station_app/station_window.h"

namespace tovikdfu::station_app {

int StationApplication::Run() {
  Package package;
  if (!app::LoadAcceptedPackage(loader_, package, "tovikdfu-station")) return 1;
  QTranslator qtTexts;  // outlives the window, whose boxes and menus it translates
  app::InstallQtTexts(qtTexts, package.settings.language);
  app::AddChineseFallbackFaces(package.settings.language);
  StationWindow window(package, backend_, app::PrimaryLogicalDpi(), RecordFolder());
  if (onWindowCreated_) onWindowCreated_(window);
  window.show();
  // The loop's own exit code is not passed on.
  QApplication::exec();
  return 0;
}

}  // namespace tovikdfu::station_app
