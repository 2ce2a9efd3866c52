#pragma once

#include <ostream>
#include <string>
#include <string_view>

#include "transport/hid_backend.h"

namespace tovikdfu::cli {

// After a listing: says on `err` why it could not list the system's HID devices ("tovikdfu-cli
// COMMAND: the system's HID devices cannot be listed: REASON"), so that a broken system is not
// taken for one without devices; false when the listing worked.
bool SayListingFailure(const HidBackend& backend, std::string_view command, std::ostream& err);

// "the system's HID devices cannot be listed: REASON", or with an empty `failure` that they can
// be again: what a watching station shows when a look's listing fails or works again.
std::string ListingFailureText(std::string_view failure);

}  // namespace tovikdfu::cli
