#include "station_app/posted_calls.h"

#include <QCoreApplication>
#include <QEvent>

namespace tovikdfu::station_app {
namespace {

const QEvent::Type kWakeUp = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

void PostedCalls::Post(std::function<void()> function) {
  const std::lock_guard lock(mutex_);
  queue_.push_back(std::move(function));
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
  for (const std::function<void()>& function : due) function();
}

}  // namespace tovikdfu::station_app
