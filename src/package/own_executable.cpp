#include "package/own_executable.h"

#ifdef _WIN32
#include <windows.h>

#include <vector>
#endif

namespace tovikdfu {

std::filesystem::path OwnExecutablePath() {
#ifdef _WIN32
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return {};
    if (length < name.size()) return std::filesystem::path(std::wstring(name.data(), length));
    name.resize(name.size() * 2);
  }
#else
  // The running image itself, even if its file was renamed or replaced since it started.
  return "/proc/self/exe";
#endif
}

}  // namespace tovikdfu
