/*
 * Builds a package in memory behind a copy of an executable, strictly front to back: caption,
 * scrambled image, scrambled settings, the two masked lengths, then the checksum tail. The order
 * is the file format, and the checksum has to come after everything it covers.
 */
#include "package/package_writer.h"

#include <iterator>
#include <limits>
#include <stdexcept>

#include "package/little_endian.h"
#include "package/package_layout.h"

namespace tovikdfu {
namespace {

// Narrows to 32 bits before masking, so a longer length would be cut silently; AppendPackage
// checks the image length first.
void AppendMaskedLength(std::vector<std::uint8_t>& out, std::size_t length) {
  std::uint8_t word[4];
  WriteLe32(static_cast<std::uint32_t>(length) ^ lengthMask, word);
  out.insert(out.end(), std::begin(word), std::end(word));
}

void AppendScrambled(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> block) {
  const std::size_t at = out.size();
  out.resize(at + block.size());
  // The span is taken after the resize, which may have moved the buffer.
  ScrambleInto(block, std::span(out).subspan(at));
}

}  // namespace

std::vector<std::uint8_t> AppendPackage(std::span<const std::uint8_t> executable,
                                        const PackageContents& contents) {
  if (contents.caption.size() > kCaptionBytes) {
    throw std::length_error("the caption is longer than 128 bytes");
  }
  const std::vector<std::uint8_t> settings = EncodeSettings(contents.settings);
  if (contents.image.size() > std::numeric_limits<std::uint32_t>::max()) {
    throw std::length_error("the image is longer than a 32-bit length can say");
  }

  std::vector<std::uint8_t> out;
  out.reserve(executable.size() + kCaptionBytes + contents.image.size() + settings.size() +
              kLengthFieldBytes + kChecksumTailBytes);
  out.assign(executable.begin(), executable.end());
  out.insert(out.end(), contents.caption.begin(), contents.caption.end());
  // Zeros fill the caption up to its fixed width: a caption of 5 bytes gets 123 of them, one of
  // 128 gets none.
  out.resize(out.size() + (kCaptionBytes - contents.caption.size()), 0);
  AppendScrambled(out, contents.image);
  AppendScrambled(out, settings);
  AppendMaskedLength(out, contents.image.size());
  AppendMaskedLength(out, settings.size());
  // The checksum is computed before push_back grows the vector, so it covers the executable and
  // all package bytes so far, but not itself.
  out.push_back(PackageChecksum(out));
  out.resize(out.size() + (kChecksumTailBytes - 1), 0);
  return out;
}

}  // namespace tovikdfu
