#pragma once

#include <string_view>

namespace tovikdfu {

// Why a package or an image was refused. The window shows one box whatever the reason;
// the companion program names it so that whoever made the package knows what to change.
enum class PackageRefusal {
  kNone,
  kCannotOpen,        // the file could not be opened
  kCannotRead,        // the file could not be read whole, or it changed while it was read
  kFileTooShort,      // four bytes or fewer: no room for a checksum
  kChecksum,          // the checksum byte does not match the bytes before it
  kTrailerLengths,    // the masked lengths do not fit inside the file
  kSettingsTooShort,  // the settings block is shorter than 13 bytes
  kBufferSizeZero,    // a device buffer size of 0 can never complete a download
  kEmptyImage,        // the image length is 0
  kImageTooShort,     // fewer than 32 bytes: no room for an image header
  kImageTooLarge,     // the code size would not fit its signed 32-bit field
  kBadMagic,          // the image header does not start with the image magic
  kHeaderSize,        // the header size field is below 32
  kImageSize,         // the image size field is 0
  kTlvArea,           // the TLV areas behind the body do not parse
  kNoImageHash,       // the TLV area holds no SHA-256/384/512 entry
  kDigest,            // a hash entry of the kind checked does not match the image
  kEncrypted,         // flags 0x04 or 0x08: the hash covers the plaintext, not these bytes
};

// One sentence in English for the companion program and for test failures.
std::string_view DescribeRefusal(PackageRefusal refusal);

}  // namespace tovikdfu
