#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/image_header.h"
#include "package/piece_digest.h"

namespace tovikdfu {

// The signature kinds an image's unprotected TLV area can carry.
enum class SignatureKind { kNone, kRsa2048Pss, kRsa3072Pss, kEcdsaP256, kEcdsaP384, kEd25519 };

// "RSA-2048 PSS", "RSA-3072 PSS", "ECDSA P-256", "ECDSA P-384", "Ed25519", or "none".
std::string_view SignatureKindName(SignatureKind kind);

struct ImageSignature {
  SignatureKind kind = SignatureKind::kNone;
  std::vector<std::uint8_t> value;  // as the TLV holds it (ECDSA: DER)
};

// What an image says about who signed it, read from its header and TLV areas.
struct ImageAuthenticity {
  std::uint32_t flags = 0;
  bool protectedTlvs = false;
  HashAlgorithm hash = HashAlgorithm::kNone;
  std::vector<std::uint8_t> hashValue;  // the value of the hash entry, which signatures sign
  std::vector<std::vector<std::uint8_t>> keyHashes;  // values of the key-hash entries (0x01)
  std::vector<ImageSignature> signatures;            // in the order of the TLV area
};

// Reads `image`, which CheckImage accepted: an image too short to hold a TLV area gives flags
// and nothing else.
ImageAuthenticity ReadImageAuthenticity(std::span<const std::uint8_t> image);

// Names of the header's flags that are set, e.g. "RAM-load"; a bit without a name as "0x200".
std::vector<std::string> ImageFlagNames(std::uint32_t flags);

// Encrypted with AES-128 or AES-256: the body is ciphertext while the hash covers the plaintext.
bool ImageIsEncrypted(std::uint32_t flags);

}  // namespace tovikdfu
