// Lists through the project's hidapi backend while kernel HID devices of 1915:520F come and go
// (the guest plugs and unplugs them meanwhile): a device that leaves the bus while it is being
// listed must not end the process. Lists again and again until it has seen devices leave
// DEPARTURES times (a listing with fewer devices than the one before), then prints how many
// listings saw how many devices. A second thread lists all the while, as a station's device
// threads do, which keeps hidapi's listing busy nearly all of the time. Exit status 0 when it got
// there; 1 when the devices stopped coming and going (a bound on the listings keeps that from
// going on for ever).
//
// usage: vm_listing_churn DEPARTURES

#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>

#include "transport/hidapi_backend.h"

namespace {
constexpr long kMostListings = 200000;
}  // namespace

int main(int argc, char* argv[]) {
  const int wanted = argc == 2 ? std::atoi(argv[1]) : 0;
  if (wanted <= 0) {
    std::fprintf(stderr, "usage: vm_listing_churn DEPARTURES\n");
    return 2;
  }
  tovikdfu::HidapiBackend backend;
  const std::jthread alongside([&backend](const std::stop_token& stop) {
    while (!stop.stop_requested()) backend.Enumerate(0x1915, 0x520F);
  });
  std::map<std::size_t, long> listingsByCount;
  std::size_t previous = 0;
  int departures = 0;
  for (long listing = 0; listing < kMostListings && departures < wanted; ++listing) {
    const std::size_t count = backend.Enumerate(0x1915, 0x520F).size();
    ++listingsByCount[count];
    if (count < previous) ++departures;
    previous = count;
  }
  for (const auto& [count, seen] : listingsByCount) {
    std::printf("%ld listings saw %zu devices\n", seen, count);
  }
  if (departures < wanted) {
    std::printf("devices left %d times in %ld listings, not %d\n", departures, kMostListings,
                wanted);
    return 1;
  }
  std::printf("listings while devices come and go ok (%d departures)\n", departures);
  return 0;
}
