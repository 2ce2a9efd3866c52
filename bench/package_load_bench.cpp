// Loading a package with a 16 MiB image, against bare SHA-256 of the same bytes in the same run,
// once on a quiet machine and once while a thread of the benchmark keeps one core busy.
// Goals: the load reaches at least 0.85 of the SHA-256 rate quiet, and 0.75 with a core busy.

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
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
    auto path = std::filesystem::temp_directory_path() / "tovikdfu-bench-package.bin";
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

void BM_Sha256(benchmark::State& state) {
  const auto& image = Image();
  std::array<unsigned char, 32> digest{};
  const BusyCore busy(state.range(0) != 0);
  for (auto _ : state) {
    unsigned int length = 0;
    EVP_Digest(image.data(), image.size(), digest.data(), &length, EVP_sha256(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * image.size()));
}

void BM_LoadPackage(benchmark::State& state) {
  const auto& file = PackedTool();
  const BusyCore busy(state.range(0) != 0);
  for (auto _ : state) {
    tovikdfu::Package package;
    if (!tovikdfu::LoadPackageFile(file, package)) state.SkipWithError("package refused");
    benchmark::DoNotOptimize(package);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

// The same package already in memory: the load without the file's reading.
void BM_ParsePackage(benchmark::State& state) {
  std::ifstream in(PackedTool(), std::ios::binary);
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)),
                                       std::istreambuf_iterator<char>());
  const BusyCore busy(state.range(0) != 0);
  for (auto _ : state) {
    tovikdfu::Package package;
    if (!tovikdfu::ParsePackage(file, package)) state.SkipWithError("package refused");
    benchmark::DoNotOptimize(package);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kImageBytes));
}

// Quiet and busy alternate, so that a change in the machine's load hits both alike.
BENCHMARK(BM_Sha256)->ArgName("busy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LoadPackage)->ArgName("busy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ParsePackage)->ArgName("busy")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Prints the ratio of the two rates after the usual table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      const auto rate = run.counters.find("bytes_per_second");
      // With repetitions, the median stands for the run; without, the single iteration run.
      const bool counts = run.run_type == Run::RT_Iteration
                              ? run.repetitions <= 1
                              : run.aggregate_name == "median";
      if (rate != run.counters.end() && counts) {
        rates_[run.run_name.function_name + "/" + run.run_name.args] = rate->second.value;
      }
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    for (const std::string load : {"BM_LoadPackage", "BM_ParsePackage"}) {
      PrintRatio(load, "busy:0", 0.85);
      PrintRatio(load, "busy:1", 0.75);
    }
  }

 private:
  void PrintRatio(const std::string& load, const std::string& args, double goal) {
    const std::string sha = "BM_Sha256/" + args;
    const std::string loaded = load + "/" + args;
    if (rates_.count(sha) && rates_.count(loaded)) {
      std::printf("%s %s: rate / SHA-256 rate = %.3f (goal >= %.2f)\n", load.c_str(),
                  args == "busy:0" ? "quiet" : "one core busy", rates_[loaded] / rates_[sha], goal);
    }
  }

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
