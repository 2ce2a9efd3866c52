// What the status panel draws, where, and how it looks on the pixels that matter.

#include "app/status_panel.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QTest>
#include <functional>
#include <map>
#include <set>

#include "support/dialog_fixture.h"

namespace tovikdfu::testing {
namespace {

struct PanelFixture {
  FirmwareImage image = MakeFirmware(4000);
  PackageSettings settings;
  UiTexts texts{1};
  app::DialogFonts fonts =
      app::CreateFonts(app::ScaleFontCells(100), QFont(QString::fromLatin1(app::kDialogFace)));
  // Wide enough for every text to start inside its area at this scale.
  app::DialogLayout layout = app::ComputeLayout({1000, 262}, {{100, 16}, {60, 16}, {20, 16}});
  QColor buttonFace{240, 240, 240};

  std::vector<app::PanelItem> Items(int percent = 0) const {
    return app::ListStatusPanel({image, settings, texts, percent, buttonFace}, layout, fonts);
  }
};

// The texts drawn inside `area`, in drawing order.
std::vector<app::PanelItem> TextsIn(const std::vector<app::PanelItem>& items, QRect area) {
  std::vector<app::PanelItem> texts;
  for (const app::PanelItem& item : items) {
    if (item.kind == app::PanelItem::Kind::kText && area.contains(item.rect.topLeft())) {
      texts.push_back(item);
    }
  }
  return texts;
}

QString Joined(const std::vector<app::PanelItem>& texts) {
  QString line;
  for (const app::PanelItem& text : texts) line += text.text;
  return line;
}

// Each text starts where the one before it ended, except across `gaps` (index → pixels).
void ExpectContiguous(const std::vector<app::PanelItem>& texts,
                      std::map<std::size_t, int> gaps = {}) {
  for (std::size_t i = 1; i < texts.size(); ++i) {
    QCOMPARE(texts[i].rect.left(), texts[i - 1].rect.right() + 1 + gaps[i]);
    QCOMPARE(texts[i].rect.top(), texts[0].rect.top());
  }
}

// Collects the regions the dialog paints itself while `active` says so.
struct PaintWatcher : QObject {
  std::function<bool()> active;
  QList<QRegion> painted;
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint && active()) {
      painted.push_back(static_cast<QPaintEvent*>(event)->region());
    }
    return false;
  }
};

// After each repaint of the window while `active` says so, calls `look`: the screen then shows
// what that repaint left, whatever the event loop's timing, and no repaint goes unseen.
struct AfterEachRepaint : QObject {
  std::function<bool()> active;
  std::function<void()> look;
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::UpdateRequest || !active()) return false;
    // The window's own handling of the request, which paints and shows, then the look.
    static_cast<QObject*>(watched)->event(event);
    look();
    return true;
  }
};

}  // namespace

class StatusPanelTest : public QObject {
  Q_OBJECT

 private slots:
  void theSettingsLineReadsAsTheOperatorExpects_data() {
    QTest::addColumn<std::uint32_t>("vendorId");
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("language");
    QTest::addColumn<QString>("line");
    QTest::newRow("defaults") << 0x046Du << QStringLiteral("&MI_02") << 1
                              << QStringLiteral(
                                     "| VID=046D | PID=C077 | Filter=&MI_02 | Device buffer "
                                     "size=256Bytes | Minimum interval=0ms |");
    QTest::newRow("wide vendor id, empty filter")
        << 0x12345u << QString() << 1
        << QStringLiteral(
               "| VID=12345 | PID=C077 | Filter= | Device buffer size=256Bytes | Minimum "
               "interval=0ms |");
    QTest::newRow("Chinese labels") << 0x046Du << QStringLiteral("&MI_02") << 0
                                    << QStringLiteral(
                                           "| VID=046D | PID=C077 | Filter=&MI_02 | "
                                           "设备缓存大小=256Bytes | 通信最小间隔=0ms |");
  }
  void theSettingsLineReadsAsTheOperatorExpects() {
    QFETCH(std::uint32_t, vendorId);
    QFETCH(QString, filter);
    QFETCH(int, language);
    QFETCH(QString, line);
    PanelFixture panel;
    panel.settings.vendorId = vendorId;
    panel.settings.filter = filter.toStdString();
    panel.texts.textLanguage = language;
    const auto texts = TextsIn(panel.Items(), panel.layout.settingsLineRect);
    QCOMPARE(Joined(texts), line);
    QCOMPARE(texts.front().rect.left(), 5);
    ExpectContiguous(texts);
    // Fixed parts in the medium font, values in its bold face.
    QCOMPARE(texts[0].font, app::PanelFont::kMedium);
    QCOMPARE(texts[1].font, app::PanelFont::kMediumBold);
    QCOMPARE(texts.back().font, app::PanelFont::kMedium);
  }

  void theFirmwareFiguresAreTwoLines() {
    PanelFixture panel;
    const auto texts = TextsIn(panel.Items(), panel.layout.firmwareInfoRect);
    QCOMPARE(texts.size(), std::size_t{7});
    const std::vector<app::PanelItem> first(texts.begin(), texts.begin() + 2);
    const std::vector<app::PanelItem> second(texts.begin() + 2, texts.end());
    QCOMPARE(Joined(first), QStringLiteral("Firmware Version: 0x0201000300000044"));
    QCOMPARE(first[1].colour, app::kVersionColor);
    QCOMPARE(first[0].rect.topLeft(), panel.layout.firmwareInfoRect.topLeft());
    ExpectContiguous(first);

    const QString size = QString::fromStdString(FormatCodeSize(4000));
    const QString crc = QStringLiteral("0x%1").arg(
        QString::number(panel.image.codeCrc32, 16).toUpper().rightJustified(8, QLatin1Char('0')));
    QCOMPARE(Joined(second),
             QStringLiteral("Code Size: ") + size + QStringLiteral("(0xFA0)Code CRC32: ") + crc);
    QCOMPARE(second[0].rect.top(), first[0].rect.bottom() + 1 + 7);
    QCOMPARE(second[1].colour, app::kSizeColor);
    QCOMPARE(second[2].colour, QColor(Qt::black));
    QCOMPARE(second[4].colour, app::kCrcColor);
    ExpectContiguous(second, {{3, 20}});
  }

  void theTitleBandAndThePercentage() {
    PanelFixture panel;
    for (int percent : {0, 100}) {
      const auto items = panel.Items(percent);
      QCOMPARE(items[0].rect, panel.layout.titleBandRect);
      QCOMPARE(items[0].colour, app::kTitleBandColor);
      const app::PanelItem& version = items[1];
      QCOMPARE(version.text, QStringLiteral("V0.0.010"));
      QCOMPARE(version.colour, app::kTitleTextColor);
      QVERIFY(std::abs(version.rect.center().x() - panel.layout.titleBandRect.center().x()) <= 1);

      const auto percentage = TextsIn(items, panel.layout.percentRect);
      QCOMPARE(percentage.size(), std::size_t{1});
      QCOMPARE(percentage[0].text, QStringLiteral("%1%").arg(percent));
      QCOMPARE(percentage[0].rect.left(), panel.layout.percentRect.left() + 24);
      QCOMPARE(percentage[0].font, app::PanelFont::kLargeBold);
    }
  }

  void thePaintedPanelHasItsFillsAndTexts() {
    PanelFixture panel;
    QImage picture(1000, 262, QImage::Format_RGB32);
    const QColor untouched(1, 2, 3);
    picture.fill(untouched);
    {
      QPainter painter(&picture);
      app::PaintStatusPanel(painter, panel.Items(100), panel.fonts);
    }
    const QRect band = panel.layout.titleBandRect;
    QCOMPARE(picture.pixelColor(band.topLeft() + QPoint(1, 1)), app::kTitleBandColor);
    QCOMPARE(picture.pixelColor(band.bottomRight() - QPoint(1, 1)), app::kTitleBandColor);
    const QRect percent = panel.layout.percentRect;
    QCOMPARE(picture.pixelColor(percent.topLeft() + QPoint(1, 1)), panel.buttonFace);
    // The area between the controls is not the panel's.
    QCOMPARE(picture.pixelColor(panel.layout.deviceList.center()), untouched);

    // "100%" is drawn in black inside its box.
    const app::PanelItem text = TextsIn(panel.Items(100), percent)[0];
    int dark = 0;
    for (int y = text.rect.top(); y <= text.rect.bottom(); ++y) {
      for (int x = text.rect.left(); x <= text.rect.right(); ++x) {
        if (picture.pixelColor(x, y).lightness() < 60) ++dark;
      }
    }
    QVERIFY(dark > text.rect.width() * text.rect.height() / 10);
  }

  void theDialogShowsItsProgress() {
    DialogFixture fixture(DonglePackage(1));
    QVERIFY(fixture.ClickAndWait(fixture.UpgradeButton()));
    const auto items = fixture.dialog().StatusPanelItems();
    QCOMPARE(TextsIn(items, fixture.dialog().layout().percentRect)[0].text, QStringLiteral("100%"));
    const QImage shown = fixture.dialog().grab().toImage();
    QCOMPARE(shown.pixelColor(fixture.dialog().layout().titleBandRect.topLeft() + QPoint(1, 1)),
             app::kTitleBandColor);
  }

  void theBarsFillFollowsTheFigureThroughTheDownload() {
    // The figure climbs one point at a time through the download; every repaint meanwhile
    // shows the bar filled to the figure it then has.
    DialogFixture fixture(DonglePackage(1, 200000));
    app::CCTovikDfuDlg& dialog = fixture.dialog();
    QProgressBar* progress = fixture.Progress();
    const QRect bar = progress->geometry();
    PaintWatcher watcher;
    watcher.active = [&dialog] {
      return dialog.progressPercent() > 10 && dialog.progressPercent() < 90;
    };
    dialog.installEventFilter(&watcher);
    std::vector<std::pair<int, int>> shown;  // figure, green pixels, after each repaint
    AfterEachRepaint repaints;
    repaints.active = [progress] { return progress->value() > 10 && progress->value() < 90; };
    repaints.look = [&] { shown.emplace_back(progress->value(), fixture.ShownBarFill()); };
    dialog.installEventFilter(&repaints);

    QVERIFY(fixture.ClickAndWait(fixture.UpgradeButton()));
    dialog.removeEventFilter(&repaints);
    std::set<int> figures;
    for (const auto& [figure, fill] : shown) {
      figures.insert(figure);
      // The bar's frame takes a pixel or two on each side of the fill's full width.
      const int expected = figure * bar.width() / 100;
      QVERIFY2(std::abs(fill - expected) <= 4,
               qPrintable(QStringLiteral("at %1%: %2 green pixels, %3 expected")
                              .arg(figure)
                              .arg(fill)
                              .arg(expected)));
    }
    QVERIFY2(figures.size() >= 3, qPrintable(QString::number(figures.size())));

    // Meanwhile the dialog repainted only the bar and the percentage, not the whole panel.
    QVERIFY(!watcher.painted.isEmpty());
    const QRegion allowed = QRegion(dialog.layout().percentRect) + bar;
    for (const QRegion& region : watcher.painted) {
      QVERIFY(region.subtracted(allowed).isEmpty());
    }
  }
};

}  // namespace tovikdfu::testing

QTEST_MAIN(tovikdfu::testing::StatusPanelTest)
#include "status_panel_test.moc"
