// The order of USB port paths: as the hub numbers its ports, part by part.

#include "station_app/port_order.h"

#include <QTest>
#include <algorithm>

namespace tovikdfu::station_app {

// Checks ComparePortPaths as a three-way comparison whose sign gives the order. A table of pairs
// covers one ordering rule per row, each tried in both directions; a second test covers equality,
// and a third uses the function as the predicate of a real sort. The paths are plain strings, so
// neither devices nor a window are involved.
class PortOrderTest : public QObject {
  Q_OBJECT

 private slots:
  // Each pair in its order: the first comes before the second, and not the other way round.
  void pathsFollowTheHubsNumbering_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    QTest::newRow("ports as numbers") << "3-1.2"
                                      << "3-1.10";
    // The parts decide from left to right: 1 against 2 settles it at the second port, before the
    // extra depth of the first path matters.
    QTest::newRow("a hub's ports before the next port") << "3-1.1.4"
                                                        << "3-1.2";
    QTest::newRow("two-digit ports in order") << "3-1.10"
                                              << "3-1.12";
    QTest::newRow("a hub before its ports") << "3-1"
                                            << "3-1.1";
    QTest::newRow("bus numbers as numbers") << "2-1"
                                            << "10-1";
    QTest::newRow("deep paths") << "3-1.12.4"
                                << "3-1.12.10";
    QTest::newRow("numbers before text") << "3-1.9"
                                         << "3-1.a";
    QTest::newRow("text as text") << "usb-a"
                                  << "usb-b";
    QTest::newRow("a path before a path's tail") << "3-1.2"
                                                 << "hidraw7";
    QTest::newRow("known before unknown") << "9-9.9"
                                          << "";
    // By value 002 is 2 and so comes before 10, although it has more digits.
    QTest::newRow("leading zeros do not make a number larger") << "3-1.002"
                                                               << "3-1.10";
    // 02 and 2 have the same value, so the text has to decide; otherwise two different paths would
    // compare as equal.
    QTest::newRow("equal numbers told apart by their text") << "3-1.02"
                                                            << "3-1.2";
    QTest::newRow("Windows location paths") << "USB(4)#USB(2)"
                                            << "USB(4)#USB(10)";
    QTest::newRow("Windows location information") << "Port_#0004.Hub_#0003"
                                                  << "Port_#0010.Hub_#0003";
  }
  void pathsFollowTheHubsNumbering() {
    QFETCH(QString, first);
    QFETCH(QString, second);
    // Both directions are checked because a comparison that returned a negative number for every
    // pair would pass the first line alone.
    QVERIFY(ComparePortPaths(first, second) < 0);
    QVERIFY(ComparePortPaths(second, first) > 0);
  }

  void aPathEqualsItselfAlone() {
    for (const QString& path :
         {QStringLiteral("3-1.12.4"), QStringLiteral(""), QStringLiteral("hidraw7")}) {
      QVERIFY(ComparePortPaths(path, path) == 0);
    }
  }

  // Sorted as a hub of twelve ports: 3-1.10 to 3-1.12 after 3-1.9, not between 3-1.1 and 3-1.2.
  void aHubOfTwelvePortsSortsInItsOwnOrder() {
    QStringList ports;
    // Built from 12 down to 1, so the sort has to move the entries; a plain text sort would give
    // 3-1.1, 3-1.10, 3-1.11, 3-1.12, 3-1.2.
    for (int port = 12; port >= 1; --port) ports.append(QStringLiteral("3-1.%1").arg(port));
    ports.append(QString());
    // std::sort needs a strict ordering, so equal paths must give false here: the test is below
    // zero, not at or below it.
    std::sort(ports.begin(), ports.end(),
              [](const QString& a, const QString& b) { return ComparePortPaths(a, b) < 0; });
    QStringList expected;
    for (int port = 1; port <= 12; ++port) expected.append(QStringLiteral("3-1.%1").arg(port));
    expected.append(QString());
    QCOMPARE(ports, expected);
  }
};

}  // namespace tovikdfu::station_app

// The comparison needs no event loop or application object, so this main creates none.
QTEST_APPLESS_MAIN(tovikdfu::station_app::PortOrderTest)
#include "port_order_test.moc"
