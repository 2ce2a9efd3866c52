#include "devsim/uhid_device.h"

#include <fcntl.h>
#include <linux/uhid.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <iostream>
#include <system_error>

#include "transport/stoppable_sleep.h"

namespace tovikdfu::devsim {
namespace {

constexpr std::uint8_t kReportDescriptor[] = {
    0x06, 0x00, 0xFF,  // Usage Page (vendor-defined 0xFF00)
    0x09, 0x01,        // Usage (1)
    0xA1, 0x01,        // Collection (Application)
    0x15, 0x00,        //   Logical Minimum (0)
    0x26, 0xFF, 0x00,  //   Logical Maximum (255)
    0x75, 0x08,        //   Report Size (8)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x01,        //   Usage (1)
    0x81, 0x02,        //   Input (Data, Variable, Absolute)
    0x95, 0x40,        //   Report Count (64)
    0x09, 0x02,        //   Usage (2)
    0x91, 0x02,        //   Output (Data, Variable, Absolute)
    0xC0,              // End Collection
};

// How long the reader waits for an event before it looks whether it is to stop.
constexpr int kPollMs = 50;

template <std::size_t N>
void CopyString(std::uint8_t (&field)[N], const std::string& text) {
  const std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = 0;
}

[[noreturn]] void ThrowOpenError() {
  const int error = errno;
  const char* advice = error == EACCES || error == EPERM
                           ? " (it takes root, or write access to /dev/uhid)"
                           : " (is the uhid module loaded? modprobe uhid)";
  throw std::system_error(error, std::generic_category(),
                          std::string("cannot open /dev/uhid") + advice);
}

}  // namespace

std::span<const std::uint8_t> UhidReportDescriptor() {
  return kReportDescriptor;
}

void BuildCreateRequest(const UhidIdentity& identity, uhid_event& event) {
  std::memset(&event, 0, sizeof event);
  event.type = UHID_CREATE2;
  uhid_create2_req& create = event.u.create2;
  CopyString(create.name, identity.name);
  CopyString(create.phys, identity.phys);
  CopyString(create.uniq, identity.uniq);
  create.rd_size = sizeof kReportDescriptor;
  std::memcpy(create.rd_data, kReportDescriptor, sizeof kReportDescriptor);
  create.bus = BUS_USB;
  create.vendor = identity.vendorId;
  create.product = identity.productId;
}

Report OutputReportData(std::span<const std::uint8_t> payload) {
  // hidraw passes the report ID byte the host wrote on to the device, and a device without
  // report IDs gets 0 there; a 64-byte write is all data, even when it starts with 0.
  if (payload.size() == kOutputReportBytes && payload.front() == 0) payload = payload.subspan(1);
  Report report{};
  std::copy_n(payload.begin(), std::min(payload.size(), report.size()), report.begin());
  return report;
}

UhidDevice::UhidDevice(UhidIdentity identity, DeviceConfig config, RestartPlan restart)
    : identity_(std::move(identity)), model_(std::move(config), std::move(restart)) {
  fd_ = ::open("/dev/uhid", O_RDWR | O_CLOEXEC);
  if (fd_ < 0) ThrowOpenError();
  if (!Create()) {
    const int error = errno;
    ::close(fd_);
    throw std::system_error(error, std::generic_category(), "/dev/uhid refused the device");
  }
  model_.Start({[this] { Destroy(); },
                [this](int) {
                  if (!Create()) {
                    std::cerr << "tovikdfu-devsim: " << identity_.name
                              << " cannot come back from its restart: " << std::strerror(errno)
                              << "\n";
                  }
                }});
  reader_ = std::jthread([this](std::stop_token stop) { Serve(stop); });
}

UhidDevice::~UhidDevice() {
  model_.Stop();
  reader_.request_stop();
  reader_.join();
  Unplug();
  ::close(fd_);
}

bool UhidDevice::Write(const uhid_event& event) {
  for (;;) {
    const ssize_t written = ::write(fd_, &event, sizeof event);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return false;
    if (written == static_cast<ssize_t>(sizeof event)) return true;
    errno = EIO;
    return false;
  }
}

bool UhidDevice::Create() {
  uhid_event event;
  BuildCreateRequest(identity_, event);
  const std::lock_guard lock(mutex_);
  if (created_ || unplugged_) return true;
  created_ = Write(event);
  return created_;
}

void UhidDevice::Destroy() {
  uhid_event event{};
  event.type = UHID_DESTROY;
  const std::lock_guard lock(mutex_);
  if (created_) Write(event);
  created_ = false;
}

void UhidDevice::Unplug() {
  {
    const std::lock_guard lock(mutex_);
    unplugged_ = true;
  }
  Destroy();
}

void BuildInputReport(const Response::Reply& reply, uhid_event& event) {
  std::memset(&event, 0, sizeof event);
  event.type = UHID_INPUT2;
  const std::size_t length = std::min(reply.length, reply.report.size());
  event.u.input2.size = static_cast<std::uint16_t>(length);
  std::memcpy(event.u.input2.data, reply.report.data(), length);
}

void UhidDevice::SendInput(const Response::Reply& reply) {
  // hid-core drops input reports until the generic HID driver has bound the device. A reply
  // never meets that: it follows an output report, which came through the hidraw node, which
  // only exists once the driver is bound.
  uhid_event event;
  BuildInputReport(reply, event);
  const std::lock_guard lock(mutex_);
  // A reply late enough to meet a restart is lost, as it is on the bus.
  if (created_) Write(event);
}

void UhidDevice::Serve(std::stop_token stop) {
  uhid_event event;
  while (!stop.stop_requested()) {
    pollfd watched{fd_, POLLIN, 0};
    const int ready = ::poll(&watched, 1, kPollMs);
    if (ready < 0 && errno != EINTR) return;
    if (ready <= 0) continue;
    // The kernel may write events shorter than the structure; the rest reads as zeros.
    std::memset(&event, 0, sizeof event);
    const ssize_t got = ::read(fd_, &event, sizeof event);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got < 0) return;
    if (static_cast<std::size_t>(got) < sizeof event.type) continue;
    Answer(event, stop);
  }
}

void UhidDevice::Answer(const uhid_event& event, std::stop_token stop) {
  uhid_event reply{};
  switch (event.type) {
    case UHID_OUTPUT: {
      const std::size_t size = std::min<std::size_t>(event.u.output.size, UHID_DATA_MAX);
      const Response response = model_.Handle(OutputReportData({event.u.output.data, size}));
      if (response.disconnect) {
        Unplug();  // the hidraw node vanishes; the host's reads and writes on it fail
        return;
      }
      // The replies go out in order, each its delay after the one before, as over the sockets;
      // meanwhile the kernel queues what else arrives.
      for (const Response::Reply& answer : response.replies) {
        if (answer.delayMs > 0 &&
            !SleepUnlessStopped(stop, std::chrono::milliseconds(answer.delayMs))) {
          return;
        }
        SendInput(answer);
      }
      return;
    }
    // The kernel waits for an answer to these (and the caller with it), so refuse them at once:
    // the protocol uses neither.
    case UHID_GET_REPORT:
      reply.type = UHID_GET_REPORT_REPLY;
      reply.u.get_report_reply.id = event.u.get_report.id;
      reply.u.get_report_reply.err = EIO;
      break;
    case UHID_SET_REPORT:
      reply.type = UHID_SET_REPORT_REPLY;
      reply.u.set_report_reply.id = event.u.set_report.id;
      reply.u.set_report_reply.err = EIO;
      break;
    default:
      return;  // UHID_START, UHID_STOP, UHID_OPEN, UHID_CLOSE: nothing to answer
  }
  const std::lock_guard lock(mutex_);
  if (created_) Write(reply);
}

}  // namespace tovikdfu::devsim
