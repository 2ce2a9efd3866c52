#pragma once

// HID interfaces that live inside the process: the carrier of the emulated devices without
// sockets, for fast and deterministic tests of everything above the backend.

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "transport/hid_backend.h"

namespace tovikdfu {

// The device's end of one in-process interface.
class InProcessPort {
 public:
  struct Write {
    Report data;         // the 64 data bytes, without the report ID
    std::int64_t atMs;   // MonotonicMilliseconds() when it arrived
  };
  // Called for every output report on the writing thread, outside the port's lock, so it may
  // answer with SendInputReport.
  using OutputHandler = std::function<void(const Report&, InProcessPort&)>;

  void SetOutputHandler(OutputHandler handler);
  // Queues an input report (zero-padded to 64 bytes) for the open connection; dropped when no
  // connection is open, as the system drops reports nobody has opened the device for.
  void SendInputReport(std::span<const std::uint8_t> data);
  // The same for a report the device sends at `dueMs` (MonotonicMilliseconds), a late reply: it
  // goes to the connection open at that moment, or nowhere, and an unplug drops it. The moment is
  // the device's, not a thread's: a read that waits until then sees it, however late the reading
  // thread wakes, and a read that has given up before then does not.
  void SendInputReportAt(std::span<const std::uint8_t> data, std::int64_t dueMs);
  // Every output report received so far, oldest first.
  std::vector<Write> Writes() const;
  // Ends the open connection as an unplug would: its reads and writes fail from now on.
  void Disconnect();
  bool connected() const;

 private:
  friend class InProcessBackend;
  friend class InProcessConnection;

  // Moves the reports due by now to the open connection's queue, or drops them when none is open.
  void SettleDueLocked();

  mutable std::mutex mutex_;
  std::condition_variable inputArrived_;
  std::deque<Report> inputs_;
  std::multimap<std::int64_t, Report> due_;  // by due time; equal times in the order sent
  std::vector<Write> writes_;
  OutputHandler handler_;
  bool connected_ = false;
  std::uint64_t session_ = 0;  // which connection the queued reports belong to
};

class InProcessBackend : public HidBackend {
 public:
  // Adds an interface (at the end of the enumeration order) and gives its device end.
  std::shared_ptr<InProcessPort> AddInterface(HidInterfaceInfo info);
  // Removes an interface; an open connection to it behaves as unplugged.
  void RemoveInterface(const std::string& path);
  // Makes opening `path` fail while `refuse` is true (a device that cannot be opened).
  void RefuseOpen(const std::string& path, bool refuse);
  // Lists `path` as one this user may open or not (a node whose permissions are not set yet).
  void SetAccessible(const std::string& path, bool accessible);
  // Makes every listing fail for `reason`, as a system whose HID service does not answer; an
  // empty `reason` lets listings work again.
  void FailListing(std::string reason);

  std::vector<HidInterfaceInfo> Enumerate(std::uint16_t vendorId, std::uint16_t productId) override;
  HidOpenResult Open(const std::string& path) override;
  std::string ListingFailure() const override;

 private:
  struct Interface {
    HidInterfaceInfo info;
    std::shared_ptr<InProcessPort> port;
    bool refuseOpen = false;
  };
  mutable std::mutex mutex_;
  std::vector<Interface> interfaces_;
  std::string listingFailure_;
};

}  // namespace tovikdfu
