#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "transport/device_identity.h"
#include "transport/hid_backend.h"

namespace tovikdfu {

struct PackageSettings;

struct DeviceEntry {
  std::string displayText;  // at most 255 bytes of UTF-8
  std::string path;
  DeviceIdentity identity;
  bool accessible = true;  // false: present, but this user may not open it
};

// The HID interfaces that the package is meant for, in enumeration order.
class DeviceList {
 public:
  // Filters of this length or longer are not taken from the package.
  static constexpr std::size_t kFilterLimit = 64;

  // Takes the low 16 bits of the ids, and the filter when it is shorter than kFilterLimit.
  void ApplySettings(const PackageSettings& settings);

  // From now on lists only the devices that may be `wanted` (MayBeSameDevice); an empty
  // identity, as at the start, lists all. With a `path`, only the interface at that path.
  void SelectOnly(DeviceIdentity wanted, std::string path = {}) {
    wanted_ = std::move(wanted);
    wantedPath_ = std::move(path);
  }

  // Rebuilds the entries from what `backend` reports now, one per path.
  void RefreshDeviceList(HidBackend& backend);
  void ClearDeviceList() { entries_.clear(); }

  // The entry at `index`; for an index out of range the last entry; null when the list is empty.
  const DeviceEntry* EntryAt(int index) const;

  int count() const { return static_cast<int>(entries_.size()); }
  const std::vector<DeviceEntry>& entries() const { return entries_; }
  std::uint16_t vendorId() const { return vendorId_; }
  std::uint16_t productId() const { return productId_; }
  const std::string& filter() const { return filter_; }

 private:
  std::uint16_t vendorId_ = 0x046D;
  std::uint16_t productId_ = 0xC077;
  std::string filter_ = "&MI_01";  // kept until settings are applied
  DeviceIdentity wanted_;
  std::string wantedPath_;
  std::vector<DeviceEntry> entries_;
};

// What the device combo box shows after a refill: the entries' texts in list order, and the
// index to select (-1 when there is nothing to select).
struct DeviceComboFill {
  std::vector<std::string> items;
  int selectedIndex = 0;  // the new value of the dialog's selectedIndex
  int selectedItem = -1;  // the item to select, -1 for none
};
DeviceComboFill FillDeviceCombo(const DeviceList& list, int selectedIndex);

}  // namespace tovikdfu
