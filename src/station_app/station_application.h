#pragma once

#include <functional>

#include "app/package_start.h"
#include "transport/hid_backend.h"

namespace tovikdfu::station_app {

class StationWindow;

// The station program's life, as the tool's: the package is read before any window exists; a
// package that fails shows the one load-failure box, otherwise the station window runs until
// it is closed, in the package's language, keeping its record in RecordFolder().
class StationApplication {
 public:
  explicit StationApplication(HidBackend& backend, app::PackageLoader loader = LoadPackage)
      : backend_(backend), loader_(std::move(loader)) {}

  // Needs a QApplication. Returns the program's exit status: 0 after the window was closed,
  // 1 when the package was refused.
  int Run();

  // Called with the window before it is shown; the emulator build drives it from here.
  void OnWindowCreated(std::function<void(StationWindow&)> hook) {
    onWindowCreated_ = std::move(hook);
  }

 private:
  HidBackend& backend_;
  app::PackageLoader loader_;
  std::function<void(StationWindow&)> onWindowCreated_;
};

}  // namespace tovikdfu::station_app
