// The window built with the emulated backend, for the demo and for tests: its devices are the
// interfaces in the directory TOVIKDFU_EMU_DIR names. With TOVIKDFU_EMU_SNAPSHOT set to a file
// name it upgrades the first device by itself, saves a picture of the window there and ends;
// with TOVIKDFU_EMU_REPORT_SHOWN set it prints "shown" once the window is painted and ends.

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/application.h"
#include "app/window_automation.h"
#include "transport/emulated_backend.h"

int main(int argc, char* argv[]) {
  const char* directory = std::getenv("TOVIKDFU_EMU_DIR");
  if (directory == nullptr || *directory == '\0') {
    std::fprintf(stderr, "tovikdfu-emu: set TOVIKDFU_EMU_DIR to the emulated devices' directory\n");
    return 2;
  }
  QApplication application(argc, argv);
  tovikdfu::EmulatedBackend backend(directory);
  tovikdfu::app::CCTovikDfuApp app(backend);
  const QString snapshot = qEnvironmentVariable("TOVIKDFU_EMU_SNAPSHOT");
  if (!snapshot.isEmpty()) {
    app.OnDialogCreated([snapshot](tovikdfu::app::CCTovikDfuDlg& dialog) {
      tovikdfu::app::UpgradeThenSnapshot(dialog, snapshot);
    });
  } else if (qEnvironmentVariableIsSet("TOVIKDFU_EMU_REPORT_SHOWN")) {
    app.OnDialogCreated(tovikdfu::app::ReportWhenShown);
  }
  return app.InitInstance();
}
