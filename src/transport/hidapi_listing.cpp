#include "transport/hidapi_listing.h"

#include <algorithm>
#include <array>

namespace tovikdfu {
namespace {

// What hidapi says when a listing worked and found nothing: its two texts for that, its word for
// no error at all, and nothing from a hidapi that leaves no reason.
constexpr std::array<std::string_view, 4> kNothingFound = {
    "No HID devices found in the system.",
    "No HID devices with requested VID/PID found in the system.",
    "Success",
    "",
};

}  // namespace

std::string ListingFailureOf(std::string_view reason) {
  if (std::ranges::find(kNothingFound, reason) != kNothingFound.end()) return {};
  return std::string(reason);
}

}  // namespace tovikdfu
