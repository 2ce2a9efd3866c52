/*
 * Keeps each station text as a Chinese and English pair in a table indexed by the value of
 * StationText. A new text needs an enumerator and a pair at the same position; ToolText bypasses
 * the table and asks `texts` instead.
 */
#include "station_app/station_texts.h"

#include <array>

namespace tovikdfu::station_app {
namespace {

struct Pair {
  const char* chinese;
  const char* english;
};

// In the order of StationText.
constexpr std::array kTexts{
    Pair{"位置", "Location"},
    Pair{"序列号", "Serial number"},
    Pair{"应用版本", "App version"},
    Pair{"步骤", "Step"},
    Pair{"进度", "Progress"},
    Pair{"速率", "Rate"},
    Pair{"剩余时间", "Time left"},
    Pair{"结果", "Result"},
    Pair{"通过", "Passed"},
    Pair{"失败", "Failed"},
    Pair{"已是最新", "Already current"},
    Pair{"已停止", "Stopped"},
    Pair{"进行中", "Running"},
    Pair{"等待中", "Waiting"},
    Pair{"未确认", "Unconfirmed"},
    Pair{"全部升级", "Upgrade all"},
    Pair{"全部停止", "Stop all"},
    Pair{"插入即升级", "Upgrade on plug-in"},
    Pair{"打开记录文件夹", "Open record folder"},
    Pair{"未记录", "not recorded"},
    Pair{"身份不明确", "identity ambiguous"},
    Pair{"仍有设备正在升级。停止它们并关闭窗口吗？",
         "Devices are still being upgraded. Stop them and close the window?"},
};

// Ties the number of pairs to the last enumerator, which must be named here. Only the number is
// checked, so the order has to be kept by hand.
static_assert(kTexts.size() == static_cast<std::size_t>(StationText::kCloseWhileRunning) + 1);

}  // namespace

QString StationTextOf(const UiTexts& texts, StationText text) {
  // For example, kRate has the value 5 and picks the sixth pair, "Rate" in English.
  const Pair& pair = kTexts[static_cast<std::size_t>(text)];
  return QString::fromUtf8(texts.textLanguage == 0 ? pair.chinese : pair.english);
}

QString ToolText(const UiTexts& texts, UiText text) {
  return QString::fromStdString(texts.GetUiText(text));
}

}  // namespace tovikdfu::station_app
