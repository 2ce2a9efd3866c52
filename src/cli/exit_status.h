#pragma once

namespace tovikdfu::cli {

// The companion program's exit statuses.
enum ExitStatus : int {
  kExitSuccess = 0,
  kExitFailed = 1,   // an operation or a file access failed
  kExitUsage = 2,    // the command line is wrong
  kExitRefused = 3,  // a package or an image is refused
  kExitStopped = 130,
};

}  // namespace tovikdfu::cli
