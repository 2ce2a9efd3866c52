#include "transport/hidapi_backend.h"

#include <hidapi.h>

#include <algorithm>
#include <mutex>

#include "transport/failure_reason.h"
#include "transport/hidapi_listing.h"
#include "transport/wide_text.h"

#ifdef __linux__
#include <unistd.h>

#include "transport/hidraw_path.h"
#include "transport/usb_location.h"
#else
#include "transport/device_tree.h"
#include "transport/device_tree_location.h"
#endif

namespace tovikdfu {
namespace {

// hidapi keeps the failure reason of hid_init, hid_enumerate and hid_open_path in one
// process-wide string, replaced (and the old one freed) by each such call. Those calls and the
// reading of that string share this lock, so that device threads enumerating and opening at
// once neither read a freed string nor each other's reason.
std::mutex& ProcessWideCalls() {
  static std::mutex calls;
  return calls;
}

class HidapiConnection : public HidConnection {
 public:
  explicit HidapiConnection(hid_device* device) : device_(device) {}
  ~HidapiConnection() override { hid_close(device_); }

  int WriteReport(std::span<const std::uint8_t> report) override {
    const int written = hid_write(device_, report.data(), report.size());
    if (written < 0) KeepReason();
    return written;
  }

  int ReadReport(std::span<std::uint8_t> buffer, int timeoutMs) override {
    const int read = hid_read_timeout(device_, buffer.data(), buffer.size(), timeoutMs);
    if (read < 0) KeepReason();
    return read;
  }

  std::string LastError() const override { return lastError_.Get(); }

 private:
  // The device's own reason is read at once: the next call on the device replaces it.
  void KeepReason() { lastError_.Set(WideToUtf8(hid_error(device_))); }

  hid_device* device_;
  FailureReason lastError_;
};

// The path under which an interface is listed, and the path hidapi opens.
#ifdef __linux__
std::string ListedPath(const hid_device_info& device) {
  return WindowsFormPath(device.vendor_id, device.product_id, device.interface_number,
                         device.path);
}
std::string SystemPath(const std::string& listed) {
  return HidrawDeviceOf(listed).value_or(std::string());
}
bool MayOpen(const hid_device_info& device) { return ::access(device.path, R_OK | W_OK) == 0; }
// The USB port path above the hidraw node; empty for a device without a USB parent (uhid).
std::string Location(const std::filesystem::path& sysfsRoot, const hid_device_info& device) {
  return UsbPortPathOfHidraw(sysfsRoot, device.path);
}
#else
std::string ListedPath(const hid_device_info& device) { return device.path; }
std::string SystemPath(const std::string& listed) { return listed; }
bool MayOpen(const hid_device_info&) { return true; }
// The USB ports above the interface in the device tree; empty for a device not on USB.
std::string Location(const std::filesystem::path&, const hid_device_info& device) {
  return UsbPortPathInDeviceTree(SystemDeviceTree(), device.path);
}
#endif

}  // namespace

std::vector<HidInterfaceInfo> HidapiBackend::Enumerate(std::uint16_t vendorId,
                                                       std::uint16_t productId) {
  std::vector<HidInterfaceInfo> found;
  hid_device_info* devices = nullptr;
  {
    const std::lock_guard lock(ProcessWideCalls());
    devices = hid_enumerate(vendorId, productId);
    // Kept under the same lock, so that the failure left is that of the listing made last.
    listingFailure_.Set(devices != nullptr ? std::string()
                                           : ListingFailureOf(WideToUtf8(hid_error(nullptr))));
  }
  for (const hid_device_info* device = devices; device != nullptr; device = device->next) {
    if (device->path == nullptr || *device->path == '\0') continue;
    HidInterfaceInfo info;
    info.path = ListedPath(*device);
    info.vendorId = device->vendor_id;
    info.productId = device->product_id;
    info.interfaceNumber = device->interface_number;
    info.manufacturer = WideToUtf8(device->manufacturer_string);
    info.product = WideToUtf8(device->product_string);
    info.serialNumber = WideToUtf8(device->serial_number);
    info.location = Location(sysfsRoot_, *device);
    info.accessible = MayOpen(*device);
    found.push_back(std::move(info));
  }
  hid_free_enumeration(devices);
  return found;
}

std::string HidapiBackend::ListingFailure() const { return listingFailure_.Get(); }

HidOpenResult HidapiBackend::Open(const std::string& path) {
  const std::string system = SystemPath(path);
  if (system.empty()) return {nullptr, "no HID device node for this path"};
  const std::lock_guard lock(ProcessWideCalls());
  hid_device* device = hid_open_path(system.c_str());
  if (device == nullptr) return {nullptr, WideToUtf8(hid_error(nullptr))};
  return {std::make_unique<HidapiConnection>(device), {}};
}

}  // namespace tovikdfu
