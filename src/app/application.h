#pragma once

#include <functional>

#include "app/package_start.h"
#include "transport/hid_backend.h"

namespace tovikdfu::app {

class CCTovikDfuDlg;

// The program's life: the package is read before any window exists; a package that fails
// shows the one load-failure box, otherwise the main dialog runs until it is closed.
class CCTovikDfuApp {
 public:
  explicit CCTovikDfuApp(HidBackend& backend, PackageLoader loader = LoadPackage)
      : backend_(backend), loader_(std::move(loader)) {}

  // Needs a QApplication. Returns the program's exit status: 0 after the dialog was closed,
  // 1 when the package was refused.
  int InitInstance();

  // Called with the dialog before it is shown; the emulator build drives it from here.
  void OnDialogCreated(std::function<void(CCTovikDfuDlg&)> hook) {
    onDialogCreated_ = std::move(hook);
  }

 private:
  HidBackend& backend_;
  PackageLoader loader_;
  std::function<void(CCTovikDfuDlg&)> onDialogCreated_;
};

}  // namespace tovikdfu::app
