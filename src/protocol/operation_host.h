#pragma once

#include <stop_token>
#include <vector>

#include "oplog/log_record.h"
#include "transport/device_list.h"
#include "transport/identity_resolver.h"

namespace tovikdfu {

// What a device operation needs from whoever runs it: the window, the companion program or a
// test. Every call comes from the thread that runs the operation.
class OperationHost {
 public:
  virtual ~OperationHost() = default;

  // Shows one log record and returns once it is shown.
  virtual void SendLog(const LogRecord& record) = 0;
  // A new operation's log: step numbers start again at 1, elapsed times count from now.
  virtual void BeginLogOperation() = 0;
  // Shows a new progress figure, 0..100; called only when the figure changes.
  virtual void ShowProgress(int percent) = 0;
  // The device list was enumerated again: refill what shows it, and keep the selected index
  // only while it is still inside the list.
  virtual void DeviceListRefilled(const DeviceList& list) = 0;
  // The index of the device the operator chose.
  virtual int SelectedIndex() const = 0;
  // Requested when the operator stops the operation.
  virtual std::stop_token StopToken() const = 0;
  // Devices the host knows besides those of the operation's list (a station's other devices,
  // present or not, with the paths they were last listed at): the restart wait takes none of
  // them, nor their twins, for the device back, and leaves one still at its own path alone.
  virtual std::vector<KnownDevice> OtherDevicesKnown() const { return {}; }
};

}  // namespace tovikdfu
