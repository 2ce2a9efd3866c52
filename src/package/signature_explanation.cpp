/*
 * Puts the outcome of CheckImageSignature into one English sentence. The verdict carries only the
 * refusal, an entry index and some counts, so the image's TLV entries are read again and the
 * sentence is filled from them, the verdict and the key. Refusals that need more than one wording
 * go through helpers, which look at the entry's type, the TLV fault or the kind of key. The image
 * and key must be the ones the verdict was made from, or the sentence describes the wrong entry.
 */
#include <algorithm>
#include <string>
#include <vector>

#include "package/hex_text.h"
#include "package/image_hash.h"
#include "package/image_tlv.h"
#include "package/signature_check.h"

namespace tovikdfu {
namespace {

// "A", "A and B": the distinct names in `names`, in their order.
std::string Joined(const std::vector<std::string_view>& names) {
  // A linear search keeps the order of first appearance, which a set would lose.
  std::vector<std::string_view> distinct;
  for (const std::string_view name : names) {
    if (std::find(distinct.begin(), distinct.end(), name) == distinct.end()) {
      distinct.push_back(name);
    }
  }
  std::string text;
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    // The last name gets " and ", those between get a comma: three names give "A, B and C", two
    // give "A and B", one stands alone.
    text += (i == 0 ? "" : i + 1 == distinct.size() ? " and " : ", ") + std::string(distinct[i]);
  }
  return text;
}

// Names each kind of signature once, however many entries of it the image has; empty when there
// are none.
std::string SignatureKindsIn(const ImageAuthenticity& found) {
  std::vector<std::string_view> names;
  for (const ImageTlv& entry : found.tlvs) {
    if (const SignatureKind kind = SignatureKindOf(entry); kind != SignatureKind::kNone) {
      names.push_back(SignatureKindName(kind));
    }
  }
  return Joined(names);
}

// "SHA-256", "SHA-256 and SHA-512", or empty without a hash entry.
std::string HashKindsIn(const ImageAuthenticity& found) {
  std::vector<std::string_view> names;
  for (const ImageTlv& entry : found.tlvs) {
    if (const HashAlgorithm hash = HashAlgorithmOfTlv(entry.type); hash != HashAlgorithm::kNone) {
      names.push_back(HashAlgorithmTitle(hash));
    }
  }
  return Joined(names);
}

// Words the kNoTlvArea refusal by how reading the TLV areas failed. The byte positions let whoever
// made the image see whether it was cut off or its header is wrong.
std::string WithoutTlvAreas(const ImageAuthenticity& found, std::span<const std::uint8_t> image) {
  const std::string noHash = "the image carries no hash and no signature: ";
  switch (found.tlvFault) {
    case TlvAreasFault::kBodyPastEnd: {
      // first needs an image of at least kImageHeaderBytes bytes. Header size 32 and image size
      // 1000 put the end of the body at byte 1032; the sum is done in size_t so that on 64-bit
      // systems it does not wrap at 32 bits.
      const ImageHeader header = ParseImageHeader(image.first<kImageHeaderBytes>());
      return noHash + "its header puts the end of its body at byte " +
             std::to_string(std::size_t{header.headerSize} + header.imageSize) +
             ", past the end of the image at byte " + std::to_string(image.size());
    }
    case TlvAreasFault::kCutShort:
      return noHash + "it ends at byte " + std::to_string(image.size()) +
             ", before the end of its TLV area";
    case TlvAreasFault::kDamaged:
    // The check gives kNoTlvArea only for a fault other than kNone; the label is here to make the
    // switch complete.
    case TlvAreasFault::kNone:
      break;
  }
  return "the image's TLV area does not parse, so no hash or signature can be read from it";
}

// A public-key entry can be described by the key inside it, while a key hash can only be shown in
// hex beside what it was compared with.
std::string OtherKey(const ImageTlv& keyEntry, const SignatureVerdict& verdict,
                     const SignatureKey& key) {
  const std::string prefix = "the image was signed for another key: ";
  if (keyEntry.type == kPublicKeyTlv) {
    // The entry's bytes are read as a key in built-in form; when that fails, Loaded is false and
    // the sentence gives their count instead.
    const SignatureKey held(SignatureKey::BuiltIn{}, keyEntry.value);
    const std::string holds = prefix + "its public-key entry holds ";
    // Two keys of one kind share a description, and "an X key, not the X key" would tell the
    // reader nothing, hence "another".
    if (held.Loaded() && held.Description() == key.Description()) {
      return holds + "another " + key.Description() + " key";
    }
    return holds +
           (held.Loaded() ? "an " + held.Description() + " key"
                          : "no key this tool can read (" + std::to_string(keyEntry.value.size()) +
                                " bytes)") +
           ", not the " + key.Description() + " key";
  }
  // MCUboot's built-in form differs by kind: RSA keys are bare PKCS#1, the others carry the
  // SubjectPublicKeyInfo wrapper. Hashing the wrong form gives another hash for the same key, so
  // the sentence names the form.
  const bool rsa =
      key.Kind() == SignatureKind::kRsa2048Pss || key.Kind() == SignatureKind::kRsa3072Pss;
  return prefix + "its key hash " + HexBytes(keyEntry.value) + " is not the " +
         std::string(HashAlgorithmTitle(verdict.build.hash)) + " of the " + key.Description() +
         " key as a bootloader has it built in (its " +
         (rsa ? "PKCS#1 RSAPublicKey" : "SubjectPublicKeyInfo") + " DER)";
}

// The walk gives kDamagedEntry both for a key hash and for a signature, so the entry's type picks
// the sentence. What is no key hash here is a signature of the key's kind.
std::string DamagedEntry(const ImageTlv& entry, const SignatureVerdict& verdict,
                         const SignatureKey& key) {
  const std::string bytes = std::to_string(entry.value.size()) + " bytes";
  if (entry.type == kKeyHashTlv) {
    return "the image's key hash is " + bytes + ", longer than the " +
           std::string(HashAlgorithmTitle(verdict.build.hash)) +
           " digest a bootloader compares it with, so a bootloader refuses the image";
  }
  return "the image's " + std::string(SignatureKindName(key.Kind())) + " signature is " + bytes +
         ", a length a bootloader does not read, so it refuses the image";
}

// "pure" marks a signature made over the covered bytes of the image themselves instead of over
// their digest.
std::string SignatureOfKey(const SignatureVerdict& verdict, const SignatureKey& key) {
  return std::string(verdict.build.pure ? "pure " : "") +
         std::string(SignatureKindName(key.Kind())) + " signature";
}

}  // namespace

std::string ExplainSignatureVerdict(const SignatureVerdict& verdict,
                                    std::span<const std::uint8_t> image, const SignatureKey& key) {
  const ImageAuthenticity found = ReadImageAuthenticity(image);
  const std::string keyKind = key.Description() + " key";
  // Refusals decided before the bootloader build is known leave its default here; the cases below
  // that use hashKind come after that point.
  const std::string hashKind(HashAlgorithmTitle(verdict.build.hash));
  // Looked up only when a case asks for it, because for many refusals the index means nothing and
  // the list may be empty. at throws std::out_of_range if the image is not the one that was
  // checked.
  const auto entry = [&]() -> const ImageTlv& { return found.tlvs.at(verdict.entry); };
  switch (verdict.refusal) {
    case SignatureRefusal::kNone:
      return "the image's " + SignatureOfKey(verdict, key) + " verifies with the " + keyKind;
    case SignatureRefusal::kEncrypted:
      return "the image is encrypted: its hash and signature cover the plaintext, so they cannot "
             "be checked without the decryption key";
    case SignatureRefusal::kNoTlvArea:
      return WithoutTlvAreas(found, image);
    case SignatureRefusal::kNoSignature: {
      // With a SHA-256 entry alone this reads "the image carries no signature, only its SHA-256
      // hash".
      const std::string hashes = HashKindsIn(found);
      return (hashes.empty() ? "the image carries neither a signature nor a hash"
                             : "the image carries no signature, only its " + hashes + " hash") +
             ", so it was not signed with the " + keyKind;
    }
    case SignatureRefusal::kKeyKind:
      // The check gives kKeyKind for two reasons: the key is of no kind it knows, or the image has
      // signatures but none of the key's kind. The key's own kind tells them apart.
      if (key.Kind() == SignatureKind::kNone) {
        return "the " + keyKind +
               " is of no kind MCUboot checks images with (RSA-2048 or RSA-3072, ECDSA P-256 or "
               "P-384, Ed25519)";
      }
      return "the image is signed with " + SignatureKindsIn(found) + ", which the " + keyKind +
             " cannot check: a key of another kind";
    case SignatureRefusal::kNoHash: {
      // Any hash listed here is of another kind than the one the bootloader checks.
      const std::string hashes = HashKindsIn(found);
      return "the image carries no " + hashKind + " hash, which a bootloader with the " + keyKind +
             " checks (" + (hashes.empty() ? "it has no hash" : "its hash is " + hashes) + ")";
    }
    case SignatureRefusal::kHashMismatch:
      return "the image's " + hashKind + " hash entry number " +
             std::to_string(verdict.hashEntryNumber) +
             " does not match its header, body and protected TLVs: one or the other was changed "
             "after hashing";
    case SignatureRefusal::kDamagedEntry:
      return DamagedEntry(entry(), verdict, key);
    case SignatureRefusal::kUnnamedSignature:
      return "the image's " + SignatureOfKey(verdict, key) +
             " has no key hash in front of it naming a key, and a bootloader checks a signature "
             "only after a key hash (or public key) that names one of its keys";
    case SignatureRefusal::kOtherKey:
      return OtherKey(entry(), verdict, key);
    case SignatureRefusal::kBadSignature: {
      std::string sentence = "the image's " + SignatureOfKey(verdict, key) +
                             " does not verify with the " + keyKind +
                             ": it was signed with another key, or the image or its signature "
                             "was changed after signing";
      // Earlier signatures for this key may have verified, yet the last one decides, so the
      // sentence says which one failed. With a single checked signature the addition is left out.
      if (verdict.checkedSignatures > 1) {
        sentence += " (the last of its " + std::to_string(verdict.checkedSignatures) +
                    " signatures for this key, which is the one a bootloader goes by)";
      }
      return sentence;
    }
    case SignatureRefusal::kUnsupported:
      // The key supplies the whole sentence; the check gives this refusal only when that text is
      // not empty.
      return key.Unsupported();
  }
  return "unknown reason";
}

}  // namespace tovikdfu
