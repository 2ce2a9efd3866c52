#pragma once

#include <QObject>
#include <deque>
#include <functional>
#include <mutex>

namespace tovikdfu::station_app {

// Runs functions on the thread this object lives in, in the order they were posted, without the
// poster waiting: how device threads hand what they show to the interface thread, which holds
// none of them up. The queue is guarded by a standard mutex, so that every write of a poster is
// visibly ordered before the function's run (also to ThreadSanitizer, which cannot see into
// Qt's own event queue). A wake-up runs functions for a few milliseconds at most and leaves the
// rest to the next one, so that a burst of them does not hold the thread. Functions still queued
// when the object goes are dropped.
class PostedCalls : public QObject {
 public:
  explicit PostedCalls(QObject* parent = nullptr) : QObject(parent) {}

  // May be called from any thread.
  void Post(std::function<void()> function);

 protected:
  void customEvent(QEvent*) override;

 private:
  void WakeUpLocked();

  std::mutex mutex_;
  std::deque<std::function<void()>> queue_;
  bool wakeUpPosted_ = false;  // one wake-up serves every function queued before it is handled
};

}  // namespace tovikdfu::station_app
