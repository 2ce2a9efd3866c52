#pragma once

// What the campaigns of this folder share: their two lengths, a process's open descriptors,
// resident memory and mappings, and device ids that no other test running at the same time uses.

#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace tovikdfu::testing {

// The short mode runs in CTest; TOVIKDFU_CAMPAIGN_LONG=1 asks for the long one.
inline bool LongCampaign() {
  const char* value = std::getenv("TOVIKDFU_CAMPAIGN_LONG");
  return value != nullptr && std::strcmp(value, "1") == 0;
}

inline int Repetitions(int shortMode, int longMode) {
  return LongCampaign() ? longMode : shortMode;
}

// ASan keeps freed memory in quarantine instead of reusing it and maps its own regions as that
// grows, and TSan maps shadow memory as the program touches more: under either, a process's
// resident memory and mappings grow whether anything leaks or not. ASan's leak checker covers
// that build instead; the descriptors are compared in every build.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TOVIKDFU_CAMPAIGN_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TOVIKDFU_CAMPAIGN_SANITIZED 1
#endif
#endif
#ifdef TOVIKDFU_CAMPAIGN_SANITIZED
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif
inline constexpr bool kMemoryFiguresComparable = !kSanitizedBuild;

// Resources held by a process: /proc/PID/fd entries, VmRSS, and lines of /proc/PID/maps. A
// thread that has ended but was never joined keeps two mappings, its stack and guard page.
struct ProcessFigures {
  int fds = -1;
  long rssKiB = -1;
  int mappings = -1;
};

inline ProcessFigures ReadProcessFigures(const std::string& pid) {
  ProcessFigures figures;
  const std::string fdDir = "/proc/" + pid + "/fd";
  if (DIR* dir = ::opendir(fdDir.c_str())) {
    figures.fds = 0;
    while (const dirent* entry = ::readdir(dir)) {
      if (entry->d_name[0] != '.') ++figures.fds;
    }
    ::closedir(dir);
    if (pid == "self") --figures.fds;  // the directory stream just closed
  }
  std::ifstream status("/proc/" + pid + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) figures.rssKiB = std::strtol(line.c_str() + 6, nullptr, 10);
  }
  std::ifstream maps("/proc/" + pid + "/maps");
  figures.mappings = 0;
  for (std::string line; std::getline(maps, line);) ++figures.mappings;
  return figures;
}

inline std::string FiguresText(const ProcessFigures& figures) {
  char text[80];
  std::snprintf(text, sizeof text, "%d fds, VmRSS %ld KiB, %d mappings", figures.fds,
                figures.rssKiB, figures.mappings);
  return text;
}

// The vendor id of the campaigns' devices, used by no other test.
inline constexpr std::uint16_t kCampaignVendorId = 0xCA06;

// A product id of this process's own: the in-use lock is named after the device path, which
// carries the ids, and is system-wide, so a test running at the same time with the same ids
// would find the device taken. Never 0, which would match any product.
inline std::uint16_t CampaignProductId() {
  return static_cast<std::uint16_t>(static_cast<unsigned>(::getpid()) % 0xFFFEu + 1u);
}

}  // namespace tovikdfu::testing
