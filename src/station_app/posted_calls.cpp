#include "station_app/posted_calls.h"

#include <QCoreApplication>
#include <QEvent>
#include <chrono>
#include <iterator>

namespace tovikdfu::station_app {
namespace {

const QEvent::Type kWakeUp = static_cast<QEvent::Type>(QEvent::registerEventType());

// How long one wake-up may keep the thread. Sixteen devices that begin at once post hundreds of
// calls within a few hundred milliseconds, each updating a row of a table whose columns follow
// their contents; run in one go they held the interface thread for over 100 ms. The rest waits
// for the next wake-up, with timers, input and painting in between.
constexpr std::chrono::milliseconds kSlice{8};

}  // namespace

void PostedCalls::Post(std::function<void()> function) {
  const std::lock_guard lock(mutex_);
  queue_.push_back(std::move(function));
  WakeUpLocked();
}

void PostedCalls::WakeUpLocked() {
  if (wakeUpPosted_) return;
  wakeUpPosted_ = true;
  // The event carries nothing: the interface thread takes the work from the queue.
  QCoreApplication::postEvent(this, new QEvent(kWakeUp));
}

void PostedCalls::customEvent(QEvent*) {
  std::deque<std::function<void()>> due;
  {
    const std::lock_guard lock(mutex_);
    due.swap(queue_);
    wakeUpPosted_ = false;
  }
  const auto sliceEnd = std::chrono::steady_clock::now() + kSlice;
  while (!due.empty()) {
    due.front()();
    due.pop_front();
    if (!due.empty() && std::chrono::steady_clock::now() >= sliceEnd) {
      // What is left goes first at the next wake-up, before anything posted meanwhile.
      const std::lock_guard lock(mutex_);
      due.insert(due.end(), std::make_move_iterator(queue_.begin()),
                 std::make_move_iterator(queue_.end()));
      queue_.swap(due);
      WakeUpLocked();
      return;
    }
  }
}

}  // namespace tovikdfu::station_app
