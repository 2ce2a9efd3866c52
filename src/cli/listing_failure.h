#pragma once

#include <ostream>
#include <string_view>

#include "transport/hid_backend.h"

namespace tovikdfu::cli {

// After a listing: says on `err` why it could not list the system's HID devices ("tovikdfu-cli
// COMMAND: the system's HID devices cannot be listed: REASON"), so that a broken system is not
// taken for one without devices; false when the listing worked.
bool SayListingFailure(const HidBackend& backend, std::string_view command, std::ostream& err);

}  // namespace tovikdfu::cli
