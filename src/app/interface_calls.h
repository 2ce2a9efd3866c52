#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace tovikdfu::app {

// Runs functions on the thread this object lives in and waits until each has run: how a worker
// hands a log line or a control change to the interface thread. On that thread itself the
// function runs at once. The hand-over is guarded by a standard mutex, so that every write of
// the worker is visibly ordered before the interface thread's reads (also to ThreadSanitizer,
// which cannot see into Qt's own event queue).
class InterfaceCalls : public QObject {
 public:
  explicit InterfaceCalls(QObject* parent = nullptr) : QObject(parent) {}

  void Run(const std::function<void()>& function);

 protected:
  void customEvent(QEvent*) override;

 private:
  struct Pending {
    const std::function<void()>* function;
    bool done = false;
  };

  std::mutex mutex_;
  std::condition_variable finished_;
  std::deque<Pending*> queue_;
};

}  // namespace tovikdfu::app
