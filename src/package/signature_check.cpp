#include "package/signature_check.h"

#include <algorithm>

#include "package/hex_text.h"

namespace tovikdfu {
namespace {

HashAlgorithm DigestOfLength(std::size_t length) {
  switch (length) {
    case 32:
      return HashAlgorithm::kSha256;
    case 48:
      return HashAlgorithm::kSha384;
    case 64:
      return HashAlgorithm::kSha512;
  }
  return HashAlgorithm::kNone;
}

// Images in the field hash either encoding of the key, so either one names it.
bool KeyHashNamesKey(const std::vector<std::uint8_t>& keyHash, const SignatureKey& key) {
  const HashAlgorithm algorithm = DigestOfLength(keyHash.size());
  const auto matches = [&](const std::vector<std::uint8_t>& encoding) {
    PieceDigest digest(algorithm);
    digest.Add(encoding);
    return digest.Matches(keyHash) == 1;
  };
  return algorithm != HashAlgorithm::kNone &&
         (matches(key.SubjectPublicKeyInfo()) || matches(key.BareKey()));
}

// An ECDSA entry may be padded behind its DER SEQUENCE (older signing tools wrote a fixed
// length); the bootloader reads the SEQUENCE, so only it is checked.
std::span<const std::uint8_t> SignatureBytes(const ImageSignature& signature) {
  const auto& value = signature.value;
  const bool ecdsa =
      signature.kind == SignatureKind::kEcdsaP256 || signature.kind == SignatureKind::kEcdsaP384;
  if (ecdsa && value.size() >= 2 && value[0] == 0x30 && value[1] < 0x80 &&
      std::size_t{value[1]} + 2 < value.size() &&
      std::all_of(value.begin() + value[1] + 2, value.end(),
                  [](std::uint8_t b) { return b == 0; })) {
    return std::span(value).first(std::size_t{value[1]} + 2);
  }
  return value;
}

std::string KindsIn(const ImageAuthenticity& image) {
  std::string kinds;
  for (const ImageSignature& signature : image.signatures) {
    const std::string_view name = SignatureKindName(signature.kind);
    if (kinds.find(name) != std::string::npos) continue;
    if (!kinds.empty()) kinds += " and ";
    kinds += name;
  }
  return kinds;
}

}  // namespace

SignatureRefusal CheckImageSignature(std::span<const std::uint8_t> image, const SignatureKey& key) {
  const ImageAuthenticity found = ReadImageAuthenticity(image);
  if (ImageIsEncrypted(found.flags)) return SignatureRefusal::kEncrypted;
  if (found.signatures.empty()) return SignatureRefusal::kNoSignature;
  const bool keyKindSigned =
      key.Kind() != SignatureKind::kNone &&
      std::any_of(found.signatures.begin(), found.signatures.end(),
                  [&](const ImageSignature& s) { return s.kind == key.Kind(); });
  if (!keyKindSigned) return SignatureRefusal::kKeyKind;
  if (!found.keyHashes.empty() &&
      std::none_of(found.keyHashes.begin(), found.keyHashes.end(),
                   [&](const std::vector<std::uint8_t>& h) { return KeyHashNamesKey(h, key); })) {
    return SignatureRefusal::kKeyHash;
  }
  if (!key.Unsupported().empty()) return SignatureRefusal::kUnsupported;
  for (const ImageSignature& signature : found.signatures) {
    if (signature.kind == key.Kind() &&
        key.Verifies(found.hashValue, found.hash, SignatureBytes(signature)) == 1) {
      return SignatureRefusal::kNone;
    }
  }
  return SignatureRefusal::kBadSignature;
}

std::string ExplainSignatureRefusal(SignatureRefusal refusal, std::span<const std::uint8_t> image,
                                    const SignatureKey& key) {
  const ImageAuthenticity found = ReadImageAuthenticity(image);
  const std::string keyKind = key.Description() + " key";
  switch (refusal) {
    case SignatureRefusal::kNone:
      return "the signature verifies with the " + keyKind;
    case SignatureRefusal::kEncrypted:
      return "the image is encrypted: its hash and signature cover the plaintext, so they cannot "
             "be checked without the decryption key";
    case SignatureRefusal::kNoSignature:
      return "the image carries no signature, only its hash, so it was not signed with the " +
             keyKind;
    case SignatureRefusal::kKeyKind:
      return "the image is signed with " + KindsIn(found) + ", which the " + keyKind +
             " cannot check: a key of another kind";
    case SignatureRefusal::kKeyHash:
      return "the image was signed for another key: its key hash " +
             HexBytes(found.keyHashes.front()) + " does not match the " + keyKind;
    case SignatureRefusal::kBadSignature:
      return "the image's " + std::string(SignatureKindName(key.Kind())) +
             " signature does not verify with the " + keyKind +
             ": it was signed with another key, or the image or its signature was changed after "
             "signing";
    case SignatureRefusal::kUnsupported:
      return key.Unsupported();
  }
  return "unknown reason";
}

}  // namespace tovikdfu
