#include "app/dialog_layout.h"

#include <QFontMetrics>
#include <algorithm>

namespace tovikdfu::app {
namespace {

constexpr int kDialogUnitsWide = 460;
constexpr int kDialogUnitsHigh = 140;
constexpr int kMargin = 10;
constexpr int kRowHeight = 25;
constexpr int kUpgradeRowHeight = 40;
constexpr int kPercentWidth = 120;
constexpr int kSettingsLineHeight = 30;

}  // namespace

DialogLayout ComputeLayout(QSize client, const CaptionExtents& captions) {
  const int width = client.width();
  const int height = client.height();
  DialogLayout layout;

  // The version button, with the title band above it and the firmware figures to its left.
  const int cy = captions.versionButton.height();
  const int buttonWidth = std::max(captions.versionButton.width() + 32, 160);
  const int buttonX = width - buttonWidth - kMargin;
  layout.versionButton = QRect(buttonX, cy + 27, buttonWidth, cy + 10);
  layout.titleBandRect =
      QRect(QPoint(buttonX, kMargin), QPoint(buttonX + buttonWidth - 1, cy + 19));
  layout.firmwareInfoRect = QRect(QPoint(kMargin, kMargin), QPoint(buttonX - 1, 2 * cy + 36));

  // The device row.
  const int deviceRowY = 2 * cy + 47;
  const int labelWidth = std::max(captions.deviceLabel.width(), 80);
  layout.deviceLabel = QRect(kMargin, deviceRowY, labelWidth, kRowHeight);
  layout.deviceList = QRect(labelWidth + kMargin, deviceRowY, width - labelWidth - 20, kRowHeight);

  // The upgrade row: progress bar, percentage, button.
  const int upgradeRowY = deviceRowY + 35;
  const int upgradeWidth = std::max(captions.upgradeButton.width() + 80, 120);
  const int upgradeX = width - upgradeWidth - kMargin;
  layout.upgradeButton = QRect(upgradeX, upgradeRowY, upgradeWidth, kUpgradeRowHeight);
  layout.percentRect =
      QRect(upgradeX - kPercentWidth, upgradeRowY, kPercentWidth, kUpgradeRowHeight);
  layout.progressBar = QRect(kMargin, upgradeRowY, width - upgradeWidth - 130, kUpgradeRowHeight);

  // The log fills the rest, above the settings line.
  const int logY = upgradeRowY + 50;
  layout.log = QRect(kMargin, logY, width - 20, height - logY - kSettingsLineHeight);
  layout.settingsLineRect = QRect(0, height - kSettingsLineHeight, width, kSettingsLineHeight);
  return layout;
}

QSize DialogClientSize(const QFontMetrics& dialogFont) {
  // Dialog units as the window system defines them: a quarter of the font's average letter
  // width across, an eighth of its height down.
  const int letters = dialogFont.horizontalAdvance(
      QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  const int baseX = (letters / 26 + 1) / 2;
  const int baseY = dialogFont.height();
  return {kDialogUnitsWide * baseX / 4, kDialogUnitsHigh * baseY / 8};
}

}  // namespace tovikdfu::app
