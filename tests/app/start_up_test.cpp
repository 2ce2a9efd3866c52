// Start-up: the load-failure box, the package's language and caption, and the layout at the
// display scales the dialog knows.

#include <QMenu>
#include <QMessageBox>
#include <QStyleOptionTitleBar>
#include <QTimer>
#include <memory>

#include "app/application.h"
#include "app/display_scale.h"
#include "support/dialog_fixture.h"
#include "package/package_reader.h"

namespace tovikdfu::testing {
namespace {

// The width a title bar as wide as `window` leaves for the caption beside the window's menu and
// its minimise, maximise and close buttons, as the style draws such a bar.
int CaptionRoom(const QWidget& window) {
  // Copies the window's state, direction and font metrics, so that the style measures the bar for
  // this window and not for a default one.
  QStyleOptionTitleBar bar;
  bar.initFrom(&window);
  // The style reserves room only for the buttons named here; leaving one out would make the
  // caption's room look larger than it is.
  bar.titleBarFlags =
      Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint;
  bar.subControls = QStyle::SC_All;
  bar.rect = QRect(0, 0, window.width(),
                   window.style()->pixelMetric(QStyle::PM_TitleBarHeight, &bar, &window));
  return window.style()
      ->subControlRect(QStyle::CC_TitleBar, &bar, QStyle::SC_TitleBarLabel, &window)
      .width();
}

}  // namespace

// Runs start-up in two ways. Tests that need InitInstance itself, which blocks while a box or
// dialog is open, queue a callback beforehand; it notes what is on screen and closes it. The
// others build a DialogFixture and look at the dialog directly.
class StartUpTest : public QObject {
  Q_OBJECT

 private slots:
  void aToolWithoutAPackageShowsTheChineseBoxAndEnds() {
    // This test program carries no package, so the real loader refuses it.
    InProcessBackend backend;
    app::CCTovikDfuApp application(backend);
    // Filled in by the callback below and compared only after InitInstance has returned, when the
    // box is no longer open to be asked.
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int captionRoom = 0;
    bool dialogShown = false;
    // Queued now, it runs once the box's own event loop is turning. It has to be set before
    // InitInstance, which does not return until the box is closed.
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      // A failure here leaves only the lambda, not the test method, but still marks the test as
      // failed.
      QVERIFY(box != nullptr);
      title = box->windowTitle();
      captionRoom = CaptionRoom(*box);
      text = box->text();
      icon = box->icon();
      dialogShown = QApplication::topLevelWidgets().size() > 1 &&
                    std::any_of(QApplication::topLevelWidgets().begin(),
                                QApplication::topLevelWidgets().end(), [](QWidget* widget) {
                                  return qobject_cast<app::CCTovikDfuDlg*>(widget) != nullptr;
                                });
      // Ends the box's event loop; without it InitInstance would wait for a click that never
      // comes.
      box->accept();
    });
    // A refused package gives 1; the test with an accepted package below expects 0.
    QCOMPARE(application.InitInstance(), 1);
    QCOMPARE(title, QStringLiteral("载入验证"));
    QCOMPARE(text, QStringLiteral("验证失败！"));
    QCOMPARE(icon, QMessageBox::Critical);
    QVERIFY(!dialogShown);
    // The caption fits the box's title bar, even drawn in bold and half again as large as the
    // application's text, as some window systems draw it.
    QFont titleFont = QApplication::font();
    titleFont.setBold(true);
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    // Measured with the enlarged bold font: an application font of 10 points is tried at 15.
    const int captionWidth = QFontMetrics(titleFont).horizontalAdvance(title);
    QVERIFY2(captionRoom >= captionWidth,
             qPrintable(QStringLiteral("%1 < %2").arg(captionRoom).arg(captionWidth)));
  }

  void qtsOwnTextsFollowThePackagesLanguage_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("copy");
    QTest::newRow("Chinese") << 0 << QStringLiteral("复制");
    QTest::newRow("English") << 1 << QStringLiteral("&Copy");
  }
  void qtsOwnTextsFollowThePackagesLanguage() {
    QFETCH(int, language);
    QFETCH(QString, copy);
    InProcessBackend backend;
    // This loader stands in for the real one: it fills in the package and returns 1 for success,
    // so start-up goes on to the dialog.
    app::CCTovikDfuApp application(backend, [language](Package& package) {
      package = DonglePackage(language);
      return 1;
    });
    // What the log's context menu offers.
    QStringList offered;
    // The inner timer puts the work off until the dialog's event loop runs. Naming the dialog as
    // its context drops the call if the dialog is destroyed first.
    application.OnDialogCreated([&offered](app::CCTovikDfuDlg& dialog) {
      QTimer::singleShot(0, &dialog, [&offered, &dialog] {
        // createStandardContextMenu() hands the menu to the caller, so the pointer deletes it
        // here.
        const std::unique_ptr<QMenu> menu(
            dialog.findChild<QTextEdit*>(QStringLiteral("log"))->createStandardContextMenu());
        for (const QAction* action : menu->actions()) offered.push_back(action->text());
        // Closes the dialog, which lets InitInstance return.
        dialog.accept();
      });
    });
    QCOMPARE(application.InitInstance(), 0);
    // Looks for the word inside the entries, since a menu text may carry more, such as a shortcut
    // after "&Copy". Exactly one entry must match; on failure the message lists them all.
    QVERIFY2(offered.filter(copy).size() == 1, qPrintable(offered.join(QLatin1Char('|'))));
  }

  void theCaptionsFollowThePackagesLanguage_data() {
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("versionCaption");
    QTest::addColumn<QString>("labelCaption");
    QTest::addColumn<QString>("upgradeCaption");
    QTest::addColumn<QString>("stopCaption");
    QTest::newRow("Chinese") << 0 << QStringLiteral("读取设备固件版本")
                             << QStringLiteral("USB 设备") << QStringLiteral("开始升级")
                             << QStringLiteral("停止升级");
    QTest::newRow("English") << 1 << QStringLiteral("Get Device Fw Version")
                             << QStringLiteral("USB Device") << QStringLiteral("Start Upgrade")
                             << QStringLiteral("Stop Upgrade");
    // The language is a flag and not an index: 7 gives the same captions as 1.
    QTest::newRow("any non-zero flag")
        << 7 << QStringLiteral("Get Device Fw Version") << QStringLiteral("USB Device")
        << QStringLiteral("Start Upgrade") << QStringLiteral("Stop Upgrade");
  }
  void theCaptionsFollowThePackagesLanguage() {
    QFETCH(int, language);
    QFETCH(QString, versionCaption);
    QFETCH(QString, labelCaption);
    QFETCH(QString, upgradeCaption);
    QFETCH(QString, stopCaption);
    DialogFixture fixture(DonglePackage(language, 200000));
    QCOMPARE(fixture.VersionButton()->text(), versionCaption);
    QCOMPARE(fixture.Find<QLabel>("deviceLabel")->text(), labelCaption);
    QCOMPARE(fixture.UpgradeButton()->text(), upgradeCaption);

    QString captionWhileRunning;
    // Stops the upgrade from inside its own progress signal, which catches it while it is running
    // without depending on timing.
    QObject::connect(fixture.Progress(), &QProgressBar::valueChanged, [&](int value) {
      // The empty check lets this happen once: at 20 the caption is stored, and at 21 it is no
      // longer empty, so there is no second click.
      if (value >= 20 && captionWhileRunning.isEmpty()) {
        // Read before the click, because the click may change the caption.
        captionWhileRunning = fixture.UpgradeButton()->text();
        QTest::mouseClick(fixture.UpgradeButton(), Qt::LeftButton);
      }
    });
    QVERIFY(fixture.ClickAndWait(fixture.UpgradeButton()));
    QCOMPARE(captionWhileRunning, stopCaption);
    // A stopped upgrade must still end by closing the device, so that is its last log line.
    QVERIFY(fixture.LogLines().back().endsWith(language == 0 ? QStringLiteral("关闭 USB 设备")
                                                             : QStringLiteral("Close USB Device")));
  }

  void theTitleIsTheCaptionOrTheToolsName_data() {
    QTest::addColumn<QByteArray>("caption");
    QTest::addColumn<QString>("title");
    // An empty caption gives the tool's own name.
    QTest::newRow("none") << QByteArray() << QStringLiteral("TOVIKDFU");
    QTest::newRow("UTF-8") << QByteArray("演示 Demo") << QStringLiteral("演示 Demo");
    // "升级" in GBK, as a package made on a Chinese Windows system carries it.
    QTest::newRow("GBK") << QByteArray("\xc9\xfd\xbc\xb6") << QStringLiteral("升级");
  }
  // The caption travels as raw bytes, so its encoding has to be told from the bytes. The GBK row
  // is not valid UTF-8: after \xc9 a byte from 80 to BF must follow, and \xfd is not one.
  void theTitleIsTheCaptionOrTheToolsName() {
    QFETCH(QByteArray, caption);
    QFETCH(QString, title);
    Package package = DonglePackage(1);
    package.caption = caption.toStdString();
    DialogFixture fixture(std::move(package));
    QCOMPARE(fixture.dialog().windowTitle(), title);
  }

  void theLayoutFollowsTheDisplayScale_data() {
    QTest::addColumn<int>("dpi");
    QTest::addColumn<int>("dpiScale");
    QTest::newRow("96 DPI") << 96 << 75;
    QTest::newRow("120 DPI") << 120 << 100;
    QTest::newRow("144 DPI") << 144 << 125;
  }
  void theLayoutFollowsTheDisplayScale() {
    QFETCH(int, dpi);
    QFETCH(int, dpiScale);
    DialogFixture fixture(DonglePackage(1), {}, {}, dpi);
    app::CCTovikDfuDlg& dialog = fixture.dialog();
    QCOMPARE(dialog.dpiScale(), dpiScale);

    // The controls sit where the layout put them, and the layout fills the window.
    const app::DialogLayout& layout = dialog.layout();
    QCOMPARE(fixture.VersionButton()->geometry(), layout.versionButton);
    QCOMPARE(fixture.UpgradeButton()->geometry(), layout.upgradeButton);
    QCOMPARE(fixture.DeviceList()->geometry(), layout.deviceList);
    QCOMPARE(fixture.Progress()->geometry(), layout.progressBar);
    QCOMPARE(fixture.Find<QTextEdit>("log")->geometry(), layout.log);
    // QRect's bottom() is the last row inside the rectangle, so a line that reaches the window's
    // edge ends at height - 1.
    QCOMPARE(layout.settingsLineRect.bottom(), dialog.height() - 1);
    QCOMPARE(layout.settingsLineRect.width(), dialog.width());
    // A margin of 10 pixels, plus 1 because right() is inclusive: in a window 690 wide, the log's
    // last column is 679.
    QCOMPARE(layout.log.right(), dialog.width() - 11);

    // The fonts are as tall as their scaled cells, give or take the pixel that rounding the
    // ascent and the descent separately can add or lose.
    const app::FontCells cells = app::ScaleFontCells(dpiScale);
    // Accepts one pixel either way: for a cell height of 31, font heights from 30 to 32 pass.
    const auto closeTo = [](const QFont& font, int cellHeight) {
      return std::abs(QFontMetrics(font).height() - cellHeight) <= 1;
    };
    QVERIFY(closeTo(dialog.fonts().smallBold, cells.small.height));
    QVERIFY(closeTo(dialog.fonts().mediumBold, cells.medium.height));
    QVERIFY(closeTo(dialog.fonts().largeBold, cells.large.height));
  }

  void theWindowCanBeMadeTallerButNotWider() {
    DialogFixture fixture(DonglePackage(1));
    app::CCTovikDfuDlg& dialog = fixture.dialog();
    // Taken before any resizing; the later checks all measure against this size.
    const QSize laidOut = dialog.size();
    QWidget* log = fixture.Find<QTextEdit>("log");
    const QList<QWidget*> above = {fixture.VersionButton(), fixture.Find<QLabel>("deviceLabel"),
                                   fixture.DeviceList(), fixture.Progress(),
                                   fixture.UpgradeButton()};
    // Holds copies of the rectangles, so they keep the old places after the window is resized.
    QList<QRect> placesAbove;
    for (QWidget* control : above) placesAbove.push_back(control->geometry());
    const QRect logBefore = log->geometry();

    // Asks for both directions at once: the 200 extra pixels of width must be refused while the
    // 150 of height are granted.
    dialog.resize(laidOut.width() + 200, laidOut.height() + 150);
    // Retries for a while, since a window system may settle a new size only after resize() has
    // returned.
    QTRY_COMPARE(dialog.size(), QSize(laidOut.width(), laidOut.height() + 150));
    for (int i = 0; i < above.size(); ++i) QCOMPARE(above[i]->geometry(), placesAbove[i]);
    // Only the bottom edge moves, so the log alone takes up all of the added height.
    QCOMPARE(log->geometry(), logBefore.adjusted(0, 0, 0, 150));

    // The settings line is drawn along the new bottom edge, once the window has been repainted.
    const auto darkAtTheBottom = [&] {
      // Takes a new picture at each call, so that the retries below see later repaints and not the
      // first picture again.
      const QImage shown = fixture.Shown();
      int dark = 0;
      // Only the lowest 30 rows are counted, the height the layout gives the settings line.
      for (int y = shown.height() - 30; y < shown.height(); ++y) {
        for (int x = 0; x < shown.width(); ++x) dark += shown.pixelColor(x, y).lightness() < 100;
      }
      return dark;
    };
    QTRY_VERIFY2(darkAtTheBottom() > 200, qPrintable(QString::number(darkAtTheBottom())));

    // It cannot be made smaller than laid out, and the next window opens at the laid-out size.
    dialog.resize(laidOut.width(), laidOut.height() - 50);
    QCOMPARE(dialog.size(), laidOut);
    // Opened while the first window still exists, to show that its resizing is not carried over to
    // another one.
    DialogFixture next(DonglePackage(1));
    QCOMPARE(next.dialog().size(), laidOut);
  }

  void theWindowGrowsWithTheDisplayScale() {
    DialogFixture at96(DonglePackage(1), {}, {}, 96);
    DialogFixture at144(DonglePackage(1), {}, {}, 144);
    // The scale rises from 75 to 125, about 1.67 times, but only more than 1.25 times is asked
    // for, as not every part of the layout need grow in step. A width of 700 at 96 DPI would
    // require more than 875 at 144.
    QVERIFY(at144.dialog().width() > at96.dialog().width() * 5 / 4);
    QVERIFY(at144.dialog().height() > at96.dialog().height() * 5 / 4);
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::StartUpTest)
#include "start_up_test.moc"
