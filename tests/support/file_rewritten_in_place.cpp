#include "support/file_rewritten_in_place.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace tovikdfu::testing {
namespace {

// Cuts `file` to nothing in place (the same file, not a new one under its name), then writes
// `contents` back in pieces, each reaching the file before the next is written.
bool WriteWholeInPlace(const std::filesystem::path& file,
                       const std::vector<std::uint8_t>& contents) {
  std::error_code error;
  std::filesystem::resize_file(file, 0, error);
  if (error) return false;
  std::fstream stream(file, std::ios::in | std::ios::out | std::ios::binary);
  constexpr std::size_t kPiece = 64 * 1024;
  for (std::size_t at = 0; stream && at < contents.size(); at += kPiece) {
    const std::size_t length = std::min(kPiece, contents.size() - at);
    stream.write(reinterpret_cast<const char*>(contents.data() + at),
                 static_cast<std::streamsize>(length));
    stream.flush();
  }
  return static_cast<bool>(stream);
}

}  // namespace

FileRewrittenInPlace::FileRewrittenInPlace(std::filesystem::path file,
                                           std::vector<std::uint8_t> contents) {
  if (!std::ofstream(file, std::ios::binary | std::ios::app)) {
    throw std::runtime_error("cannot open " + file.string());
  }
  if (!WriteWholeInPlace(file, contents)) throw std::runtime_error("cannot write " + file.string());
  writer_ = std::jthread(
      [this, file = std::move(file), contents = std::move(contents)](std::stop_token stop) {
        // A round can fail where the system keeps a file that is being read from being written
        // (Windows); the writer then tries again.
        while (!stop.stop_requested()) {
          if (WriteWholeInPlace(file, contents)) {
            rounds_.fetch_add(1);
          } else {
            std::this_thread::yield();
          }
        }
        while (!WriteWholeInPlace(file, contents)) std::this_thread::yield();
      });
}

FileRewrittenInPlace::~FileRewrittenInPlace() {
  writer_.request_stop();
  writer_.join();
}

}  // namespace tovikdfu::testing
