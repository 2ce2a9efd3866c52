#pragma once

#include <cstddef>
#include <filesystem>
#include <ostream>
#include <stop_token>

#include "transport/hid_backend.h"

namespace tovikdfu::cli {

struct StationRequest {
  std::filesystem::path package;  // empty: this program's own file
  std::filesystem::path record;   // empty: no record
  bool skipCurrent = false;
  bool watch = false;
  int jobs = 0;  // devices upgraded at the same time; 0: all
  bool colours = false;
  // On a terminal: a live table instead of the devices' lines, cut to the screen's size.
  bool table = false;
  std::size_t columns = 0;  // 0: unknown
  std::size_t rows = 0;     // 0: unknown
};

// `station`: upgrades every device the package selects that is present now, side by side, then
// ends; with `watch`, each device as it appears, until stopped. Not on a terminal each device's
// log lines go to `out` as they are rendered, behind the device's identity ("[1-1.4 SN0042]
// 6.Download Firmware program"), its result after them; on one, a table redrawn in place. One
// summary line at the end, counting devices and their attempts apart. Exit status: 0 every
// attempt succeeded or found its device current, 1 at least one failed or was unconfirmed (or
// the record could not be written, or without `watch` the system's devices could not be listed),
// 2 no device present (without `watch`), 3 package refused, 130 a device was stopped.
int RunStation(const StationRequest& request, HidBackend& backend, std::stop_token stop,
               std::ostream& out, std::ostream& err);

}  // namespace tovikdfu::cli
