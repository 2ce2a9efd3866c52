#pragma once

#include <QColor>
#include <QRect>
#include <QString>
#include <vector>

#include "app/dialog_fonts.h"
#include "app/dialog_layout.h"
#include "oplog/ui_text.h"
#include "package/firmware_image.h"
#include "package/package_settings.h"

class QPainter;

namespace tovikdfu::app {

// The tool's own version, shown in the title band.
inline constexpr const char* kVersionText = "V0.0.010";

enum class PanelFont { kSmallBold, kMedium, kMediumBold, kLargeBold };

// One thing the status panel draws: a filled rectangle, or a text whose measured box is `rect`
// (drawn from its top-left corner, not clipped).
struct PanelItem {
  enum class Kind { kFill, kText };
  Kind kind = Kind::kFill;
  QRect rect;
  QColor colour;
  QString text;
  PanelFont font = PanelFont::kMedium;

  bool operator==(const PanelItem&) const = default;
};

// What the panel shows.
struct PanelFigures {
  const FirmwareImage& image;
  const PackageSettings& settings;
  const UiTexts& texts;
  int progressPercent = 0;
  QColor buttonFace;  // the percentage's background
};

// Everything the panel draws, in drawing order: the title band, the firmware information, the
// percentage and the settings line.
std::vector<PanelItem> ListStatusPanel(const PanelFigures& figures, const DialogLayout& layout,
                                       const DialogFonts& fonts);

// The panel's parts, for a window that lays them out its own way: the firmware information (the
// image's version; its size and CRC-32 on a second line) from the top-left corner of `area`, and
// the settings line centred in `area`'s height.
void ListFirmwareInfo(std::vector<PanelItem>& items, const PanelFigures& figures, QRect area,
                      const DialogFonts& fonts);
void ListSettingsLine(std::vector<PanelItem>& items, const PanelFigures& figures, QRect area,
                      const DialogFonts& fonts);

void PaintStatusPanel(QPainter& painter, const std::vector<PanelItem>& items,
                      const DialogFonts& fonts);

}  // namespace tovikdfu::app
