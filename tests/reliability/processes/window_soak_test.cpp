// Upgrade after upgrade through the real window's workers, in one process, on an in-process
// device: none may fail, and the process must hold the descriptors and memory it held after the
// first ten. The log is cleared at each upgrade's start, so nothing is meant to grow.

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "campaign.h"
#include "support/dialog_fixture.h"

namespace tovikdfu::testing {

class WindowSoak : public QObject {
  Q_OBJECT

 private slots:
  void upgradesThroughTheWorkersLeaveTheProcessAsItWas() {
    const Package package = DonglePackage(1);
    InProcessBackend backend;
    // A node of this process's own: the in-use lock is system-wide and named after the path.
    devsim::InProcessDevice device(
        backend, DongleInterface("&mi_02", "soak" + std::to_string(::getpid()), "Sim", "Dongle"),
        {});
    app::CCTovikDfuDlg dialog(package, backend, 96);
    dialog.show();
    auto* upgradeButton = dialog.findChild<QPushButton*>(QStringLiteral("upgradeButton"));
    auto* log = dialog.findChild<QTextEdit*>(QStringLiteral("log"));
    QVERIFY(upgradeButton != nullptr && log != nullptr);

    const int upgrades = Repetitions(20, 200);
    int failures = 0;
    QString firstFailure;
    ProcessFigures atTen;
    const auto start = std::chrono::steady_clock::now();
    for (int upgrade = 1; upgrade <= upgrades; ++upgrade) {
      QSignalSpy finished(&dialog, &app::CCTovikDfuDlg::workerFinished);
      QTest::mouseClick(upgradeButton, Qt::LeftButton);
      QVERIFY2(finished.wait(15000) || finished.count() > 0, "the worker did not end");
      const QString text = log->toPlainText();
      if (!text.contains(QStringLiteral("\n10.Upgrade Success\n11.Close USB Device")) ||
          device.ReceivedImage().size() != package.image.data.size()) {
        if (failures++ == 0)
          firstFailure = QStringLiteral("upgrade %1:\n%2").arg(upgrade).arg(text);
      }
      if (upgrade == 10) atTen = ReadProcessFigures("self");
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const ProcessFigures atEnd = ReadProcessFigures("self");
    std::printf(
        "[campaign] window soak: %d upgrades, %d failed; %.1f s, %.2f upgrades/s; "
        "this process after 10 %s, at the end %s\n",
        upgrades, failures, seconds, upgrades / seconds, FiguresText(atTen).c_str(),
        FiguresText(atEnd).c_str());
    QVERIFY2(failures == 0, qPrintable(firstFailure));
    QCOMPARE(atEnd.fds, atTen.fds);
    if (kMemoryFiguresComparable) {
      QCOMPARE(atEnd.mappings, atTen.mappings);
      QVERIFY(std::labs(atEnd.rssKiB - atTen.rssKiB) <= 1024);
    }
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::WindowSoak)
#include "window_soak_test.moc"
