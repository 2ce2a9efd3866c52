#include "package/signature_check.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "package/image_hash.h"
#include "package/image_tlv.h"

namespace tovikdfu {
namespace {

bool IsSignature(const ImageTlv& entry) {
  return SignatureKindOf(entry) != SignatureKind::kNone;
}

// MCUboot reads an ECDSA entry's DER SEQUENCE and nothing behind it (older signing tools padded
// the entry to a fixed length), so only the SEQUENCE is checked.
std::span<const std::uint8_t> SignatureBytes(const ImageTlv& signature) {
  const std::span<const std::uint8_t> value = signature.value;
  if (signature.type == kEcdsaTlv && value.size() >= 2 && value[0] == 0x30 && value[1] < 0x80 &&
      std::size_t{value[1]} + 2 <= value.size()) {
    return value.first(std::size_t{value[1]} + 2);
  }
  return value;
}

// The hash of the build's kind over header, body and protected TLV area.
std::vector<std::uint8_t> DigestOfCovered(std::span<const std::uint8_t> image,
                                          const ImageAuthenticity& found, HashAlgorithm hash) {
  PieceDigest digest(hash);
  digest.Add(image.first(found.coveredBytes));
  return digest.Finish();
}

// kHashMismatch for the first hash entry of the build's kind that is not `digest`, kNoHash when
// the image has none of that kind.
SignatureVerdict CompareHashes(const ImageAuthenticity& found,
                               const std::vector<std::uint8_t>& digest, SignatureVerdict verdict) {
  std::size_t number = 0;
  for (std::size_t i = 0; i < found.tlvs.size(); ++i) {
    if (HashAlgorithmOfTlv(found.tlvs[i].type) != verdict.build.hash) continue;
    ++number;
    if (digest.empty() || found.tlvs[i].value != digest) {
      verdict.refusal = SignatureRefusal::kHashMismatch;
      verdict.entry = i;
      verdict.hashEntryNumber = number;
      return verdict;
    }
  }
  if (number == 0) verdict.refusal = SignatureRefusal::kNoHash;
  return verdict;
}

// Whether a key-hash or public-key entry names `key`; a public-key entry holds the key itself.
bool NamesKey(const ImageTlv& keyEntry, const SignatureKey& key, HashAlgorithm hash) {
  return keyEntry.type == kPublicKeyTlv ? keyEntry.value == key.BuiltInKey()
                                        : KeyHashNames(keyEntry.value, key, hash);
}

// The bootloader's walk over key entries and signatures (image_validate.c): the last key entry
// in front of a signature tells whether it is this key's, a signature that is not is passed
// over, and each one checked overwrites the outcome of the one before. `message` is what a
// signature of the build signs.
SignatureVerdict WalkKeysAndSignatures(const ImageAuthenticity& found, const SignatureKey& key,
                                       std::span<const std::uint8_t> message,
                                       SignatureVerdict verdict) {
  const BootloaderBuild& build = verdict.build;
  std::optional<std::size_t> keyEntry;  // the last one since the last signature
  std::optional<std::size_t> otherKeyEntry;
  bool lastVerified = false;
  const auto refuse = [&](SignatureRefusal refusal, std::size_t entry) {
    verdict.refusal = refusal;
    verdict.entry = entry;
    return verdict;
  };
  for (std::size_t i = 0; i < found.tlvs.size(); ++i) {
    const ImageTlv& entry = found.tlvs[i];
    if (entry.type == kKeyHashTlv || entry.type == kPublicKeyTlv) {
      if (entry.type == kKeyHashTlv && !KeyHashFits(entry.value.size(), build.hash)) {
        return refuse(SignatureRefusal::kDamagedEntry, i);
      }
      keyEntry = i;
    } else if (entry.type == build.signatureTlv) {
      const std::optional<std::size_t> naming = std::exchange(keyEntry, std::nullopt);
      if (!naming) continue;
      if (!NamesKey(found.tlvs[*naming], key, build.hash)) {
        otherKeyEntry = naming;
        continue;
      }
      if (!SignatureLengthFits(key.Kind(), entry.value.size())) {
        return refuse(SignatureRefusal::kDamagedEntry, i);
      }
      if (!key.Unsupported().empty()) return refuse(SignatureRefusal::kUnsupported, i);
      lastVerified = key.Verifies(message, build.hash, SignatureBytes(entry)) == 1;
      ++verdict.checkedSignatures;
      verdict.entry = i;
    }
  }
  if (verdict.checkedSignatures > 0) {
    verdict.refusal = lastVerified ? SignatureRefusal::kNone : SignatureRefusal::kBadSignature;
    return verdict;
  }
  if (otherKeyEntry) return refuse(SignatureRefusal::kOtherKey, *otherKeyEntry);
  verdict.refusal = SignatureRefusal::kUnnamedSignature;
  return verdict;
}

}  // namespace

SignatureVerdict CheckImageSignature(std::span<const std::uint8_t> image, const SignatureKey& key) {
  SignatureVerdict verdict;
  const ImageAuthenticity found = ReadImageAuthenticity(image);
  const auto refuse = [&](SignatureRefusal refusal) {
    verdict.refusal = refusal;
    return verdict;
  };
  if (ImageIsEncrypted(found.flags)) return refuse(SignatureRefusal::kEncrypted);
  if (found.tlvFault != TlvAreasFault::kNone) return refuse(SignatureRefusal::kNoTlvArea);
  if (key.Kind() == SignatureKind::kNone) return refuse(SignatureRefusal::kKeyKind);
  if (std::none_of(found.tlvs.begin(), found.tlvs.end(), IsSignature)) {
    return refuse(SignatureRefusal::kNoSignature);
  }
  verdict.build = BootloaderBuildFor(key.Kind(), found);
  if (std::none_of(found.tlvs.begin(), found.tlvs.end(), [&](const ImageTlv& entry) {
        return entry.type == verdict.build.signatureTlv;
      })) {
    return refuse(SignatureRefusal::kKeyKind);
  }
  if (verdict.build.pure) {
    return WalkKeysAndSignatures(found, key, image.first(found.coveredBytes), verdict);
  }
  const std::vector<std::uint8_t> digest = DigestOfCovered(image, found, verdict.build.hash);
  verdict = CompareHashes(found, digest, verdict);
  if (verdict.refusal != SignatureRefusal::kNone) return verdict;
  return WalkKeysAndSignatures(found, key, digest, verdict);
}

}  // namespace tovikdfu
