// Fuzzes the package reader and the image check with arbitrary files.
//
// The checksum byte is set right before parsing, so that the fuzzer spends its time in the
// trailer, the settings and the image check instead of on a one-in-256 guess.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "package/package_layout.h"
#include "package/package_reader.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tovikdfu;
  std::vector<std::uint8_t> file(data, data + size);
  if (file.size() > kChecksumTailBytes) {
    const std::size_t covered = file.size() - kChecksumTailBytes;
    file[covered] = PackageChecksum(std::span(file).first(covered));
  }
  Package package;
  if (ParsePackage(file, package)) {
    Require(package.refusal == PackageRefusal::kNone);
    Require(package.settings.deviceBufferSize != 0);
    Require(package.image.codeSize == static_cast<std::int32_t>(package.image.data.size()));
    Require(package.image.codeCrc32 == ImageCrc32(package.image.data));
  } else {
    Require(package.refusal != PackageRefusal::kNone);
    Require(package.image.data.empty());
  }

  const std::vector<std::uint8_t> image(data, data + size);
  FirmwareImage firmware;
  PackageRefusal refusal{};
  if (CheckImage(image, firmware, refusal)) {
    Require(firmware.data == image);
  } else {
    Require(refusal != PackageRefusal::kNone && firmware.data.empty());
  }
  return 0;
}
