/*
 * Asks the backend for its listing failure, where an empty text stands for success, and words it
 * for a command's error output or for a watching station.
 */
#include "cli/listing_failure.h"

namespace tovikdfu::cli {

bool SayListingFailure(const HidBackend& backend, std::string_view command, std::ostream& err) {
  const std::string failure = backend.ListingFailure();
  if (failure.empty()) return false;
  err << "tovikdfu-cli " << command << ": " << ListingFailureText(failure) << "\n";
  return true;
}

std::string ListingFailureText(std::string_view failure) {
  if (failure.empty()) return "the system's HID devices can be listed again";
  return "the system's HID devices cannot be listed: " + std::string(failure);
}

}  // namespace tovikdfu::cli
