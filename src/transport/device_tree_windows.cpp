#include "transport/device_tree.h"

// windows.h comes first, and initguid.h before devpkey.h, so that the property keys are defined
// here rather than only declared.
// clang-format off
#include <windows.h>
#include <cfgmgr32.h>
#include <initguid.h>
#include <devpkey.h>
// clang-format on

#include <array>
#include <cwchar>
#include <optional>

#include "transport/wide_text.h"

namespace tovikdfu {
namespace {

// Only calls that every Windows since 7 has, and that wine has too, are used: a program that
// imported a missing one (CM_Get_Device_Interface_PropertyW, say) would not start at all there.
// Wine answers them without knowing any USB device, so there every location is unknown.
class ConfigManagerTree final : public DeviceTree {
 public:
  std::string ParentOf(const std::string& instanceId) const override {
    const std::optional<DEVINST> node = Locate(instanceId);
    DEVINST parent = 0;
    if (!node || CM_Get_Parent(&parent, *node, 0) != CR_SUCCESS) return {};
    std::array<wchar_t, MAX_DEVICE_ID_LEN + 1> id{};
    if (CM_Get_Device_IDW(parent, id.data(), MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    return WideToUtf8(id.data());
  }

  std::vector<std::string> PropertyOf(const std::string& instanceId,
                                      Property property) const override {
    const std::optional<DEVINST> node = Locate(instanceId);
    if (!node) return {};
    const DEVPROPKEY& key = property == Property::kLocationPaths ? DEVPKEY_Device_LocationPaths
                                                                 : DEVPKEY_Device_LocationInfo;
    DEVPROPTYPE type = 0;
    ULONG bytes = 0;
    if (CM_Get_DevNode_PropertyW(*node, &key, &type, nullptr, &bytes, 0) != CR_BUFFER_SMALL) {
      return {};
    }
    // Two characters more than asked for: a string, or the last of a multi-string, ends even
    // when the stored value lacks its terminator.
    std::vector<wchar_t> text(bytes / sizeof(wchar_t) + 2, L'\0');
    if (CM_Get_DevNode_PropertyW(*node, &key, &type, reinterpret_cast<BYTE*>(text.data()), &bytes,
                                 0) != CR_SUCCESS ||
        (type != DEVPROP_TYPE_STRING && type != DEVPROP_TYPE_STRING_LIST)) {
      return {};
    }
    std::vector<std::string> strings;
    for (const wchar_t* at = text.data(); *at != L'\0'; at += std::wcslen(at) + 1) {
      strings.push_back(WideToUtf8(at));
    }
    return strings;
  }

 private:
  // Instance ids are printable ASCII, so each byte is a character of its own; other text names
  // no node, nor does the empty id, which the system would take for the root.
  static std::optional<DEVINST> Locate(const std::string& instanceId) {
    std::wstring id;
    for (const char c : instanceId) {
      if (c < 0x20 || c > 0x7E) return std::nullopt;
      id += static_cast<wchar_t>(c);
    }
    DEVINST node = 0;
    if (id.empty() ||
        CM_Locate_DevNodeW(&node, id.data(), CM_LOCATE_DEVNODE_NORMAL) != CR_SUCCESS) {
      return std::nullopt;
    }
    return node;
  }
};

}  // namespace

const DeviceTree& SystemDeviceTree() {
  static const ConfigManagerTree tree;
  return tree;
}

}  // namespace tovikdfu
