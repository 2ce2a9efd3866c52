// When the system's devices cannot be listed, the window says why in its log, in red, instead of
// showing an empty device list without a word; once for each failure, not at every drop-down.

#include <QTextCursor>

#include "support/dialog_fixture.h"

namespace tovikdfu::testing {
namespace {

const std::string kNoList = "Failed to get HID device interface list";
const std::string kNoListSize = "Failed to get size of HID device interface list";

QString FailureLine(const std::string& reason) {
  return QStringLiteral("The system's USB devices cannot be listed: ") +
         QString::fromStdString(reason);
}

void DropDown(QComboBox& list) {
  list.showPopup();
  list.hidePopup();
}

// The colour the log shows its last line in.
QColor LastLineColour(QTextEdit& log) {
  QTextCursor cursor(log.document());
  cursor.movePosition(QTextCursor::End);
  return cursor.charFormat().foreground().color();
}

}  // namespace

class ListingFailureTest : public QObject {
  Q_OBJECT

 private slots:
  void atStartUpTheLogSaysWhyInTheWindowsLanguage_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("line");
    QTest::newRow("Chinese") << 0
                             << QStringLiteral("无法列出系统的 USB 设备：") +
                                    QString::fromStdString(kNoList);
    QTest::newRow("English") << 1 << FailureLine(kNoList);
  }
  void atStartUpTheLogSaysWhyInTheWindowsLanguage() {
    QFETCH(int, language);
    QFETCH(QString, line);
    InProcessBackend backend;
    backend.FailListing(kNoList);
    const Package package = DonglePackage(language);
    app::CCTovikDfuDlg dialog(package, backend, 96);
    dialog.show();
    auto* log = dialog.findChild<QTextEdit*>(QStringLiteral("log"));
    QCOMPARE(log->toPlainText(), line);
    QCOMPARE(LastLineColour(*log), QColor(200, 0, 0));
  }

  void eachFailureIsSaidOnceWhileTheLogHoldsIt() {
    DialogFixture fixture(DonglePackage(1));
    QCOMPARE(fixture.DeviceList()->count(), 1);
    QCOMPARE(fixture.LogLines(), QStringList());

    fixture.backend().FailListing(kNoList);
    DropDown(*fixture.DeviceList());
    DropDown(*fixture.DeviceList());
    QCOMPARE(fixture.DeviceList()->count(), 0);
    QCOMPARE(fixture.LogLines(), QStringList{FailureLine(kNoList)});

    // Another reason is another failure.
    fixture.backend().FailListing(kNoListSize);
    DropDown(*fixture.DeviceList());
    QCOMPARE(fixture.LogLines(), (QStringList{FailureLine(kNoList), FailureLine(kNoListSize)}));

    // An operation empties the log; the next drop-down says again why the list is empty.
    QVERIFY(fixture.ClickAndWait(fixture.VersionButton()));
    QVERIFY(!fixture.LogLines().contains(FailureLine(kNoListSize)));
    DropDown(*fixture.DeviceList());
    QCOMPARE(fixture.LogLines().back(), FailureLine(kNoListSize));
    QCOMPARE(fixture.LogLines().count(FailureLine(kNoListSize)), 1);
  }

  void aFailureThatComesBackIsSaidAgain() {
    DialogFixture fixture(DonglePackage(1));
    fixture.backend().FailListing(kNoList);
    DropDown(*fixture.DeviceList());
    fixture.backend().FailListing({});
    DropDown(*fixture.DeviceList());
    QCOMPARE(fixture.DeviceList()->count(), 1);
    QCOMPARE(fixture.LogLines(), QStringList{FailureLine(kNoList)});

    fixture.backend().FailListing(kNoList);
    DropDown(*fixture.DeviceList());
    QCOMPARE(fixture.LogLines(), (QStringList{FailureLine(kNoList), FailureLine(kNoList)}));
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::ListingFailureTest)
#include "listing_failure_test.moc"
