#include "support/file_rewritten_in_place.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

namespace tovikdfu::testing {

FileRewrittenInPlace::FileRewrittenInPlace(std::filesystem::path file,
                                           std::vector<std::uint8_t> contents) {
  const int descriptor = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (descriptor < 0) throw std::runtime_error("cannot open " + file.string());
  const auto writeWhole = [descriptor, contents = std::move(contents)] {
    constexpr std::size_t kPiece = 64 * 1024;
    if (::ftruncate(descriptor, 0) != 0) return false;
    for (std::size_t at = 0; at < contents.size(); at += kPiece) {
      const std::size_t length = std::min(kPiece, contents.size() - at);
      if (::pwrite(descriptor, contents.data() + at, length, static_cast<off_t>(at)) < 0) {
        return false;
      }
    }
    return true;
  };
  if (!writeWhole()) {
    ::close(descriptor);
    throw std::runtime_error("cannot write " + file.string());
  }
  writer_ = std::jthread([this, descriptor, writeWhole](std::stop_token stop) {
    while (!stop.stop_requested() && writeWhole()) rounds_.fetch_add(1);
    writeWhole();
    ::close(descriptor);
  });
}

FileRewrittenInPlace::~FileRewrittenInPlace() {
  writer_.request_stop();
  writer_.join();
}

}  // namespace tovikdfu::testing
