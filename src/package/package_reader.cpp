#include "package/package_reader.h"

#include <algorithm>
#include <vector>

#include "package/little_endian.h"
#include "package/mapped_file.h"
#include "package/own_executable.h"
#include "package/package_layout.h"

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

std::uint8_t ByteSum(std::span<const std::uint8_t> bytes) {
  return static_cast<std::uint8_t>(~PackageChecksum(bytes));
}

// ParseTrailer, and when `byteSum` is given, the 8-bit sum of every byte of `buffer` in it: the
// image's bytes are summed in the same pass that unscrambles, hashes and CRC-sums them.
int TakeApart(std::span<const std::uint8_t> buffer, Package& package, std::uint8_t* byteSum) {
  package.refusal = PackageRefusal::kNone;
  const auto refuse = [&](PackageRefusal refusal) {
    if (byteSum != nullptr) *byteSum = ByteSum(buffer);
    return Refuse(package, refusal);
  };
  const std::size_t length = buffer.size();
  if (length <= kLengthFieldBytes) return refuse(PackageRefusal::kFileTooShort);

  const std::size_t lengthsAt = length - kLengthFieldBytes;
  const std::uint32_t imageLength = ReadLe32(buffer.subspan(lengthsAt).first<4>()) ^ lengthMask;
  const std::uint32_t settingsLength =
      ReadLe32(buffer.subspan(lengthsAt + 4).first<4>()) ^ lengthMask;
  // 64-bit sum: lengths that wrap around 32 bits must not slip through. At least one byte of
  // executable stays in front of the caption.
  if (std::uint64_t{settingsLength} + imageLength + kCaptionBytes >= lengthsAt) {
    return refuse(PackageRefusal::kTrailerLengths);
  }
  if (settingsLength < kSettingsFixedBytes) return refuse(PackageRefusal::kSettingsTooShort);

  const std::size_t settingsAt = lengthsAt - settingsLength;
  const auto scrambledSettings = buffer.subspan(settingsAt, settingsLength);
  std::vector<std::uint8_t> settings(scrambledSettings.begin(), scrambledSettings.end());
  UnscrambleBlock(settings.data(), static_cast<std::int64_t>(settings.size()));
  package.settings = DecodeSettings(settings);
  if (package.settings.deviceBufferSize == 0) return refuse(PackageRefusal::kBufferSizeZero);

  if (imageLength == 0) return refuse(PackageRefusal::kEmptyImage);
  const std::size_t imageAt = settingsAt - imageLength;
  PackageRefusal refusal = PackageRefusal::kNone;
  std::uint8_t imageSum = 0;
  const int accepted = CheckScrambledImage(buffer.subspan(imageAt, imageLength), package.image,
                                           refusal, imageSum);
  if (byteSum != nullptr) {
    *byteSum = static_cast<std::uint8_t>(ByteSum(buffer.first(imageAt)) + imageSum +
                                         ByteSum(buffer.subspan(settingsAt)));
  }
  if (!accepted) return Refuse(package, refusal);

  const auto caption = buffer.subspan(imageAt - kCaptionBytes, kCaptionBytes);
  package.caption.assign(caption.begin(),
                         std::find(caption.begin(), caption.end(), std::uint8_t{0}));
  return 1;
}

}  // namespace

int UnscrambleBlock(std::uint8_t* bytes, std::int64_t length) {
  if (bytes == nullptr || length <= 0) return 0;
  const std::span<std::uint8_t> block(bytes, static_cast<std::size_t>(length));
  ScrambleInto(block, block);
  return 1;
}

int ParseTrailer(std::span<const std::uint8_t> buffer, Package& package) {
  return TakeApart(buffer, package, nullptr);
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
  // The package is taken apart before its checksum is known; the result counts only when the
  // checksum matches, so a changed file still reads as one.
  Package candidate = package;
  std::uint8_t sum = 0;
  const int accepted = TakeApart(covered, candidate, &sum);
  if (static_cast<std::uint8_t>(~sum) != file[covered.size()]) {
    return Refuse(package, PackageRefusal::kChecksum);
  }
  package = std::move(candidate);
  return accepted;
}

FileReadResult MapFile(const std::filesystem::path& file, MappedFile& mapped,
                       std::error_code& error) {
  return mapped.Open(file, error);
}

int LoadPackageMapped(const std::filesystem::path& file, Package& package, FileMapper map) {
  MappedFile mapped;
  std::error_code error;
  if (map(file, mapped, error) != FileReadResult::kOk) return LoadPackageFile(file, package);
  return ParsePackage(mapped.bytes(), package);
}

// Mapped: nobody can rewrite the running executable, and mapping spares a copy at start-up.
int LoadPackage(Package& package) { return LoadPackageMapped(OwnExecutablePath(), package); }

}  // namespace tovikdfu
