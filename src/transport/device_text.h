#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace tovikdfu {

// Longest line a device may show in the device list, in bytes of UTF-8.
inline constexpr std::size_t kDisplayTextLimit = 255;

// Position of the first match of `pattern` in `text`. The first character must match exactly;
// the rest match with ASCII letters taken in either case. Nothing for an empty pattern.
std::optional<std::size_t> FindNoCase(std::string_view text, std::string_view pattern);

// The short form of a Windows interface path shown in the device list: the piece between the
// "&" that follows "&PID…" and the "{", without leading or trailing '#', with '#' and '&' made
// '-'. Empty when the path does not have that form.
std::string PathPart(std::string_view path);

// "manufacturer product(path part)", built left to right within kDisplayTextLimit bytes: the
// two strings only when they fit whole, the path part cut to what fits, never inside a
// character.
std::string BuildDisplayText(std::string_view manufacturer, std::string_view product,
                             std::string_view path);

// The index to keep selected after the list was refilled with `itemCount` items: the same one
// while it still exists, otherwise the first.
int ChooseSelectedIndex(int selectedIndex, int itemCount);

}  // namespace tovikdfu
