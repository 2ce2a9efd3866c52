#pragma once

#include <string>
#include <string_view>

namespace tovikdfu {

// hid_enumerate gives no list both when it finds nothing and when it cannot look (on Windows: a
// HID service that does not answer, the system's HID libraries missing); only the reason it
// leaves for hid_error(NULL) tells them apart. The failure that `reason`, left by a listing that
// gave nothing, stands for; empty when the listing simply found nothing.
std::string ListingFailureOf(std::string_view reason);

}  // namespace tovikdfu
