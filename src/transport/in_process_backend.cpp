/*
 * Carries HID reports between a host connection and a device port through queues in memory. Open
 * starts a session on the port and gives a connection that carries its number; writes are recorded
 * and passed to the device's handler, while input reports queue until a read takes them. Reports
 * with a due time wait apart and are moved over by the next call that settles them, so no timer
 * thread is needed. Where the backend's lock and a port's are both held, the backend's is taken
 * first.
 */
#include "transport/in_process_backend.h"

#include <algorithm>
#include <chrono>

#include "transport/failure_reason.h"
#include "transport/monotonic_clock.h"

namespace tovikdfu {

// The host's end of an open in-process interface.
class InProcessConnection : public HidConnection {
 public:
  InProcessConnection(std::shared_ptr<InProcessPort> port, std::uint64_t session)
      : port_(std::move(port)), session_(session) {}

  ~InProcessConnection() override {
    const std::lock_guard lock(port_->mutex_);
    // A later Open may have started another session on this port. The queue and the connected flag
    // then belong to that one, and closing this connection must leave them alone.
    if (port_->session_ == session_) {
      port_->SettleDueLocked();  // what came before the close is the closed connection's
      port_->connected_ = false;
      port_->inputs_.clear();
    }
  }

  int WriteReport(std::span<const std::uint8_t> report) override {
    // The size is tested first, so the first byte of an empty span is not read.
    if (report.size() != kOutputReportBytes || report[0] != 0) {
      return Fail("not a report of ID 0 and 64 data bytes");
    }
    Report data{};
    std::copy(report.begin() + 1, report.end(), data.begin());
    InProcessPort::OutputHandler handler;
    {
      const std::lock_guard lock(port_->mutex_);
      if (!Live()) return Fail(kDisconnected);
      port_->writes_.push_back({data, MonotonicMilliseconds()});
      // Copied under the lock but called after its release, since the handler may answer through
      // SendInputReport, which takes the same mutex. The write is recorded before the call, so the
      // handler already finds it in Writes.
      handler = port_->handler_;
    }
    if (handler) handler(data, *port_);
    return static_cast<int>(kOutputReportBytes);
  }

  int ReadReport(std::span<std::uint8_t> buffer, int timeoutMs) override {
    using Clock = std::chrono::steady_clock;
    // A negative timeout counts as 0: the loop then looks once without waiting.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 0));
    std::unique_lock lock(port_->mutex_);
    for (;;) {
      // Settled after every wake-up, the deadline's included: a report due before the deadline is
      // read even when this thread wakes long after both.
      port_->SettleDueLocked();
      if (!Live() || !port_->inputs_.empty() || Clock::now() >= deadline) break;
      Clock::time_point wakeUp = deadline;
      // Due times are milliseconds of the same steady clock, so they convert directly to a wake-up
      // time. With the deadline at 1800 and a report due at 1500, the thread wakes at 1500,
      // settles the report and returns it.
      if (!port_->due_.empty()) {
        wakeUp = std::min(wakeUp, Clock::time_point(std::chrono::milliseconds(port_->due_.begin()->first)));
      }
      // The wait releases the mutex, which lets senders and Disconnect in. A spurious wake-up only
      // goes round the loop again.
      port_->inputArrived_.wait_until(lock, wakeUp);
    }
    // Tested before the queue: a connection whose session is over must not take reports meant for
    // its successor.
    if (!Live()) return Fail(kDisconnected);
    if (port_->inputs_.empty()) return 0;
    const Report report = port_->inputs_.front();
    port_->inputs_.pop_front();
    // A shorter buffer gets the start of the report; the rest is lost, as the report has already
    // left the queue.
    const std::size_t n = std::min(buffer.size(), report.size());
    std::copy_n(report.begin(), n, buffer.begin());
    return static_cast<int>(n);
  }

  std::string LastError() const override { return lastError_.Get(); }

 private:
  static constexpr const char* kDisconnected = "the device is disconnected";

  // The flag alone is not enough, because it is also true for an old connection once a newer Open
  // has set it again.
  bool Live() const { return port_->connected_ && port_->session_ == session_; }
  int Fail(std::string reason) {
    lastError_.Set(std::move(reason));
    return -1;
  }

  std::shared_ptr<InProcessPort> port_;
  std::uint64_t session_;
  FailureReason lastError_;
};

void InProcessPort::SetOutputHandler(OutputHandler handler) {
  const std::lock_guard lock(mutex_);
  handler_ = std::move(handler);
}

void InProcessPort::SendInputReport(std::span<const std::uint8_t> data) {
  Report report{};
  // Data beyond the report's size is cut off; shorter data leaves the zeros behind it.
  std::copy_n(data.begin(), std::min(data.size(), report.size()), report.begin());
  {
    const std::lock_guard lock(mutex_);
    SettleDueLocked();  // reports due earlier go first
    if (!connected_) return;
    inputs_.push_back(report);
  }
  inputArrived_.notify_all();
}

void InProcessPort::SendInputReportAt(std::span<const std::uint8_t> data, std::int64_t dueMs) {
  Report report{};
  std::copy_n(data.begin(), std::min(data.size(), report.size()), report.begin());
  {
    const std::lock_guard lock(mutex_);
    // Stored even while no connection is open, since who receives the report is decided only when
    // it is settled.
    due_.emplace(dueMs, report);
  }
  inputArrived_.notify_all();  // a waiting read wakes up at its due time
}

// Expects mutex_ to be held. It takes the earliest due time first, so reports enter the queue in
// due order, whatever order they were sent in.
void InProcessPort::SettleDueLocked() {
  const std::int64_t now = MonotonicMilliseconds();
  while (!due_.empty() && due_.begin()->first <= now) {
    if (connected_) inputs_.push_back(due_.begin()->second);
    due_.erase(due_.begin());
  }
}

std::vector<InProcessPort::Write> InProcessPort::Writes() const {
  const std::lock_guard lock(mutex_);
  return writes_;
}

void InProcessPort::Disconnect() {
  {
    const std::lock_guard lock(mutex_);
    connected_ = false;
    inputs_.clear();
    due_.clear();  // an unplugged device sends nothing more
  }
  // Wakes a waiting read so that it fails now and not at its deadline.
  inputArrived_.notify_all();
}

bool InProcessPort::connected() const {
  const std::lock_guard lock(mutex_);
  return connected_;
}

std::shared_ptr<InProcessPort> InProcessBackend::AddInterface(HidInterfaceInfo info) {
  const std::lock_guard lock(mutex_);
  auto port = std::make_shared<InProcessPort>();
  interfaces_.push_back({std::move(info), port});
  return port;
}

void InProcessBackend::RemoveInterface(const std::string& path) {
  std::shared_ptr<InProcessPort> removed;
  {
    const std::lock_guard lock(mutex_);
    const auto found = std::find_if(interfaces_.begin(), interfaces_.end(),
                                    [&](const Interface& i) { return i.info.path == path; });
    if (found == interfaces_.end()) return;
    // This reference keeps the port alive past the erase, so that Disconnect can run after the
    // backend's lock is released.
    removed = found->port;
    interfaces_.erase(found);
  }
  removed->Disconnect();
}

void InProcessBackend::RefuseOpen(const std::string& path, bool refuse) {
  const std::lock_guard lock(mutex_);
  for (Interface& i : interfaces_) {
    // Looked at only by Open, so a connection that is already open goes on working.
    if (i.info.path == path) i.refuseOpen = refuse;
  }
}

void InProcessBackend::SetAccessible(const std::string& path, bool accessible) {
  const std::lock_guard lock(mutex_);
  for (Interface& i : interfaces_) {
    // Affects later listings and later opens; lists already returned hold copies and keep the old
    // value.
    if (i.info.path == path) i.info.accessible = accessible;
  }
}

void InProcessBackend::FailListing(std::string reason) {
  const std::lock_guard lock(mutex_);
  listingFailure_ = std::move(reason);
}

std::string InProcessBackend::ListingFailure() const {
  const std::lock_guard lock(mutex_);
  return listingFailure_;
}

std::vector<HidInterfaceInfo> InProcessBackend::Enumerate(std::uint16_t vendorId,
                                                          std::uint16_t productId) {
  const std::lock_guard lock(mutex_);
  std::vector<HidInterfaceInfo> found;
  if (!listingFailure_.empty()) return found;
  for (const Interface& i : interfaces_) {
    // An id of 0 matches any, so 0x046d with 0 lists every product of that vendor.
    if ((vendorId == 0 || i.info.vendorId == vendorId) &&
        (productId == 0 || i.info.productId == productId)) {
      found.push_back(i.info);
    }
  }
  return found;
}

HidOpenResult InProcessBackend::Open(const std::string& path) {
  const std::lock_guard lock(mutex_);
  const auto found = std::find_if(interfaces_.begin(), interfaces_.end(),
                                  [&](const Interface& i) { return i.info.path == path; });
  if (found == interfaces_.end()) return {nullptr, "no such device"};
  if (!found->info.accessible) return {nullptr, "permission denied"};
  if (found->refuseOpen) return {nullptr, "the device refuses to open"};
  InProcessPort& port = *found->port;
  const std::lock_guard portLock(port.mutex_);
  port.SettleDueLocked();  // reports due while the device was closed went nowhere
  port.connected_ = true;
  port.inputs_.clear();
  // The raised number cuts off a connection still open on this port: its own number no longer
  // matches, so its reads and writes fail.
  return {std::make_unique<InProcessConnection>(found->port, ++port.session_), {}};
}

}  // namespace tovikdfu
