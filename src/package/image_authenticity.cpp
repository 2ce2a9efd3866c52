#include "package/image_authenticity.h"

#include <array>

#include "package/hex_text.h"
#include "package/image_hash.h"
#include "package/image_tlv.h"

namespace tovikdfu {
namespace {

constexpr std::uint16_t kKeyHashTlv = 0x01;
constexpr std::uint32_t kEncryptedFlags = 0x04 | 0x08;

struct FlagName {
  std::uint32_t bit;
  const char* name;
};
constexpr std::array<FlagName, 6> kFlagNames{{
    {0x01, "position-independent"},
    {0x04, "encrypted (AES-128)"},
    {0x08, "encrypted (AES-256)"},
    {0x10, "non-bootable"},
    {0x20, "RAM-load"},
    {0x100, "ROM-fixed"},
}};

// One ECDSA type serves both curves; the curve goes with the hash the image carries.
SignatureKind KindOf(std::uint16_t type, HashAlgorithm hash) {
  switch (type) {
    case 0x20:
      return SignatureKind::kRsa2048Pss;
    case 0x22:
      return hash == HashAlgorithm::kSha384 ? SignatureKind::kEcdsaP384 : SignatureKind::kEcdsaP256;
    case 0x23:
      return SignatureKind::kRsa3072Pss;
    case 0x24:
      return SignatureKind::kEd25519;
  }
  return SignatureKind::kNone;
}

}  // namespace

std::string_view SignatureKindName(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::kRsa2048Pss:
      return "RSA-2048 PSS";
    case SignatureKind::kRsa3072Pss:
      return "RSA-3072 PSS";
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
  if (image.size() < kImageHeaderBytes) return found;
  const ImageHeader header = ParseImageHeader(image.first<kImageHeaderBytes>());
  found.flags = header.flags;
  found.protectedTlvs = header.protectedTlvSize != 0;

  ImageHashEntry entry;
  if (FindImageHash(image, header, entry) != PackageRefusal::kNone) return found;
  found.hash = entry.algorithm;
  const auto value = image.subspan(entry.valueOffset, entry.valueLength);
  found.hashValue.assign(value.begin(), value.end());

  // FindImageHash has walked the same areas, so they parse.
  const auto area = LocateTlvArea(image, entry.coveredBytes, kTlvMagic);
  if (!area) return found;
  ForEachTlvEntry(image, *area, [&](std::uint16_t type, std::size_t at, std::size_t length) {
    const auto bytes = image.subspan(at, length);
    if (type == kKeyHashTlv) {
      found.keyHashes.emplace_back(bytes.begin(), bytes.end());
    } else if (const SignatureKind kind = KindOf(type, entry.algorithm);
               kind != SignatureKind::kNone) {
      found.signatures.push_back({kind, {bytes.begin(), bytes.end()}});
    }
  });
  return found;
}

std::vector<std::string> ImageFlagNames(std::uint32_t flags) {
  std::vector<std::string> names;
  for (const FlagName& flag : kFlagNames) {
    if (flags & flag.bit) names.emplace_back(flag.name);
    flags &= ~flag.bit;
  }
  for (std::uint32_t bit = 1; bit != 0; bit <<= 1) {
    if (flags & bit) names.push_back(Hex(bit, 1));
  }
  return names;
}

bool ImageIsEncrypted(std::uint32_t flags) {
  return (flags & kEncryptedFlags) != 0;
}

}  // namespace tovikdfu
