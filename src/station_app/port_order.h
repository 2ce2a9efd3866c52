#pragma once

#include <QStringView>
#include <compare>

namespace tovikdfu::station_app {

// The order of USB port paths along a hub: "3-1.2" before "3-1.10", as the ports are numbered.
// The paths are compared part by part (split at '-' and '.'), numbers as numbers and before
// other text, other text as text; a path that is the start of another comes first, and an
// empty path (location unknown) after every known one.
std::strong_ordering ComparePortPaths(QStringView a, QStringView b);

}  // namespace tovikdfu::station_app
