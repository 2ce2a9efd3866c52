// Loading a package with a 16 MiB image, against bare SHA-256 of the same bytes in the same run.
// Goal: the load reaches at least 0.75 of the SHA-256 rate.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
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
    auto path = std::filesystem::temp_directory_path() / "tovikdfu-bench-package.bin";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(packed.data()),
               static_cast<std::streamsize>(packed.size()));
    return path;
  }();
  return file;
}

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

// Prints the ratio of the two rates after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto rate = run.counters.find("bytes_per_second");
      if (rate != run.counters.end() && run.run_type == Run::RT_Iteration) {
        rates_[run.run_name.function_name] = rate->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (rates_.count("BM_Sha256") && rates_.count("BM_LoadPackage")) {
      std::printf("load rate / SHA-256 rate = %.3f (goal >= 0.75)\n",
                  rates_["BM_LoadPackage"] / rates_["BM_Sha256"]);
    }
  }

 private:
  std::map<std::string, double> rates_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove(PackedTool());
  return 0;
}
