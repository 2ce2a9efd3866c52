// Start-up of the window, from launch to the window painted, with a 1 MiB image in the package,
// against a bare Qt dialog launched the same way in the same run. Goal: ≤ 1.2 × the bare dialog.
// Both run on Qt's offscreen platform; launches alternate, and medians are compared.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "package/package_writer.h"
#include "support/child_process.h"
#include "support/image_builder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tovikdfu::testing::ChildProcess;

// Launches of each program. main packs one window, then starts it and the bare dialog in turn this
// many times. The count is odd, so the median is a launch that really happened: index 12 of 0 to
// 24 once sorted.
constexpr int kLaunches = 25;

// A copy of the window carrying a package with a 1 MiB image.
fs::path PackWindow(const fs::path& directory) {
  tovikdfu::testing::ImageRecipe recipe;
  recipe.bodyBytes = 1 << 20;
  const std::vector<std::uint8_t> image = tovikdfu::testing::BuildImage(recipe);
  tovikdfu::PackageContents contents;
  contents.image = image;
  contents.caption = "Start-up";
  contents.settings.vendorId = 0x1915;
  contents.settings.productId = 0x520F;
  contents.settings.language = 1;
  const std::vector<std::uint8_t> tool = tovikdfu::testing::ReadTestFile(TOVIKDFU_EMU);
  const std::vector<std::uint8_t> packed = tovikdfu::AppendPackage(tool, contents);
  const fs::path out = directory / "window";
  // The stream is a temporary, so it is flushed and closed at the end of this statement. The file
  // must be complete and no longer open for writing before it is launched.
  std::ofstream(out, std::ios::binary)
      .write(reinterpret_cast<const char*>(packed.data()),
             static_cast<std::streamsize>(packed.size()));
  // A newly written file has no execute permission, and env could not start it without one.
  fs::permissions(out, fs::perms::owner_all);
  return out;
}

// Milliseconds from launch until the program says its window is shown.
double TimeToShown(const std::vector<std::string>& command) {
  // Taken before the child is made, so creating the process and passing through env count for both
  // programs alike.
  const auto start = Clock::now();
  ChildProcess child(command);
  if (!child.WaitForOutput("shown", std::chrono::seconds(30))) {
    // Both commands end with the program's path, so the last element names the one that failed.
    std::fprintf(stderr, "startup_bench: %s never showed its window\n", command.back().c_str());
    std::exit(1);
  }
  const std::chrono::duration<double, std::milli> elapsed = Clock::now() - start;
  // Waits for the program to end, after the time was taken: its shutdown is not counted, and it
  // does not overlap the next launch.
  child.Wait();
  return elapsed.count();
}

// Sorts its own copy, so the caller's list keeps launch order. The list must not be empty; with an
// even count this gives the upper of the two middle values.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const fs::path directory =
      fs::temp_directory_path() / ("tovikdfu-startup-" + std::to_string(getpid()));
  fs::create_directories(directory / "devices");
  fs::create_directories(directory / "runtime");
  // A runtime directory is expected to be open to its owner alone, and Qt checks its permissions.
  fs::permissions(directory / "runtime", fs::perms::owner_all);
  const fs::path window = PackWindow(directory);
  const std::string runtime = "XDG_RUNTIME_DIR=" + (directory / "runtime").string();

  std::vector<double> windowTimes;
  std::vector<double> bareTimes;
  for (int i = 0; i < kLaunches; ++i) {
    // env sets the variables for this launch only and then becomes the program, leaving the
    // benchmark's own environment as it was.
    windowTimes.push_back(TimeToShown({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", runtime,
                                       "TOVIKDFU_EMU_DIR=" + (directory / "devices").string(),
                                       "TOVIKDFU_EMU_REPORT_SHOWN=1", window.string()}));
    // Started through env with the same set of variables, so that the launch itself costs the same
    // on both sides.
    bareTimes.push_back(
        TimeToShown({"/usr/bin/env", "QT_QPA_PLATFORM=offscreen", runtime,
                     "TOVIKDFU_EMU_DIR=unused", "TOVIKDFU_EMU_REPORT_SHOWN=1", BARE_DIALOG}));
  }
  // Only now, as every window launch runs the copy stored in this directory.
  fs::remove_all(directory);

  const double windowMedian = Median(windowTimes);
  const double bareMedian = Median(bareTimes);
  const double ratio = windowMedian / bareMedian;
  const double windowFastest = *std::min_element(windowTimes.begin(), windowTimes.end());
  const double bareFastest = *std::min_element(bareTimes.begin(), bareTimes.end());
  std::printf("launch to window shown, median of %d launches each:\n", kLaunches);
  std::printf("  tovikdfu-emu with a 1 MiB image  %7.1f ms (fastest %.1f, slowest %.1f)\n",
              windowMedian, windowFastest,
              *std::max_element(windowTimes.begin(), windowTimes.end()));
  std::printf("  bare Qt dialog                   %7.1f ms (fastest %.1f, slowest %.1f)\n",
              bareMedian, bareFastest, *std::max_element(bareTimes.begin(), bareTimes.end()));
  // The verdict rests on the medians alone: 120 ms against 100 ms gives 1.2 and still meets the
  // goal. The ratio of the fastest launches is printed for comparison.
  std::printf("  ratio of medians %.3f, of the fastest %.3f (goal <= 1.2): %s\n", ratio,
              windowFastest / bareFastest, ratio <= 1.2 ? "met" : "NOT met");
  return 0;
}
