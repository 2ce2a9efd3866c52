#include "app/interface_calls.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace tovikdfu::app {
namespace {

const QEvent::Type kRunPending = static_cast<QEvent::Type>(QEvent::registerEventType());

}  // namespace

void InterfaceCalls::Run(const std::function<void()>& function) {
  if (QThread::currentThread() == thread()) {
    function();
    return;
  }
  Pending pending{&function};
  std::unique_lock lock(mutex_);
  queue_.push_back(&pending);
  // The event carries nothing: it only wakes the interface thread, which takes the work from
  // the queue under the mutex.
  QCoreApplication::postEvent(this, new QEvent(kRunPending));
  finished_.wait(lock, [&pending] { return pending.done; });
}

void InterfaceCalls::customEvent(QEvent*) {
  // Only Run posts to this object, so every event here is a wake-up. The event itself is not
  // looked at: everything to do is in the queue.
  std::unique_lock lock(mutex_);
  while (!queue_.empty()) {
    Pending* pending = queue_.front();
    queue_.pop_front();
    lock.unlock();
    (*pending->function)();
    lock.lock();
    pending->done = true;
    finished_.notify_all();
  }
}

}  // namespace tovikdfu::app
