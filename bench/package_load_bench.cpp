// Loading a package with a 16 MiB image, against bare SHA-256 of the same bytes in the same run,
// once on a quiet machine (busy:0) and once while a thread of the benchmark keeps one core busy
// (busy:1). Goals: the load reaches at least 0.85 of the SHA-256 rate quiet, and 0.75 with a
// core busy (the counter load/sha256).

#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "package/little_endian.h"
#include "package/package_reader.h"
#include "package/package_writer.h"

namespace {

constexpr std::size_t kImageBytes = 16u << 20;
constexpr std::size_t kExecutableBytes = 2u << 20;

// A valid MCUboot image: header, random body, and a TLV area with its SHA-256 entry.
std::vector<std::uint8_t> MakeImage() {
  constexpr std::size_t kTlvBytes = 4 + 4 + 32;
  std::vector<std::uint8_t> image(kImageBytes);
  std::mt19937 random(7);
  for (auto& byte : image) byte = static_cast<std::uint8_t>(random());
  const std::size_t body = kImageBytes - 32 - kTlvBytes;
  std::span<std::uint8_t> out(image);
  tovikdfu::WriteLe32(0x96F3B83D, out.subspan<0, 4>());
  tovikdfu::WriteLe16(32, out.subspan<8, 2>());
  tovikdfu::WriteLe16(0, out.subspan<10, 2>());
  tovikdfu::WriteLe32(static_cast<std::uint32_t>(body), out.subspan<12, 4>());
  const std::size_t tlv = 32 + body;
  tovikdfu::WriteLe16(0x6907, out.subspan(tlv).first<2>());
  tovikdfu::WriteLe16(kTlvBytes, out.subspan(tlv + 2).first<2>());
  tovikdfu::WriteLe16(0x10, out.subspan(tlv + 4).first<2>());
  tovikdfu::WriteLe16(32, out.subspan(tlv + 6).first<2>());
  unsigned int length = 0;
  EVP_Digest(image.data(), tlv, image.data() + tlv + 8, &length, EVP_sha256(), nullptr);
  return image;
}

const std::vector<std::uint8_t>& Image() {
  static const std::vector<std::uint8_t> image = MakeImage();
  return image;
}

const std::filesystem::path& PackedTool() {
  static const std::filesystem::path file = [] {
    const std::vector<std::uint8_t> executable(kExecutableBytes, 0x90);
    const auto packed = tovikdfu::AppendPackage(executable, {"bench", Image(), {}});
    auto path = std::filesystem::temp_directory_path() /
                ("tovikdfu-bench-package-" + std::to_string(getpid()) + ".bin");
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()),
               static_cast<std::streamsize>(packed.size()));
    return path;
  }();
  return file;
}

// Keeps one core busy while it lives, as another program would; with `busy` false it does nothing.
class BusyCore {
 public:
  explicit BusyCore(bool busy) {
    if (busy) spinner_ = std::thread([this] {
      while (!stop_.load(std::memory_order_relaxed)) {
      }
    });
  }
  ~BusyCore() {
    stop_ = true;
    if (spinner_.joinable()) spinner_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::thread spinner_;
};

using Clock = std::chrono::steady_clock;

double Seconds(Clock::duration duration) { return std::chrono::duration<double>(duration).count(); }

// The figure: SHA-256 of the image and the load of the whole package alternate, one of each per
// iteration, so that whatever else the machine does hits both alike. Reports the median over
// the iterations of (SHA-256 time / load time), which is the load's rate over SHA-256's.
void BM_LoadAgainstSha256(benchmark::State& state) {
  const auto& image = Image();
  const auto& file = PackedTool();
  const BusyCore busy(state.range(0) != 0);
  std::vector<double> ratios;
  std::array<unsigned char, 32> digest{};
  for (auto _ : state) {
    const auto start = Clock::now();
    unsigned int length = 0;
    EVP_Digest(image.data(), image.size(), digest.data(), &length, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
    const auto hashed = Clock::now();
    tovikdfu::Package package;
    // Mapped, as the window loads its own executable.
    if (!tovikdfu::LoadPackageMapped(file, package)) state.SkipWithError("package refused");
    benchmark::DoNotOptimize(package);
    const auto loaded = Clock::now();
    ratios.push_back(Seconds(hashed - start) / Seconds(loaded - hashed));
  }
  std::sort(ratios.begin(), ratios.end());
  state.counters["load/sha256"] = ratios.empty() ? 0.0 : ratios[ratios.size() / 2];
}
BENCHMARK(BM_LoadAgainstSha256)->ArgName("busy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The parts on their own, for their rates.
void BM_Sha256(benchmark::State& state) {
  const auto& image = Image();
  std::array<unsigned char, 32> digest{};
  for (auto _ : state) {
    unsigned int length = 0;
    EVP_Digest(image.data(), image.size(), digest.data(), &length, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}
BENCHMARK(BM_Sha256)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LoadPackage(benchmark::State& state) {
  const auto& file = PackedTool();
  for (auto _ : state) {
    tovikdfu::Package package;
    // Mapped, as the window loads its own executable.
    if (!tovikdfu::LoadPackageMapped(file, package)) state.SkipWithError("package refused");
    benchmark::DoNotOptimize(package);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}
BENCHMARK(BM_LoadPackage)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::filesystem::remove(PackedTool());
  return 0;
}
