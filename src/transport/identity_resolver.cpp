/*
 * Matches the interfaces of one listing to the devices already known, then brings the list of
 * known devices up to date. ResolveListing changes nothing and gives one Resolution per listing
 * entry; ApplyListing then needs those resolutions together with the same known devices and
 * listing, because they point at known devices by index. Known devices must therefore not be
 * removed or reordered between the two calls.
 */
#include "transport/identity_resolver.h"

#include <algorithm>

namespace tovikdfu {
namespace {

template <typename Devices>
std::size_t CountWithIdentity(const Devices& devices, const DeviceIdentity& identity) {
  return static_cast<std::size_t>(std::count_if(
      devices.begin(), devices.end(), [&](const auto& device) { return device.identity == identity; }));
}

}  // namespace

void AddKnown(std::vector<KnownDevice>& known, const KnownDevice& device) {
  const auto same = std::ranges::find_if(known, [&](const KnownDevice& other) {
    return other.path == device.path && other.identity == device.identity;
  });
  if (same == known.end()) {
    known.push_back(device);
  } else {
    // A merge can raise the flag but not clear it; clearing is left to ApplyListing.
    same->present = same->present || device.present;
  }
}

std::vector<Resolution> ResolveListing(const std::vector<KnownDevice>& known,
                                       const std::vector<DeviceEntry>& listing) {
  std::vector<Resolution> resolutions(listing.size());
  std::vector<bool> taken(known.size(), false);
  std::vector<bool> resolved(listing.size(), false);

  // Devices that never left the bus keep their paths, whatever else the listing holds: a twin
  // plugged in later and listed first does not take an earlier one's place.
  for (std::size_t entry = 0; entry < listing.size(); ++entry) {
    for (std::size_t device = 0; device < known.size(); ++device) {
      if (taken[device] || !known[device].present || known[device].path != listing[entry].path ||
          known[device].identity != listing[entry].identity) {
        continue;
      }
      taken[device] = true;
      resolved[entry] = true;
      resolutions[entry] = {Resolution::Kind::kKnown, device, {}};
      break;
    }
  }

  // Entries already bound by path are left out, so that only interfaces still without a device
  // count as rivals for one.
  std::vector<DeviceEntry> newcomers;
  for (std::size_t entry = 0; entry < listing.size(); ++entry) {
    if (!resolved[entry]) newcomers.push_back(listing[entry]);
  }
  for (std::size_t entry = 0; entry < listing.size(); ++entry) {
    if (resolved[entry]) continue;
    const DeviceIdentity& identity = listing[entry].identity;
    std::vector<std::size_t> candidates;
    for (std::size_t device = 0; device < known.size(); ++device) {
      if (!taken[device] && known[device].identity == identity) candidates.push_back(device);
    }
    // One free candidate alone is no proof. With twins A and B known and A found at its own path,
    // a newcomer has only B as candidate, yet the identity occurs twice in known, so it stays
    // uncertain. Two newcomers sharing the identity of one absent device are both uncertain too.
    if (candidates.empty()) {
      resolutions[entry] = {Resolution::Kind::kNew, 0, {}};
    } else if (candidates.size() == 1 && CountWithIdentity(known, identity) == 1 &&
               CountWithIdentity(newcomers, identity) == 1) {
      taken[candidates.front()] = true;
      resolutions[entry] = {Resolution::Kind::kKnown, candidates.front(), {}};
    } else {
      // The candidates are not marked as taken, so a further twin in the listing is offered the
      // same ones.
      resolutions[entry] = {Resolution::Kind::kUncertain, 0, std::move(candidates)};
    }
  }
  return resolutions;
}

void ApplyListing(std::vector<KnownDevice>& known, const std::vector<DeviceEntry>& listing,
                  const std::vector<Resolution>& resolutions, std::size_t awaited) {
  for (KnownDevice& device : known) device.present = false;
  for (std::size_t entry = 0; entry < listing.size(); ++entry) {
    const DeviceEntry& listed = listing[entry];
    const Resolution& resolution = resolutions[entry];
    if (resolution.kind == Resolution::Kind::kKnown) {
      if (resolution.known == awaited) continue;
      known[resolution.known].path = listed.path;
      known[resolution.known].present = true;
    } else if (std::ranges::count(resolution.candidates, awaited) == 0) {
      // Adding at the end keeps the indices in the remaining resolutions valid. A new interface
      // has no candidates, so it always gets here.
      known.push_back({listed.path, listed.identity, true});
    }
  }
}

}  // namespace tovikdfu
