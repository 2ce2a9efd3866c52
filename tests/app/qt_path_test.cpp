// A file name held by Qt becomes the system's path of the same name, Chinese and all.

#include "app/qt_path.h"

#include <QTest>

namespace tovikdfu::testing {

class QtPathTest : public QObject {
  Q_OBJECT

 private slots:
  void thePathHoldsTheSameName_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("Windows user folder") << QStringLiteral("C:/Users/张伟/AppData/Local/tovikdfu");
    QTest::newRow("Linux home") << QStringLiteral("/home/李娜/.local/state/tovikdfu");
    QTest::newRow("beyond the BMP") << QStringLiteral("/srv/\U00020000\U0001D11E/record");
    QTest::newRow("plain") << QStringLiteral("/srv/line3/state");
  }
  void thePathHoldsTheSameName() {
    QFETCH(QString, name);
    // The path's UTF-16 is its name on every system, converted by the standard library.
    QCOMPARE(QString::fromStdU16String(app::PathFromQString(name).u16string()), name);
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::QtPathTest)
#include "qt_path_test.moc"
