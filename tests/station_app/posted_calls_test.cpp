// How the device threads' calls reach the interface thread: all of them, in the order they were
// posted, and a burst of slow ones without holding the thread until the last has run.

#include "station_app/posted_calls.h"

#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>
#include <vector>

namespace tovikdfu::testing {

class PostedCallsTest : public QObject {
  Q_OBJECT

 private slots:
  void callsRunInTheOrderTheyWerePosted() {
    station_app::PostedCalls calls;
    std::vector<int> ran;
    // Each call slow enough that the burst takes several wake-ups; the first posts more calls,
    // as a device thread would while the burst is being worked off.
    constexpr int kBurst = 30;
    for (int n = 0; n < kBurst; ++n) {
      calls.Post([&, n] {
        ran.push_back(n);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (n == 0) {
          std::thread poster([&] {
            for (int late = kBurst; late < kBurst + 5; ++late) {
              calls.Post([&ran, late] { ran.push_back(late); });
            }
          });
          poster.join();
        }
      });
    }
    QVERIFY(QTest::qWaitFor([&] { return ran.size() == kBurst + 5; }, 10000));
    std::vector<int> expected(kBurst + 5);
    for (int n = 0; n < kBurst + 5; ++n) expected[static_cast<std::size_t>(n)] = n;
    QCOMPARE(ran, expected);
  }

  void aBurstOfSlowCallsLetsATimerIn() {
    station_app::PostedCalls calls;
    constexpr int kBurst = 50;
    int ran = 0;
    int ranWhenTheTimerFired = -1;
    for (int n = 0; n < kBurst; ++n) {
      calls.Post([&] {
        ++ran;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
      });
    }
    QTimer::singleShot(0, this, [&] { ranWhenTheTimerFired = ran; });
    QVERIFY(QTest::qWaitFor([&] { return ran == kBurst && ranWhenTheTimerFired >= 0; }, 10000));
    QVERIFY2(
        ranWhenTheTimerFired < kBurst,
        qPrintable(QStringLiteral("the timer fired after %1 calls").arg(ranWhenTheTimerFired)));
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::PostedCallsTest)
#include "posted_calls_test.moc"
