/*
 * Shows the package's facts as painted items and the live figures as labels beside them. The
 * constructor lays the items out once and derives from their bounds the left margin of the label
 * grid and the minimum height, which keeps the two parts apart. From then on paintEvent only
 * redraws the stored items, while ShowCounts and ShowListingFailure change the labels. `texts` is
 * kept by reference and must outlive the widget.
 */
#include "station_app/station_header.h"

#include <QGridLayout>
#include <QLabel>
#include <QPainter>

#include "app/display_scale.h"
#include "station/download_estimate.h"
#include "station_app/device_rows.h"
#include "station_app/station_texts.h"

namespace tovikdfu::station_app {
namespace {

constexpr int kPanelMargin = 8;
constexpr int kLineGap = 10;
constexpr double kCounterScale = 2.2;

// The union starts from a null rectangle, which adds nothing to it, so the first item alone sets
// the initial bounds; an empty list gives a null rectangle.
QRect Bounds(const std::vector<app::PanelItem>& items) {
  QRect bounds;
  for (const app::PanelItem& item : items) bounds |= item.rect;
  return bounds;
}

}  // namespace

StationHeader::StationHeader(const Package& package, const UiTexts& texts, int logicalDpi,
                             QWidget* parent)
    : QWidget(parent),
      texts_(texts),
      fonts_(app::CreateFonts(app::ScaleFontCells(app::DpiScale(logicalDpi)),
                              QFont(QString::fromLatin1(app::kDialogFace)))) {
  setObjectName(QStringLiteral("stationHeader"));
  const app::PanelFigures figures{package.image, package.settings, texts, 0, {}};
  // The firmware items come first because their lower edge places the settings line: with
  // info.bottom() at 59 that line starts at 59 + 10 = 69.
  app::ListFirmwareInfo(items_, figures, QRect(kPanelMargin, kPanelMargin, 0, 0), fonts_);
  const QRect info = Bounds(items_);
  const int settingsHeight = QFontMetrics(fonts_.medium).height();
  app::ListSettingsLine(items_, figures,
                        QRect(kPanelMargin - 5, info.bottom() + kLineGap, 0, settingsHeight),
                        fonts_);
  // Measured again because the settings line is now in the list and may reach further right than
  // the firmware items.
  const QRect panel = Bounds(items_);

  auto* grid = new QGridLayout(this);
  // With panel.right() at 300 the counters start at 300 + 4 * 8 = 332, clear of the painted text.
  grid->setContentsMargins(panel.right() + 4 * kPanelMargin, kPanelMargin / 2, kPanelMargin,
                           kPanelMargin / 2);
  passed_ = AddCounter("passedCount", StationTextOf(texts, StationText::kPassed),
                       DeviceRows::BadgeColour(DeviceResult::kSuccess), 0);
  failed_ = AddCounter("failedCount", StationTextOf(texts, StationText::kFailed),
                       DeviceRows::BadgeColour(DeviceResult::kFailed), 1);
  unconfirmed_ = AddCounter("unconfirmedCount", StationTextOf(texts, StationText::kUnconfirmed),
                            DeviceRows::BadgeColour(DeviceResult::kUnconfirmed), 2);
  current_ = AddCounter("currentCount", StationTextOf(texts, StationText::kCurrent),
                        DeviceRows::BadgeColour(DeviceResult::kCurrent), 3);
  running_ = AddCounter("runningCount", StationTextOf(texts, StationText::kRunning), Qt::black, 4);
  rate_ = AddCounter("aggregateRate", StationTextOf(texts, StationText::kRate), Qt::black, 5);
  listingFailure_ = new QLabel(this);
  listingFailure_->setObjectName(QStringLiteral("listingFailure"));
  listingFailure_->setWordWrap(true);
  QPalette failurePalette = listingFailure_->palette();
  failurePalette.setColor(QPalette::WindowText, DeviceRows::BadgeColour(DeviceResult::kFailed));
  listingFailure_->setPalette(failurePalette);
  listingFailure_->hide();
  // Added after the counters, so columnCount() is 6 and the line spans them all; rows 0 and 1 hold
  // the figures and their captions.
  grid->addWidget(listingFailure_, 2, 0, 1, grid->columnCount());
  // The layout knows nothing of the painted items, so the height they need is set by hand.
  setMinimumHeight(panel.bottom() + kPanelMargin);
  ShowCounts({}, 0, 0);
}

// Needs the grid to be the widget's layout already. The returned label is the figure, which
// ShowCounts rewrites; the caption never changes and is left to its parent.
QLabel* StationHeader::AddCounter(const char* name, const QString& caption, const QColor& colour,
                                  int column) {
  auto* grid = static_cast<QGridLayout*>(layout());
  auto* title = new QLabel(caption, this);
  title->setAlignment(Qt::AlignCenter);
  auto* figure = new QLabel(this);
  figure->setObjectName(QString::fromLatin1(name));
  figure->setAlignment(Qt::AlignCenter);
  QFont big = font();
  big.setBold(true);
  // Scaled from the widget's own font, so a 9 point font gives figures of 19.8 points.
  big.setPointSizeF(big.pointSizeF() * kCounterScale);
  figure->setFont(big);
  QPalette palette = figure->palette();
  palette.setColor(QPalette::WindowText, colour);
  figure->setPalette(palette);
  grid->addWidget(figure, 0, column);
  grid->addWidget(title, 1, column);
  grid->setColumnStretch(column, 1);
  return figure;
}

void StationHeader::ShowCounts(const ResultCounts& tally, int running, double bytesPerSecond) {
  passed_->setNum(tally[DeviceResult::kSuccess]);
  failed_->setNum(tally[DeviceResult::kFailed]);
  unconfirmed_->setNum(tally[DeviceResult::kUnconfirmed]);
  current_->setNum(tally[DeviceResult::kCurrent]);
  running_->setNum(running);
  rate_->setText(QString::fromStdString(RateText(bytesPerSecond)));
}

void StationHeader::ShowListingFailure(const std::string& failure) {
  listingFailure_->setText(
      failure.empty() ? QString() : QString::fromStdString(texts_.ListingFailureText(failure)));
  listingFailure_->setVisible(!failure.empty());
}

void StationHeader::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  app::PaintStatusPanel(painter, items_, fonts_);
}

}  // namespace tovikdfu::station_app
