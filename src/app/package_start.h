#pragma once

#include <QString>
#include <functional>
#include <string>

#include "package/package_reader.h"

class QTranslator;

namespace tovikdfu::app {

// Reads the package into `package`; LoadPackage reads the program's own executable.
using PackageLoader = std::function<int(Package&)>;

// Reads the package before any window exists. A package that fails is reported where a
// technician looks (standard error, after `program`) and by the one load-failure box; false then.
bool LoadAcceptedPackage(const PackageLoader& loader, Package& package, const char* program);

// Qt's own texts (standard buttons, the log's context menu) in the package's language: Chinese
// for language 0, and for any other the English that they are already written in. Only Qt's
// base catalogue is read; without it they stay English. `translator` outlives the windows.
void InstallQtTexts(QTranslator& translator, int language);

// Chinese faces for the Chinese texts of a Chinese package (language 0) where the system's own
// fallback may not pick one: on Windows with a user language other than Chinese, Qt falls back
// to a Japanese face first. Elsewhere the font configuration already finds one.
void AddChineseFallbackFaces(int language);

// A window's title: the package's caption, or the tool's name when the package has none.
QString CaptionTitle(const std::string& caption);

// The primary screen's logical DPI, 96 without a screen.
int PrimaryLogicalDpi();

}  // namespace tovikdfu::app
