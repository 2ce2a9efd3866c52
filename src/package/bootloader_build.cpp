/*
 * Models which signature and key-hash entries a bootloader holding a given kind of key accepts.
 * BootloaderBuildFor picks the entry type and hash, the length checks test entry sizes, and
 * KeyHashNames compares an entry with the digest of a key under the hash it is given.
 */
#include "package/bootloader_build.h"

#include <algorithm>

#include "package/image_hash.h"
#include "package/image_tlv.h"
#include "package/signature_key.h"

namespace tovikdfu {
namespace {

bool Carries(const ImageAuthenticity& image, std::uint16_t type) {
  return std::any_of(image.tlvs.begin(), image.tlvs.end(),
                     [type](const ImageTlv& entry) { return entry.type == type; });
}

// A pure bootloader looks at the first such entry only, and takes it when it is one byte of 1.
bool CarriesPureMarker(const ImageAuthenticity& image) {
  const auto marker = std::find_if(image.tlvs.begin(), image.tlvs.end(), [](const ImageTlv& entry) {
    return entry.type == kPureSignatureTlv;
  });
  // The end check must come first, since an image without the entry leaves nothing to dereference.
  return marker != image.tlvs.end() && marker->value == std::vector<std::uint8_t>{1};
}

}  // namespace

BootloaderBuild BootloaderBuildFor(SignatureKind kind, const ImageAuthenticity& image) {
  switch (kind) {
    case SignatureKind::kRsa2048Pss:
      return {kRsa2048PssTlv, HashAlgorithm::kSha256};
    case SignatureKind::kRsa3072Pss:
      return {kRsa3072PssTlv, HashAlgorithm::kSha256};
    case SignatureKind::kEcdsaP256:
      return {kEcdsaTlv, HashAlgorithm::kSha256};
    case SignatureKind::kEcdsaP384:
      return {kEcdsaTlv, HashAlgorithm::kSha384};
    case SignatureKind::kEd25519: {
      // SHA-512 is taken only when its entry stands without a SHA-256 one; with both or neither
      // the result is SHA-256.
      const bool sha512 = !Carries(image, kSha256Tlv) && Carries(image, kSha512Tlv);
      return {kEd25519Tlv, sha512 ? HashAlgorithm::kSha512 : HashAlgorithm::kSha256,
              CarriesPureMarker(image)};
    }
    case SignatureKind::kEcdsaP224:
    case SignatureKind::kNone:
      break;
  }
  // An unsupported kind gets entry type 0, no hash and no pure flag.
  return {};
}

bool SignatureLengthFits(SignatureKind kind, std::size_t length) {
  switch (kind) {
    case SignatureKind::kRsa2048Pss:
      return length == 256;
    case SignatureKind::kRsa3072Pss:
      return length == 384;
    case SignatureKind::kEcdsaP256:
    case SignatureKind::kEcdsaP384:
      // DER lengths vary with the integers' values, so this is an upper bound rather than an exact
      // size.
      return length <= 128;
    case SignatureKind::kEd25519:
      return length == 64;
    case SignatureKind::kEcdsaP224:
    case SignatureKind::kNone:
      break;
  }
  return false;
}

bool KeyHashFits(std::size_t length, HashAlgorithm hash) {
  return length <= DigestLength(hash);
}

bool KeyHashNames(std::span<const std::uint8_t> keyHash, const SignatureKey& key,
                  HashAlgorithm hash) {
  PieceDigest digest(hash);
  digest.Add(key.BuiltInKey());
  const std::vector<std::uint8_t> own = digest.Finish();
  // The size test guards std::equal, which reads as many bytes of own as keyHash holds: a 4-byte
  // entry is compared with the first 4 digest bytes. An empty digest matches nothing.
  return !own.empty() && keyHash.size() <= own.size() &&
         std::equal(keyHash.begin(), keyHash.end(), own.begin());
}

}  // namespace tovikdfu
