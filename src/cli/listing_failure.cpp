#include "cli/listing_failure.h"

namespace tovikdfu::cli {

bool SayListingFailure(const HidBackend& backend, std::string_view command, std::ostream& err) {
  const std::string failure = backend.ListingFailure();
  if (failure.empty()) return false;
  err << "tovikdfu-cli " << command << ": the system's HID devices cannot be listed: " << failure
      << "\n";
  return true;
}

}  // namespace tovikdfu::cli
