/*
 * Turns the firmware figures, settings and progress into a flat list of measured fills and texts,
 * and draws such a list. Measuring and painting are separate steps: the List functions only append
 * PanelItems, and PaintStatusPanel walks them in order without working out any position. Both
 * steps choose fonts through FontOf, so they must be given the same DialogFonts, or the text drawn
 * will not match its measured box. A later item paints over an earlier one, so each background
 * goes in before its text.
 */
#include "app/status_panel.h"

#include <QFontMetrics>
#include <QPainter>

namespace tovikdfu::app {
namespace {

constexpr int kLineGap = 7;
constexpr int kFigureGap = 20;
constexpr int kPercentIndent = 24;
constexpr int kSettingsIndent = 5;

const QFont& FontOf(const DialogFonts& fonts, PanelFont font) {
  switch (font) {
    case PanelFont::kSmallBold:
      return fonts.smallBold;
    case PanelFont::kMedium:
      return fonts.medium;
    case PanelFont::kMediumBold:
      return fonts.mediumBold;
    case PanelFont::kLargeBold:
      return fonts.largeBold;
  }
  // Reached only by a value outside the enumeration. The switch has no default label, so a
  // compiler can warn when a new PanelFont lacks a case.
  return fonts.medium;
}

// Lays texts out one after another on a line, each starting where the previous one ended.
class TextRun {
 public:
  // Keeps references to the list and the fonts, so both must outlive the run; the items go
  // straight into the caller's list.
  TextRun(std::vector<PanelItem>& items, const DialogFonts& fonts, QPoint start)
      : items_(items), fonts_(fonts), position_(start) {}

  void Add(const QString& text, PanelFont font, QColor colour) {
    const QFontMetrics metrics(FontOf(fonts_, font));
    const QRect box(position_, QSize(metrics.horizontalAdvance(text), metrics.height()));
    items_.push_back({PanelItem::Kind::kText, box, colour, text, font});
    // Moves on by the width, not to QRect::right(), which is one pixel less: a box at x = 10 that
    // is 50 wide ends at 59, and the next text starts at 60.
    position_.rx() += box.width();
  }
  void Skip(int pixels) { position_.rx() += pixels; }

 private:
  std::vector<PanelItem>& items_;
  const DialogFonts& fonts_;
  QPoint position_;
};

// At least `digits` upper-case hexadecimal digits.
QString UpperHex(std::uint32_t value, int digits) {
  // Pads but never cuts: 0x4D8 with 4 digits gives "04D8", while 0x12345 stays "12345". Callers
  // add the "0x" themselves, so toUpper cannot touch its x.
  return QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

int TextHeight(const DialogFonts& fonts, PanelFont font) {
  return QFontMetrics(FontOf(fonts, font)).height();
}

void AddCentredText(std::vector<PanelItem>& items, const DialogFonts& fonts, QRect area,
                    const QString& text, PanelFont font, QColor colour) {
  const QFontMetrics metrics(FontOf(fonts, font));
  const QSize size(metrics.horizontalAdvance(text), metrics.height());
  // A text larger than the area gets a negative offset and sticks out on both sides: 120 pixels of
  // text in a width of 100 start 10 pixels left of the area.
  const QPoint origin(area.left() + (area.width() - size.width()) / 2,
                      area.top() + (area.height() - size.height()) / 2);
  items.push_back({PanelItem::Kind::kText, QRect(origin, size), colour, text, font});
}

// The trailing space is part of the measured text, so it alone keeps the value that follows in a
// TextRun apart from its label.
QString Label(const UiTexts& texts, UiText text) {
  return QString::fromStdString(texts.GetUiText(text)) + QStringLiteral(": ");
}

}  // namespace

void ListFirmwareInfo(std::vector<PanelItem>& items, const PanelFigures& figures, QRect area,
                      const DialogFonts& fonts) {
  const QColor black(Qt::black);
  const auto bold = PanelFont::kMediumBold;
  TextRun first(items, fonts, area.topLeft());
  first.Add(Label(figures.texts, kTextFirmwareVersion), bold, black);
  first.Add(QString::fromStdString(FormatImageVersion(figures.image.header)), bold, kVersionColor);

  const int lineHeight = TextHeight(fonts, bold);
  // The second line starts one text height and the gap below the first: with a 16-pixel font, 23
  // pixels under the top of the area.
  TextRun second(items, fonts, QPoint(area.left(), area.top() + lineHeight + kLineGap));
  second.Add(Label(figures.texts, kTextCodeSize), bold, black);
  second.Add(QString::fromStdString(FormatCodeSize(figures.image.codeSize)), bold, kSizeColor);
  // One digit as the minimum means no padding: a size of 4096 shows as "(0x1000)".
  second.Add(
      QStringLiteral("(0x%1)").arg(UpperHex(static_cast<std::uint32_t>(figures.image.codeSize), 1)),
      bold, black);
  second.Skip(kFigureGap);
  second.Add(Label(figures.texts, kTextCodeCrc32), bold, black);
  // A checksum keeps its leading zeros, so 0xAB12 shows as 0x0000AB12.
  second.Add(QStringLiteral("0x%1").arg(UpperHex(figures.image.codeCrc32, 8)), bold, kCrcColor);
}

void ListSettingsLine(std::vector<PanelItem>& items, const PanelFigures& figures, QRect area,
                      const DialogFonts& fonts) {
  const QColor black(Qt::black);
  const auto fixed = PanelFont::kMedium;
  const auto value = PanelFont::kMediumBold;
  const PackageSettings& settings = figures.settings;
  const int height = TextHeight(fonts, fixed);
  // The medium font's height alone centres the line; the bold values share that top edge, whatever
  // their own height.
  TextRun run(items, fonts,
              QPoint(area.left() + kSettingsIndent, area.top() + (area.height() - height) / 2));
  run.Add(QStringLiteral("| VID="), fixed, black);
  run.Add(UpperHex(settings.vendorId, 4), value, black);
  run.Add(QStringLiteral(" | PID="), fixed, black);
  run.Add(UpperHex(settings.productId, 4), value, black);
  run.Add(QStringLiteral(" | Filter="), fixed, black);
  run.Add(QString::fromStdString(settings.filter), value, black);
  run.Add(QStringLiteral(" | %1=").arg(
              QString::fromStdString(figures.texts.GetUiText(kTextDeviceBufferSize))),
          fixed, black);
  run.Add(QStringLiteral("%1Bytes").arg(settings.deviceBufferSize), value, black);
  run.Add(QStringLiteral(" | %1=").arg(
              QString::fromStdString(figures.texts.GetUiText(kTextMinimumInterval))),
          fixed, black);
  run.Add(QStringLiteral("%1ms").arg(settings.minimumInterval), value, black);
  run.Add(QStringLiteral(" |"), fixed, black);
}

namespace {

void ListPercentage(std::vector<PanelItem>& items, int progressPercent, QRect percentRect,
                    QColor buttonFace, const DialogFonts& fonts) {
  // The fill must come before the figure, which it would otherwise cover.
  items.push_back({PanelItem::Kind::kFill, percentRect, buttonFace, {}, PanelFont::kLargeBold});
  const QString text = QStringLiteral("%1%").arg(progressPercent);
  const QFontMetrics metrics(fonts.largeBold);
  const QSize size(metrics.horizontalAdvance(text), metrics.height());
  // Only the height is centred. The left edge is fixed, so the figure does not shift as it grows
  // from "9%" to "100%".
  const QPoint origin(percentRect.left() + kPercentIndent,
                      percentRect.top() + (percentRect.height() - size.height()) / 2);
  items.push_back(
      {PanelItem::Kind::kText, QRect(origin, size), Qt::black, text, PanelFont::kLargeBold});
}

}  // namespace

// Builds a new list from its arguments alone and keeps nothing between calls, so a changed
// percentage shows only after listing and painting again.
std::vector<PanelItem> ListStatusPanel(const PanelFigures& figures, const DialogLayout& layout,
                                       const DialogFonts& fonts) {
  std::vector<PanelItem> items;
  items.push_back(
      {PanelItem::Kind::kFill, layout.titleBandRect, kTitleBandColor, {}, PanelFont::kSmallBold});
  AddCentredText(items, fonts, layout.titleBandRect, QString::fromLatin1(kVersionText),
                 PanelFont::kSmallBold, kTitleTextColor);
  ListFirmwareInfo(items, figures, layout.firmwareInfoRect, fonts);
  ListPercentage(items, figures.progressPercent, layout.percentRect, figures.buttonFace, fonts);
  ListSettingsLine(items, figures, layout.settingsLineRect, fonts);
  return items;
}

// Leaves the painter with the last text's font and pen; a caller that draws more with it must set
// its own.
void PaintStatusPanel(QPainter& painter, const std::vector<PanelItem>& items,
                      const DialogFonts& fonts) {
  for (const PanelItem& item : items) {
    if (item.kind == PanelItem::Kind::kFill) {
      painter.fillRect(item.rect, item.colour);
      continue;
    }
    painter.setFont(FontOf(fonts, item.font));
    painter.setPen(item.colour);
    // Without TextDontClip, glyph parts that reach beyond the measured box could be cut off.
    painter.drawText(item.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, item.text);
  }
}

}  // namespace tovikdfu::app
