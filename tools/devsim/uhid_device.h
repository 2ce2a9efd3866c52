#pragma once

// A device model as a kernel HID device, through Linux's /dev/uhid: the system lists it, binds
// its generic HID driver and gives it a hidraw node, as it would a plugged-in dongle, so the
// tool's released hidapi path can be tried without the hardware.

#include <cstdint>
#include <mutex>
#include <span>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "devsim/device_model.h"
#include "devsim/supervised_model.h"

struct uhid_event;

namespace tovikdfu::devsim {

// What the kernel is told about the device. It has no manufacturer string and no interface
// number for it: a HID library shows `name` as the product and `uniq` as the serial number.
struct UhidIdentity {
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  std::string name;
  std::string phys;
  std::string uniq;
};

class UhidDevice {
 public:
  // Creates the kernel device. Throws std::system_error when /dev/uhid cannot be opened (the
  // message says what to do) or refuses the device.
  // A restart plan's `newPath` has no meaning here: the kernel names the node of the device that
  // comes back itself.
  UhidDevice(UhidIdentity identity, DeviceConfig config, RestartPlan restart = {});
  // Removes the kernel device.
  ~UhidDevice();
  UhidDevice(const UhidDevice&) = delete;
  UhidDevice& operator=(const UhidDevice&) = delete;

  // A copy of the model's state, taken under its lock.
  std::vector<std::uint8_t> ReceivedImage() { return model_.ReceivedImage(); }
  DeviceConfig Config() { return model_.Config(); }

 private:
  bool Create();
  void Destroy();
  void Unplug();
  void SendInput(const Response::Reply& reply);
  bool Write(const uhid_event& event);
  void Serve(std::stop_token stop);
  void Answer(const uhid_event& event, std::stop_token stop);

  UhidIdentity identity_;
  int fd_ = -1;
  std::mutex mutex_;        // orders the writes with the device's state below
  bool created_ = false;    // the kernel device exists
  bool unplugged_ = false;  // gone for good: a disconnect fault, or the destructor
  SupervisedModel model_;
  std::jthread reader_;
};

// The report descriptor: one vendor-defined application collection with a 64-byte input and a
// 64-byte output report of 8-bit fields, without report IDs.
std::span<const std::uint8_t> UhidReportDescriptor();

// Fills `event` as the UHID_CREATE2 request for a USB device of that identity and descriptor;
// strings too long for their fields are cut.
void BuildCreateRequest(const UhidIdentity& identity, uhid_event& event);

// Fills `event` as the UHID_INPUT2 request that sends `reply`: as many of its bytes as its
// length says (a short fault sends fewer than the descriptor's 64).
void BuildInputReport(const Response::Reply& reply, uhid_event& event);

// The 64 data bytes of an output report as UHID_OUTPUT hands it over.
Report OutputReportData(std::span<const std::uint8_t> payload);

}  // namespace tovikdfu::devsim
