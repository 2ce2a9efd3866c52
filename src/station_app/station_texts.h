#pragma once

#include <QString>

#include "oplog/ui_text.h"

namespace tovikdfu::station_app {

// The station window's own texts, beside the tool's table; each exists in Chinese and English.
enum class StationText {
  kLocation,
  kSerialNumber,
  kAppVersion,
  kStep,
  kProgress,
  kRate,
  kTimeLeft,
  kResult,
  kPassed,
  kFailed,
  kCurrent,
  kStopped,
  kRunning,
  kWaiting,
  kUnconfirmed,
  kUpgradeAll,
  kStopAll,
  kUpgradeOnPlugIn,
  kOpenRecordFolder,
  kNotRecorded,
  kIdentityAmbiguous,
  kCloseWhileRunning,
};

// The text in the language of `texts` (0 Chinese, any other English).
QString StationTextOf(const UiTexts& texts, StationText text);

// A text of the tool's own table, where the station says the same thing: the per-row stop is
// the dialog's "Stop Upgrade", the device column the dialog's "USB Device".
QString ToolText(const UiTexts& texts, UiText text);

}  // namespace tovikdfu::station_app
