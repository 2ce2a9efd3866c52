#pragma once

#include <QStringView>
#include <compare>

namespace tovikdfu::station_app {

// The order of USB port paths along a hub: "3-1.2" before "3-1.10" (Linux), "USB(4)#USB(2)"
// before "USB(4)#USB(10)" (Windows), as the ports are numbered. The paths are compared part by
// part (runs of digits and runs of other text), numbers as numbers and before other text, other
// text as text; a path that is the start of another comes first, and an empty path (location
// unknown) after every known one.
std::strong_ordering ComparePortPaths(QStringView a, QStringView b);

}  // namespace tovikdfu::station_app
