// The station window: every device the package appended to its own executable selects,
// upgraded side by side.

#include <QApplication>

#include "station_app/station_application.h"
#include "transport/hidapi_backend.h"

int main(int argc, char* argv[]) {
  QApplication application(argc, argv);
  tovikdfu::HidapiBackend backend;
  return tovikdfu::station_app::StationApplication(backend).Run();
}
