/*
 * Turns each refusal code of a package or image into a fixed English phrase through one switch.
 * The views point at string literals, so they stay valid for the whole run and a caller may keep
 * them without copying. The phrases start in lower case and have no full stop, so a caller can put
 * them behind text of its own.
 */
#include "package/package_refusal.h"

namespace tovikdfu {

std::string_view DescribeRefusal(PackageRefusal refusal) {
  // No default label, so a compiler that warns about unhandled enumerators points here when
  // PackageRefusal gains a value.
  switch (refusal) {
    case PackageRefusal::kNone:
      return "accepted";
    case PackageRefusal::kCannotOpen:
      return "the file cannot be opened";
    case PackageRefusal::kCannotRead:
      return "the file cannot be read completely, or it changed while it was read";
    case PackageRefusal::kFileTooShort:
      return "the file is too short to carry a package";
    case PackageRefusal::kChecksum:
      return "checksum mismatch: the file carries no package, or it was changed after packing";
    case PackageRefusal::kTrailerLengths:
      return "the trailer's image and settings lengths do not fit inside the file";
    case PackageRefusal::kSettingsTooShort:
      // The 13 is spelled out here and has to change together with kSettingsFixedBytes.
      return "the settings block is shorter than 13 bytes";
    case PackageRefusal::kBufferSizeZero:
      return "the device buffer size is 0, so no download could ever finish";
    case PackageRefusal::kEmptyImage:
      return "the firmware image is empty";
    case PackageRefusal::kImageTooShort:
      return "the firmware image is shorter than its 32-byte header";
    case PackageRefusal::kImageTooLarge:
      return "the firmware image is larger than 2 GiB";
    case PackageRefusal::kBadMagic:
      return "the image header does not start with the MCUboot magic 0x96F3B83D";
    case PackageRefusal::kHeaderSize:
      return "the image header size is below 32 bytes";
    case PackageRefusal::kImageSize:
      return "the image header gives an image size of 0";
    case PackageRefusal::kTlvArea:
      return "the image's TLV area is damaged or runs past the end of the image";
    case PackageRefusal::kNoImageHash:
      return "the image's TLV area holds no SHA-256, SHA-384 or SHA-512 entry";
    case PackageRefusal::kDigest:
      return "a hash entry of the image does not match its contents";
    case PackageRefusal::kEncrypted:
      return "the image is encrypted: its hash covers the plaintext, so it cannot be checked "
             "without the decryption key";
  }
  // Reached only by a value that is no enumerator, such as one cast from an integer.
  return "unknown reason";
}

}  // namespace tovikdfu
