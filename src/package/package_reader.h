#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

#include "package/firmware_image.h"
#include "package/mapped_file.h"
#include "package/package_refusal.h"
#include "package/package_settings.h"

namespace tovikdfu {

// What a tool learns from the package appended to its executable.
struct Package {
  PackageSettings settings;  // stays as read even when the image is refused afterwards
  std::string caption;       // the caption's bytes up to the first zero; empty for none
  FirmwareImage image;
  PackageRefusal refusal = PackageRefusal::kNone;
};

// Loads the package of the running program's own executable. 1 when accepted, 0 otherwise,
// with the reason in package.refusal.
int LoadPackage(Package& package);

// The same for any file, such as a packed tool that is not running. The file is read, so that
// another program rewriting it meanwhile makes a refusal, not a crash.
int LoadPackageFile(const std::filesystem::path& file, Package& package);

// How a file is mapped: MapFile, or in a test one that fails as a file system without mappings
// makes it fail.
using FileMapper = FileReadResult (*)(const std::filesystem::path& file, MappedFile& mapped,
                                      std::error_code& error);
FileReadResult MapFile(const std::filesystem::path& file, MappedFile& mapped,
                       std::error_code& error);

// The same with the file mapped instead of read, as LoadPackage does it: a copy fewer, but only
// for a file that nobody rewrites meanwhile (a mapped file that shrinks kills the reader with
// SIGBUS). For the running executable, and for measuring LoadPackage on another file. Where the
// file cannot be mapped (some network shares and removable drives, or a share that wine cannot
// map) it is read instead, and only a file that cannot be read either is refused.
int LoadPackageMapped(const std::filesystem::path& file, Package& package,
                      FileMapper map = MapFile);

// The same for the bytes of a whole file: checksum byte, then ParseTrailer.
int ParsePackage(std::span<const std::uint8_t> file, Package& package);

// Takes the package apart from the bytes of a file without its last four bytes: lengths,
// settings, image and caption. 1 when accepted, 0 otherwise (reason in package.refusal).
int ParseTrailer(std::span<const std::uint8_t> buffer, Package& package);

// XORs `length` bytes with byteMask in place and gives 1; gives 0 and touches nothing when
// `bytes` is null or `length` is not positive.
int UnscrambleBlock(std::uint8_t* bytes, std::int64_t length);

}  // namespace tovikdfu
