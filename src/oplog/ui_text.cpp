/*
 * Looks up the tool's messages by index in two parallel tables, one per language, and builds two
 * messages that stand outside them. The language is read at each call, so a change of textLanguage
 * shows from the next lookup on.
 */
#include "oplog/ui_text.h"

#include <array>
#include <string_view>

namespace tovikdfu {
namespace {

// Slot 41 of each table is empty and never returned.
constexpr std::size_t kTextCount = 41;

// Position is the index: entry n must match the UiText value n and the same position in the
// English table. Inserting or dropping a line shifts each later text; a missing entry still
// compiles, since the array fills its tail with empty views.
constexpr std::array<std::string_view, kTextCount + 1> kChinese = {
    "固件版本",
    "固件大小",
    "固件校验码",
    "读取设备固件版本",
    "开始升级",
    "停止升级",
    "USB 设备",
    "升级成功",
    "升级失败",
    "未选择 USB 设备，请先连接 USB 设备并选择 USB 设备！",
    "打开 USB 设备",
    "关闭 USB 设备",
    "打开失败，USB 设备被占用或不存在。",
    "成功",
    "失败",
    "检查设备连接",
    "设备未响应",
    "未知设备",
    "通信失败",
    "读取",
    "进入固件升级模式",
    "退出固件升级模式",
    "确认升级固件信息",
    "固件信息",
    "开始升级固件程序",
    "发送成功",
    "发送失败",
    "执行成功",
    "执行失败",
    "下载固件程序",
    "程序文件大小",
    "下载失败位置",
    "下载完成，校验结果",
    "重启设备",
    "USB 过滤",
    "载入验证",
    "验证失败！",
    "设备缓存大小",
    "通信最小间隔",
    "等待设备初始化 ...",
    "超时失败！",
    "",
};

// The trailing space in "Start device firmware upgrade " is part of the text that callers get.
constexpr std::array<std::string_view, kTextCount + 1> kEnglish = {
    "Firmware Version",
    "Code Size",
    "Code CRC32",
    "Get Device Fw Version",
    "Start Upgrade",
    "Stop Upgrade",
    "USB Device",
    "Upgrade Success",
    "Upgrade Fail",
    "No USB device is selected, please connect the USB device and select the USB device first!",
    "Open USB Device",
    "Close USB Device",
    "The USB device is occupied or does not exist.",
    "Success",
    "Fail",
    "Checking Device Connections",
    "The device does not respond",
    "Unknown device",
    "Failure of communication",
    "Read",
    "Enter DFU mode",
    "Exit DFU mode",
    "Confirm the firmware upgrade information",
    "Firmware Information",
    "Start device firmware upgrade ",
    "Send successfully",
    "Send Fail",
    "Executed successfully",
    "Executed failure",
    "Download Firmware program",
    "Program file size",
    "Download failure Location",
    "Download completed, verify the result",
    "Restart the device",
    "USB Filter",
    "Load verification",
    "Verification failed!",
    "Device buffer size",
    "Minimum interval",
    "Wait for device initialization ...",
    "Timeout failure!",
    "",
};

}  // namespace

std::string UiTexts::GetUiText(int index) const {
  // The unsigned cast turns a negative index into a huge number, so one comparison rejects both
  // ends: -1 becomes 4294967295 with a 32-bit int, and 41 is refused as well.
  if (static_cast<unsigned>(index) >= kTextCount) return {};
  return std::string((textLanguage != 0 ? kEnglish : kChinese)[static_cast<std::size_t>(index)]);
}

std::string UiTexts::UnidentifiedReturnText() const {
  return textLanguage != 0 ? "A device is back, but it cannot be told from its twins: unconfirmed!"
                           : "有设备已返回，但无法与同序列号的设备区分：未确认！";
}

std::string UiTexts::ListingFailureText(std::string_view reason) const {
  return (textLanguage != 0 ? "The system's USB devices cannot be listed: "
                            : "无法列出系统的 USB 设备：") +
         std::string(reason);
}

}  // namespace tovikdfu
