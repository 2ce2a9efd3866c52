#pragma once

#include <QString>
#include <filesystem>

#include "package/utf8_path.h"

namespace tovikdfu::app {

// The path a file name held by Qt stands for. Turned into a plain string first (toStdString), it
// would go through the system's narrow encoding, which on Windows is the ANSI code page: a folder
// under a Chinese user name would be garbled. Handed over as UTF-8 in the path's own UTF-8 type,
// it is exact on every system: on Windows the path turns it into UTF-16 itself, on Linux UTF-8 is
// what file names hold.
inline std::filesystem::path PathFromQString(const QString& text) {
  return PathFromUtf8(text.toStdString());
}

}  // namespace tovikdfu::app
