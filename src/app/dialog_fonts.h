#pragma once

#include <QColor>
#include <QFont>

#include "app/display_scale.h"

namespace tovikdfu::app {

// The face of the dialog's fonts; fontconfig answers it with a metric-compatible face where it
// is not installed.
inline constexpr const char* kDialogFace = "Times New Roman";

// The dialog's fonts, sized from the scaled font cells; `face` is any font of kDialogFace.
struct DialogFonts {
  QFont small;       // the version button
  QFont smallBold;   // the device list; the tool's version in the title band
  QFont medium;      // the settings line's fixed parts
  QFont mediumBold;  // the upgrade button; the status panel's figures
  QFont largeBold;   // the progress percentage
};
DialogFonts CreateFonts(const FontCells& cells, const QFont& face);

// A font of kDialogFace whose cell (ascent plus descent) is `cell.height` pixels and whose
// average character is about `cell.width` pixels wide.
QFont CellFont(FontCell cell, QFont::Weight weight, const QFont& face);

// The colours of the status panel.
inline const QColor kTitleTextColor{0, 0, 255};
inline const QColor kTitleBandColor{170, 255, 255};
inline const QColor kVersionColor{255, 85, 0};
inline const QColor kSizeColor{255, 170, 0};
inline const QColor kCrcColor{85, 0, 255};

}  // namespace tovikdfu::app
