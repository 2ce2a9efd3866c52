// The station window built with the emulated backend, for the demo and for tests: its devices
// are the interfaces in the directory TOVIKDFU_EMU_DIR names. With TOVIKDFU_EMU_SNAPSHOT set to a
// file name it upgrades all the devices it lists by itself, saves a picture of the window there
// once they have ended (with TOVIKDFU_EMU_SNAPSHOT_MID_RUN set, as soon as one has passed and one
// has failed while others still run), and ends.

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "station_app/station_application.h"
#include "station_app/station_automation.h"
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
  tovikdfu::station_app::StationApplication app(backend);
  const QString snapshot = qEnvironmentVariable("TOVIKDFU_EMU_SNAPSHOT");
  if (!snapshot.isEmpty()) {
    const auto moment = qEnvironmentVariableIsSet("TOVIKDFU_EMU_SNAPSHOT_MID_RUN")
                            ? tovikdfu::station_app::SnapshotMoment::kMidRun
                            : tovikdfu::station_app::SnapshotMoment::kAllEnded;
    app.OnWindowCreated([snapshot, moment](tovikdfu::station_app::StationWindow& window) {
      tovikdfu::station_app::UpgradeAllThenSnapshot(window, snapshot, moment);
    });
  }
  return app.Run();
}
