// The station window built with the emulated backend, for the demo and for tests: its devices
// are the interfaces in the directory TOVIKDFU_EMU_DIR names.

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "station_app/station_application.h"
#include "transport/emulated_backend.h"

int main(int argc, char* argv[]) {
  const char* directory = std::getenv("TOVIKDFU_EMU_DIR");
  if (directory == nullptr || *directory == '\0') {
    std::fprintf(stderr,
                 "tovikdfu-station-emu: set TOVIKDFU_EMU_DIR to the emulated devices' directory\n");
    return 2;
  }
  QApplication application(argc, argv);
  tovikdfu::EmulatedBackend backend(directory);
  return tovikdfu::station_app::StationApplication(backend).Run();
}
