/*
 * Reads what an image states about its signing and its flags, without checking a hash or
 * signature. ReadImageAuthenticity parses the header, finds where the body ends and copies out the
 * TLV entries behind it; SignatureKindOf then classifies one such entry by its type and, where two
 * curves share a type, by its length. The flag functions need only the header's flag word.
 */
#include "package/image_authenticity.h"

#include <array>

#include "package/hex_text.h"

namespace tovikdfu {
namespace {

// Either bit alone marks the image as encrypted, and CheckHeader refuses such an image before
// anything is hashed.
constexpr std::uint32_t kEncryptedFlags = 0x04 | 0x08;

struct FlagName {
  std::uint32_t bit;
  const char* name;
};
constexpr std::array<FlagName, 9> kFlagNames{{
    {0x01, "position-independent"},
    {0x04, "encrypted (AES-128)"},
    {0x08, "encrypted (AES-256)"},
    {0x10, "non-bootable"},
    {0x20, "RAM-load"},
    {0x100, "ROM-fixed"},
    {0x200, "compressed (LZMA1)"},
    {0x400, "compressed (LZMA2)"},
    {0x800, "compressed (ARM Thumb filter)"},
}};

// The length of a DER ECDSA signature: its SEQUENCE's when it starts with one (an entry may be
// padded behind it), else the entry's.
std::size_t EcdsaSignatureLength(const std::vector<std::uint8_t>& value) {
  // Only DER's short length form is read: below 0x80 the second byte is the content length, so
  // 0x30 0x46 gives 70 + 2 = 72. Anything else counts the whole entry, padding included.
  if (value.size() >= 2 && value[0] == 0x30 && value[1] < 0x80) return std::size_t{value[1]} + 2;
  return value.size();
}

}  // namespace

std::string_view SignatureKindName(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::kRsa2048Pss:
      return "RSA-2048 PSS";
    case SignatureKind::kRsa3072Pss:
      return "RSA-3072 PSS";
    case SignatureKind::kEcdsaP224:
      return "ECDSA P-224";
    case SignatureKind::kEcdsaP256:
      return "ECDSA P-256";
    case SignatureKind::kEcdsaP384:
      return "ECDSA P-384";
    case SignatureKind::kEd25519:
      return "Ed25519";
    case SignatureKind::kNone:
      break;
  }
  return "none";
}

ImageAuthenticity ReadImageAuthenticity(std::span<const std::uint8_t> image) {
  ImageAuthenticity found;
  if (image.size() < kImageHeaderBytes) {
    found.tlvFault = TlvAreasFault::kCutShort;
    return found;
  }
  const ImageHeader header = ParseImageHeader(image.first<kImageHeaderBytes>());
  found.flags = header.flags;
  found.protectedTlvs = header.protectedTlvSize != 0;
  const std::size_t bodyEnd = std::size_t{header.headerSize} + header.imageSize;
  // Must come before the subspan below, which may not start past the end; a body ending exactly at
  // the end passes an empty area on.
  if (bodyEnd > image.size()) {
    found.tlvFault = TlvAreasFault::kBodyPastEnd;
    return found;
  }
  // Set before the walk, so it keeps its value even when the TLV areas turn out faulty.
  found.coveredBytes = bodyEnd + header.protectedTlvSize;
  const auto areas = image.subspan(bodyEnd);
  found.tlvFault = WalkTlvAreas(areas, header.protectedTlvSize,
                                [&](std::uint16_t type, std::size_t at, std::size_t length) {
                                  // `at` counts from the end of the body, not from the start of
                                  // the image.
                                  const auto value = areas.subspan(at, length);
                                  found.tlvs.push_back({type, {value.begin(), value.end()}});
                                });
  // Entries gathered before the fault was met are dropped, so callers never see a partial list.
  if (found.tlvFault != TlvAreasFault::kNone) found.tlvs.clear();
  return found;
}

SignatureKind SignatureKindOf(const ImageTlv& entry) {
  switch (entry.type) {
    case kRsa2048PssTlv:
      return SignatureKind::kRsa2048Pss;
    case kEcdsa224Tlv:
      return SignatureKind::kEcdsaP224;
    case kEcdsaTlv:
      // A DER P-256 signature takes at most 72 bytes. A P-384 one takes about 104: to fit in 72
      // its two integers would have to be some 240 bits shorter than the curve's, odds of about
      // 2^-240.
      return EcdsaSignatureLength(entry.value) > 72 ? SignatureKind::kEcdsaP384
                                                    : SignatureKind::kEcdsaP256;
    case kRsa3072PssTlv:
      return SignatureKind::kRsa3072Pss;
    case kEd25519Tlv:
      return SignatureKind::kEd25519;
  }
  return SignatureKind::kNone;
}

std::vector<std::string> ImageFlagNames(std::uint32_t flags) {
  std::vector<std::string> names;
  for (const FlagName& flag : kFlagNames) {
    if (flags & flag.bit) names.emplace_back(flag.name);
    // Clearing named bits leaves the loop below only the unnamed ones: 0x1010 gives
    // "non-bootable", then "0x1000".
    flags &= ~flag.bit;
  }
  // Shifting the top bit out makes `bit` zero, which ends the loop after 32 rounds.
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
    if (flags & bit) names.push_back(Hex(bit, 1));
  }
  return names;
}

bool ImageIsEncrypted(std::uint32_t flags) {
  return (flags & kEncryptedFlags) != 0;
}

}  // namespace tovikdfu
