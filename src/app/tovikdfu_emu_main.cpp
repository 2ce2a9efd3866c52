// The window built with the emulated backend, for the demo and for tests: its devices are the
// interfaces in the directory TOVIKDFU_EMU_DIR names. With TOVIKDFU_EMU_SNAPSHOT set to a file
// name it upgrades the first device by itself, saves a picture of the window there and ends.

#include <QApplication>
#include <cstdio>
#include <cstdlib>

#include "app/application.h"
#include "app/emu_snapshot.h"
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
  if (const char* snapshot = std::getenv("TOVIKDFU_EMU_SNAPSHOT"); snapshot != nullptr && *snapshot != '\0') {
    app.OnDialogCreated([path = QString::fromLocal8Bit(snapshot)](tovikdfu::app::CCTovikDfuDlg& dialog) {
      tovikdfu::app::UpgradeThenSnapshot(dialog, path);
    });
  }
  return app.InitInstance();
}
