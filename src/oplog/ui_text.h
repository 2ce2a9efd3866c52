#pragma once

#include <string>
#include <string_view>

namespace tovikdfu {

// Indexes of the tool's texts; each exists in Chinese and in English.
enum UiText : int {
  kTextFirmwareVersion = 0,
  kTextCodeSize = 1,
  kTextCodeCrc32 = 2,
  kTextGetDeviceFwVersion = 3,
  kTextStartUpgrade = 4,
  kTextStopUpgrade = 5,
  kTextUsbDevice = 6,
  kTextUpgradeSuccess = 7,
  kTextUpgradeFail = 8,
  kTextNoDeviceSelected = 9,
  kTextOpenUsbDevice = 10,
  kTextCloseUsbDevice = 11,
  kTextDeviceOccupied = 12,
  kTextSuccess = 13,
  kTextFail = 14,
  kTextCheckingConnections = 15,
  kTextDeviceDoesNotRespond = 16,
  kTextUnknownDevice = 17,
  kTextCommunicationFailure = 18,
  kTextRead = 19,
  kTextEnterDfuMode = 20,
  kTextExitDfuMode = 21,
  kTextConfirmUpgradeInfo = 22,
  kTextFirmwareInformation = 23,
  kTextStartDeviceUpgrade = 24,
  kTextSendSuccessfully = 25,
  kTextSendFail = 26,
  kTextExecutedSuccessfully = 27,
  kTextExecutedFailure = 28,
  kTextDownloadFirmware = 29,
  kTextProgramFileSize = 30,
  kTextDownloadFailureLocation = 31,
  kTextDownloadCompleted = 32,
  kTextRestartDevice = 33,
  kTextUsbFilter = 34,
  kTextLoadVerification = 35,
  kTextVerificationFailed = 36,
  kTextDeviceBufferSize = 37,
  kTextMinimumInterval = 38,
  kTextWaitForInitialization = 39,
  kTextTimeoutFailure = 40,
};

// The text table in the language of a package. Texts are UTF-8.
class UiTexts {
 public:
  // 0 selects Chinese (also before a package has been read), anything else English.
  int textLanguage = 0;

  // The text of `index` in the current language; empty for an index outside 0..40.
  std::string GetUiText(int index) const;

  // Beside the table: the restart wait found a device back with the image's version, but cannot
  // prove it is the device it restarted (it shares its identity with another).
  std::string UnidentifiedReturnText() const;

  // Beside the table: the system's USB devices cannot be listed, for `reason` (the system's
  // words, as they come, which no table can hold).
  std::string ListingFailureText(std::string_view reason) const;
};

}  // namespace tovikdfu
