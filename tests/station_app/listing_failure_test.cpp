// While the system's devices cannot be listed, the station window's header says why, in red; the
// line goes once listing works again.

#include "station_window_fixture.h"

namespace tovikdfu::testing {
namespace {

// Makes the fixture's backend fail its listing and then work again, and follows one label through
// both changes, in each language. The message defined here is both handed to the backend and built
// into the expected line, so the test shows that the backend's own reason reaches the header
// behind a translated lead-in.
const std::string kNoList = "Failed to get HID device interface list";

// A pixel counts as red only when its red exceeds both green and blue by more than 60: (200, 100,
// 100) passes, while grey, black and white text or background never does, having equal channels.
bool HoldsRed(const QImage& image) {
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor pixel = image.pixelColor(x, y);
      if (pixel.red() > pixel.green() + 60 && pixel.red() > pixel.blue() + 60) return true;
    }
  }
  return false;
}

}  // namespace

class ListingFailureTest : public QObject {
  Q_OBJECT

 private slots:
  void theHeaderSaysWhyUntilListingWorksAgain_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("line");
    QTest::newRow("Chinese") << 0
                             << QStringLiteral("无法列出系统的 USB 设备：") +
                                    QString::fromStdString(kNoList);
    QTest::newRow("English") << 1
                             << QStringLiteral("The system's USB devices cannot be listed: ") +
                                    QString::fromStdString(kNoList);
  }
  void theHeaderSaysWhyUntilListingWorksAgain() {
    QFETCH(int, language);
    QFETCH(QString, line);
    StationWindowFixture fixture(language);
    fixture.Plug({"slf-1", "SLF1", "6-1.1"});
    fixture.Open();
    // Waiting for the row first proves that a listing has succeeded, so the hidden label below is
    // not merely one that had no look behind it yet.
    QVERIFY(QTest::qWaitFor([&] { return fixture.RowOf(QStringLiteral("SLF1")) == 0; }));
    auto* failure = fixture.Find<QLabel>("listingFailure");
    QVERIFY(!failure->isVisible());

    fixture.backend().FailListing(kNoList);
    QVERIFY(QTest::qWaitFor([&] { return failure->isVisible(); }));
    QCOMPARE(failure->text(), line);
    // Only the label itself is grabbed, so red elsewhere in the window cannot satisfy this.
    QVERIFY(HoldsRed(failure->grab().toImage()));

    fixture.backend().FailListing({});
    QVERIFY(QTest::qWaitFor([&] { return !failure->isVisible(); }));
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::ListingFailureTest)
#include "listing_failure_test.moc"
