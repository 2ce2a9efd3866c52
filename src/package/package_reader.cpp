#include "package/package_reader.h"

#include <algorithm>
#include <future>
#include <vector>

#include "package/little_endian.h"
#include "package/mapped_file.h"
#include "package/own_executable.h"
#include "package/package_layout.h"
#include "package/parallel_threshold.h"

namespace tovikdfu {
namespace {

int Refuse(Package& package, PackageRefusal refusal) {
  package.refusal = refusal;
  return 0;
}

PackageRefusal RefusalFor(FileReadResult read) {
  return read == FileReadResult::kCannotOpen ? PackageRefusal::kCannotOpen
                                             : PackageRefusal::kCannotRead;
}

// The unscrambled copy of an image; a large one is copied by two threads, half each.
std::vector<std::uint8_t> UnscrambledCopy(std::span<const std::uint8_t> scrambled) {
  std::vector<std::uint8_t> image(scrambled.size());
  const std::size_t half = scrambled.size() >= kParallelWorkBytes ? scrambled.size() / 2 : 0;
  auto secondHalf = std::async(half ? std::launch::async : std::launch::deferred, [&] {
    ScrambleInto(scrambled.subspan(half), std::span(image).subspan(half));
  });
  ScrambleInto(scrambled.first(half), image);
  secondHalf.get();
  return image;
}

}  // namespace

int UnscrambleBlock(std::uint8_t* bytes, std::int64_t length) {
  if (bytes == nullptr || length <= 0) return 0;
  const std::span<std::uint8_t> block(bytes, static_cast<std::size_t>(length));
  ScrambleInto(block, block);
  return 1;
}

int ParseTrailer(std::span<const std::uint8_t> buffer, Package& package) {
  package.refusal = PackageRefusal::kNone;
  const std::size_t length = buffer.size();
  if (length <= kLengthFieldBytes) return Refuse(package, PackageRefusal::kFileTooShort);

  const std::size_t lengthsAt = length - kLengthFieldBytes;
  const std::uint32_t imageLength = ReadLe32(buffer.subspan(lengthsAt).first<4>()) ^ lengthMask;
  const std::uint32_t settingsLength =
      ReadLe32(buffer.subspan(lengthsAt + 4).first<4>()) ^ lengthMask;
  // 64-bit sum: lengths that wrap around 32 bits must not slip through. At least one byte of
  // executable stays in front of the caption.
  if (std::uint64_t{settingsLength} + imageLength + kCaptionBytes >= lengthsAt) {
    return Refuse(package, PackageRefusal::kTrailerLengths);
  }
  if (settingsLength < kSettingsFixedBytes) {
    return Refuse(package, PackageRefusal::kSettingsTooShort);
  }

  const std::size_t settingsAt = lengthsAt - settingsLength;
  std::vector<std::uint8_t> settings(settingsLength);
  ScrambleInto(buffer.subspan(settingsAt, settingsLength), settings);
  package.settings = DecodeSettings(settings);
  if (package.settings.deviceBufferSize == 0) {
    return Refuse(package, PackageRefusal::kBufferSizeZero);
  }

  if (imageLength == 0) return Refuse(package, PackageRefusal::kEmptyImage);
  const std::size_t imageAt = settingsAt - imageLength;
  PackageRefusal refusal = PackageRefusal::kNone;
  if (!CheckImage(UnscrambledCopy(buffer.subspan(imageAt, imageLength)), package.image, refusal)) {
    return Refuse(package, refusal);
  }

  const auto caption = buffer.subspan(imageAt - kCaptionBytes, kCaptionBytes);
  package.caption.assign(caption.begin(),
                         std::find(caption.begin(), caption.end(), std::uint8_t{0}));
  return 1;
}

int LoadPackageFile(const std::filesystem::path& file, Package& package) {
  // Read, not mapped: another program may rewrite this file while it is taken apart.
  std::vector<std::uint8_t> bytes;
  std::error_code error;
  const FileReadResult read = ReadWholeFile(file, bytes, error);
  if (read != FileReadResult::kOk) return Refuse(package, RefusalFor(read));
  return ParsePackage(bytes, package);
}

int ParsePackage(std::span<const std::uint8_t> file, Package& package) {
  if (file.size() <= kChecksumTailBytes) return Refuse(package, PackageRefusal::kFileTooShort);
  const auto covered = file.first(file.size() - kChecksumTailBytes);
  // A large file's checksum is summed on a second thread while the package is taken apart; the
  // result counts only when the checksum matches, so a changed file still reads as one.
  auto checksumMatches = std::async(
      covered.size() >= kParallelWorkBytes ? std::launch::async : std::launch::deferred,
      [&] { return PackageChecksum(covered) == file[covered.size()]; });
  Package candidate = package;
  const int accepted = ParseTrailer(covered, candidate);
  if (!checksumMatches.get()) return Refuse(package, PackageRefusal::kChecksum);
  package = std::move(candidate);
  return accepted;
}

int LoadPackageMapped(const std::filesystem::path& file, Package& package) {
  MappedFile mapped;
  std::error_code error;
  const FileReadResult read = mapped.Open(file, error);
  if (read != FileReadResult::kOk) return Refuse(package, RefusalFor(read));
  return ParsePackage(mapped.bytes(), package);
}

// Mapped: nobody can rewrite the running executable, and mapping spares a copy at start-up.
int LoadPackage(Package& package) { return LoadPackageMapped(OwnExecutablePath(), package); }

}  // namespace tovikdfu
