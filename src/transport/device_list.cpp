/*
 * Narrows the enumerated interfaces to the entries a user may choose from and turns these into the
 * contents of a combo box. ApplySettings has to run before RefreshDeviceList for its IDs and
 * filter to take effect.
 */
#include "transport/device_list.h"

#include <algorithm>

#include "package/package_settings.h"
#include "transport/device_text.h"

namespace tovikdfu {

void DeviceList::ApplySettings(const PackageSettings& settings) {
  vendorId_ = static_cast<std::uint16_t>(settings.vendorId);
  productId_ = static_cast<std::uint16_t>(settings.productId);
  // A filter of kFilterLimit characters or more is not taken, and the one already held stays.
  if (settings.filter.size() < kFilterLimit) filter_ = settings.filter;
}

void DeviceList::RefreshDeviceList(HidBackend& backend) {
  ClearDeviceList();
  for (const HidInterfaceInfo& info : backend.Enumerate(vendorId_, productId_)) {
    if (!filter_.empty() && !FindNoCase(info.path, filter_)) continue;
    if (!wantedPath_.empty() && info.path != wantedPath_) continue;
    DeviceIdentity identity{info.serialNumber, info.location};
    if (!MayBeSameDevice(wanted_, identity)) continue;
    // hidraw reports an interface once per top-level collection, each time with its one path:
    // one interface, one entry, as the first record describes it.
    if (std::ranges::any_of(entries_, [&](const DeviceEntry& e) { return e.path == info.path; })) {
      continue;
    }
    entries_.push_back({BuildDisplayText(info.manufacturer, info.product, info.path), info.path,
                        std::move(identity), info.accessible});
  }
}

// Any index out of range gives the last entry: with three entries, both -1 and 7 give the third.
// The pointer leads into the list, so it must not be kept across a refresh.
const DeviceEntry* DeviceList::EntryAt(int index) const {
  if (entries_.empty()) return nullptr;
  if (index < 0 || index >= count()) return &entries_.back();
  return &entries_[static_cast<std::size_t>(index)];
}

DeviceComboFill FillDeviceCombo(const DeviceList& list, int selectedIndex) {
  DeviceComboFill fill;
  for (const DeviceEntry& entry : list.entries()) {
    if (!entry.displayText.empty()) fill.items.push_back(entry.displayText);
  }
  // Chosen among the items shown, not the entries, since entries without a text are left out.
  fill.selectedIndex = ChooseSelectedIndex(selectedIndex, static_cast<int>(fill.items.size()));
  if (!fill.items.empty()) fill.selectedItem = fill.selectedIndex;
  return fill;
}

}  // namespace tovikdfu
