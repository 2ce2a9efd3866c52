#pragma once

// The small interface through which the device channel and the device list reach HID
// interfaces: the system's (hidapi), emulated ones served over UNIX sockets, or in-process ones.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace tovikdfu {

// Bytes of data in every report, each way; an output report carries a report ID in front.
inline constexpr std::size_t kReportDataBytes = 64;
inline constexpr std::size_t kOutputReportBytes = kReportDataBytes + 1;

// The data of one report, as the device sees it.
using Report = std::array<std::uint8_t, kReportDataBytes>;

struct HidInterfaceInfo {
  std::string path;  // Windows form, also for interfaces that are not Windows ones
  std::uint16_t vendorId = 0;
  std::uint16_t productId = 0;
  int interfaceNumber = -1;  // -1 when unknown
  std::string manufacturer;  // UTF-8; empty when the device has none
  std::string product;
  std::string serialNumber;  // the HID serial string; empty when the device has none
  // Where the device is plugged in, the same across its restarts (on Linux the USB port path,
  // such as "1-1.4"); empty when unknown.
  std::string location;
  bool accessible = true;  // false when the interface exists but this user may not open it
};

// One open interface; destroying it closes it.
class HidConnection {
 public:
  virtual ~HidConnection() = default;

  // Sends one output report: the report ID, then the data. Gives the number of bytes written
  // (the whole report on success) or -1.
  virtual int WriteReport(std::span<const std::uint8_t> report) = 0;

  // Takes one input report, waiting at most `timeoutMs` (0: only what is queued). Gives the
  // number of data bytes stored (the rest of a longer report is dropped), 0 when the wait ran
  // out, -1 on an error such as a device that has gone. A report that arrives after a wait ran
  // out stays queued for the next call.
  virtual int ReadReport(std::span<std::uint8_t> buffer, int timeoutMs) = 0;

  // Why the last failed write or read failed, in the system's or the backend's words; empty
  // when nothing has failed or the backend cannot say.
  virtual std::string LastError() const = 0;
};

// What opening an interface gives: the connection, or nothing and why.
struct HidOpenResult {
  std::unique_ptr<HidConnection> connection;
  std::string failure;  // empty when opened, or when the backend cannot say why not
};

// Threads: several threads may enumerate and open at once, and ask for the listing failure.
class HidBackend {
 public:
  virtual ~HidBackend() = default;

  // The present interfaces with these ids, in the backend's order; an id of 0 matches any. A
  // listing that fails gives none, as one that finds none; ListingFailure tells them apart.
  virtual std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId,
                                                  std::uint16_t productId) = 0;

  // Opens an interface by the path Enumerate gave.
  virtual HidOpenResult Open(const std::string& path) = 0;

  // Why the latest Enumerate, on whichever thread, could not list the system's interfaces (such
  // as a system HID service that does not answer), in the system's or the backend's words; empty
  // when it could, whether it found something or not. The system is the same for every thread,
  // so another thread's listing answers for this one's as well.
  virtual std::string ListingFailure() const { return {}; }
};

}  // namespace tovikdfu
