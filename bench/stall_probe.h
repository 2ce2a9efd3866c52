#pragma once

// How long an interface thread stops answering: a 1 ms timer on it records the gaps between its
// ticks. A gap is an upper bound for how long the thread did not answer; the longest is the
// longest stall.

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstddef>
#include <vector>

namespace tovikdfu::bench {

struct StallFigures {
  std::size_t ticks = 0;
  double longestMs = 0;
  double p99Ms = 0;
};

// Lives on, and measures, the thread that makes it.
class StallProbe {
 public:
  StallProbe() {
    ticker_.setTimerType(Qt::PreciseTimer);
    ticker_.setInterval(1);
    QObject::connect(&ticker_, &QTimer::timeout, [this] {
      const qint64 now = clock_.nsecsElapsed();
      gapsMs_.push_back(static_cast<double>(now - lastTickNs_) / 1e6);
      lastTickNs_ = now;
    });
  }

  void Start() {
    clock_.start();
    lastTickNs_ = 0;
    ticker_.start();
  }
  // The seconds since Start.
  double Stop() {
    ticker_.stop();
    return static_cast<double>(clock_.nsecsElapsed()) / 1e9;
  }

  StallFigures Figures() const {
    std::vector<double> gaps = gapsMs_;
    if (gaps.empty()) return {};
    std::sort(gaps.begin(), gaps.end());
    return {gaps.size(), gaps.back(), gaps[gaps.size() * 99 / 100]};
  }

 private:
  QTimer ticker_;
  QElapsedTimer clock_;
  qint64 lastTickNs_ = 0;
  std::vector<double> gapsMs_;
};

}  // namespace tovikdfu::bench
