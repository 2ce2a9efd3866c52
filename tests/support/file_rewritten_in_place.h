#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <thread>
#include <vector>

namespace tovikdfu::testing {

// Writes `contents` to a file, then rewrites it in place, over and over, on a thread of its own
// until destroyed, as a program that rewrites a file without replacing it does: each round cuts
// the file to nothing and writes `contents` back piece by piece. Whoever reads the file
// meanwhile sees it shrink under it.
class FileRewrittenInPlace {
 public:
  FileRewrittenInPlace(std::filesystem::path file, std::vector<std::uint8_t> contents);
  ~FileRewrittenInPlace();  // leaves the file whole
  FileRewrittenInPlace(const FileRewrittenInPlace&) = delete;
  FileRewrittenInPlace& operator=(const FileRewrittenInPlace&) = delete;

  int rounds() const { return rounds_.load(); }

 private:
  std::atomic<int> rounds_{0};
  std::jthread writer_;
};

}  // namespace tovikdfu::testing
