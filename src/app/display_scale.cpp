/*
 * Turns the screen's logical DPI into a percentage and shrinks or enlarges the base font cells by
 * it.
 */
#include "app/display_scale.h"

namespace tovikdfu::app {

int DisplayPercent(int logicalDpi) {
  switch (logicalDpi) {
    case 120:
      return 125;
    case 144:
      return 150;
    case 168:
      return 175;
    case 192:
      return 200;
    default:
      return 100;
  }
}

int DpiScale(int logicalDpi) {
  return DisplayPercent(logicalDpi) - 25;
}

FontCells ScaleFontCells(int dpiScale) {
  const auto scale = [dpiScale](FontCell cell) {
    // Multiplies before the integer division, which would otherwise give 0 below 100: at 75, 10 by
    // 25 becomes 7 by 18.
    return FontCell{cell.width * dpiScale / 100, cell.height * dpiScale / 100};
  };
  const FontCells base;
  return {scale(base.small), scale(base.medium), scale(base.large)};
}

}  // namespace tovikdfu::app
