#pragma once

namespace tovikdfu::app {

// The display's scale in percent for the screen's logical DPI: 96 → 100, 120 → 125, 144 → 150,
// 168 → 175, 192 → 200; any other value counts as 100.
int DisplayPercent(int logicalDpi);

// The scale of the dialog's fonts: the display's percentage minus 25 (75 at 96 DPI).
int DpiScale(int logicalDpi);

// A font cell as the dialog asks for it: average character width and cell height, in pixels.
struct FontCell {
  int width = 0;
  int height = 0;
  bool operator==(const FontCell&) const = default;
};

// The three font cells of the dialog, scaled by `dpiScale` percent (truncating).
struct FontCells {
  FontCell small{8, 20};
  FontCell medium{10, 25};
  FontCell large{12, 30};
  bool operator==(const FontCells&) const = default;
};
FontCells ScaleFontCells(int dpiScale);

}  // namespace tovikdfu::app
