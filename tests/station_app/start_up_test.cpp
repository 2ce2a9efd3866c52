// The station program's start-up: the tool's load-failure box for a missing package, and the
// package's caption and language for an accepted one.

#include <QMessageBox>
#include <QTimer>

#include "station_app/station_application.h"
#include "station_window_fixture.h"

namespace tovikdfu::testing {

// Drives the whole start-up through Run(), which keeps control until its box or window is gone.
// Each test therefore queues a zero-delay timer first; it fires inside Run(), copies what is on
// screen into locals and dismisses it. The exit code and the copies are compared once Run() has
// returned.
class StationStartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void withoutAPackageTheToolsBoxShowsAndTheProgramEnds() {
    InProcessBackend backend;  // this test program carries no package: the real loader refuses it
    station_app::StationApplication application(backend);
    QString title;
    QString boxName;
    QTimer::singleShot(0, [&] {
      QWidget* box = QApplication::activeModalWidget();
      QVERIFY(box != nullptr);
      title = box->windowTitle();
      boxName = box->objectName();
      // Accepting the box ends its modal loop; until then Run() cannot return its 1.
      qobject_cast<QMessageBox*>(box)->accept();
    });
    QCOMPARE(application.Run(), 1);
    QCOMPARE(title, QStringLiteral("载入验证"));
    QCOMPARE(boxName, QStringLiteral("loadFailureBox"));
  }

  void theWindowSpeaksThePackagesLanguage_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("upgradeAll");
    QTest::addColumn<QString>("rowStop");
    QTest::newRow("Chinese") << 0 << QStringLiteral("全部升级") << QStringLiteral("停止升级");
    QTest::newRow("English") << 1 << QStringLiteral("Upgrade all")
                             << QStringLiteral("Stop Upgrade");
  }
  void theWindowSpeaksThePackagesLanguage() {
    QFETCH(int, language);
    QFETCH(QString, upgradeAll);
    QFETCH(QString, rowStop);
    QTemporaryDir state;
    // Set before the application exists, so that where the record follows this variable it lands
    // in the temporary directory.
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    InProcessBackend backend;
    // Present before Run(), so the window's first look can find a device and give it a row with a
    // stop button.
    devsim::InProcessDevice device(backend, DongleInterface("&mi_02", "sw-lang", "Acme", "Dongle"),
                                   {});
    station_app::StationApplication application(backend, [language](Package& package) {
      package = DonglePackage(language);
      package.caption = "Line 3";
      return 1;
    });
    QString title, button, stop;
    QTimer::singleShot(0, [&] {
      QWidget* window = nullptr;
      // Run() makes the window itself, so the test can reach it only by its object name.
      for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->objectName() == QStringLiteral("stationWindow")) window = widget;
      }
      QVERIFY(window != nullptr);
      title = window->windowTitle();
      // The station's own icon, rendered at build time, for the task bar.
      QVERIFY(!window->windowIcon().pixmap(32).isNull());
      button = window->findChild<QPushButton*>(QStringLiteral("upgradeAllButton"))->text();
      // The row's button comes only after the device has been found; qWaitFor keeps handling
      // events meanwhile, though this is already inside a timer's call.
      QVERIFY(QTest::qWaitFor([&] {
        return window->findChild<QPushButton*>(QStringLiteral("stopButton")) != nullptr;
      }));
      stop = window->findChild<QPushButton*>(QStringLiteral("stopButton"))->text();
      // Closing comes last: the texts are already copied, and it lets Run() return 0.
      window->close();
    });
    QCOMPARE(application.Run(), 0);
    QCOMPARE(title, QStringLiteral("Line 3"));
    QCOMPARE(button, upgradeAll);
    QCOMPARE(stop, rowStop);
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::StationStartUpTest)
#include "start_up_test.moc"
