/*
 * Builds signed test images in two passes. The recipe is first built without a signature so that
 * its hash can be found in the result, then built again with a key hash and a signature over that
 * hash appended. Exporting keys and signing are left to the other TestKeyPair methods, on which
 * the ones here rest.
 */
#include "support/image_signer.h"

#include <fstream>
#include <stdexcept>

#include "package/image_hash.h"
#include "package/image_header.h"

namespace tovikdfu::testing {

std::vector<std::uint8_t> TestKeyPair::BuiltInKey() const {
  const bool rsa = kind_ == SignatureKind::kRsa2048Pss || kind_ == SignatureKind::kRsa3072Pss;
  return rsa ? BareKey() : SubjectPublicKeyInfo();
}

void TestKeyPair::WritePublicPem(const std::filesystem::path& file) const {
  std::ofstream(file, std::ios::binary) << PublicPem();
}

// P-256 and P-384 share 0x22, so the type alone does not tell the curve.
std::uint16_t SignatureTlvTypeOf(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::kRsa2048Pss:
      return 0x20;
    case SignatureKind::kEcdsaP256:
    case SignatureKind::kEcdsaP384:
      return 0x22;
    case SignatureKind::kRsa3072Pss:
      return 0x23;
    case SignatureKind::kEd25519:
      return 0x24;
    case SignatureKind::kEcdsaP224:
    case SignatureKind::kNone:
      break;
  }
  throw std::invalid_argument("no key pair of this kind signs images");
}

std::vector<std::uint8_t> DigestOf(std::span<const std::uint8_t> bytes, HashAlgorithm algorithm) {
  PieceDigest digest(algorithm);
  digest.Add(bytes);
  std::vector<std::uint8_t> value = digest.Finish();
  // PieceDigest reports failure as an empty value, which must not end up in an image as a hash.
  if (value.empty()) throw std::runtime_error("digest failed");
  return value;
}

TlvEntry KeyHashOf(const TestKeyPair& key, HashAlgorithm algorithm) {
  return {0x01, DigestOf(key.BuiltInKey(), algorithm)};
}

std::vector<std::uint8_t> BuildSignedImage(ImageRecipe recipe, const TestKeyPair& signer,
                                           const TestKeyPair* named) {
  const std::vector<std::uint8_t> unsigned_ = BuildImage(recipe);
  ImageHashEntries entries;
  const ImageHeader header = ParseImageHeader(std::span(unsigned_).first<kImageHeaderBytes>());
  if (FindImageHashes(unsigned_, header, entries) != PackageRefusal::kNone) {
    throw std::invalid_argument("an image to sign needs a hash entry");
  }
  // Key hash and signature are behind what the hash covers, so adding them leaves it as it is.
  recipe.tlvs.push_back(KeyHashOf(named != nullptr ? *named : signer, entries.algorithm));
  // The message is the stored hash value, 32 bytes for SHA-256, not the image. The signature goes
  // behind the key hash because MCUboot picks the key from that entry before it verifies.
  recipe.tlvs.push_back(signer.Sign(
      std::span(unsigned_).subspan(entries.valueOffsets.front(), DigestLength(entries.algorithm))));
  return BuildImage(recipe);
}

}  // namespace tovikdfu::testing
