#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "package/image_authenticity.h"
#include "package/signature_key.h"

namespace tovikdfu {

enum class SignatureRefusal {
  kNone,
  kEncrypted,     // the hash covers the plaintext; nothing can be checked without decrypting
  kNoSignature,   // no signature entry at all
  kKeyKind,       // the image's signatures are of other kinds than the key
  kKeyHash,       // the image's key hash names another key
  kBadSignature,  // a signature of the key's kind that does not verify
  kUnsupported,   // this system cannot check signatures of the key's kind
};

// Checks `image`, which CheckImage accepted, against `key` (loaded) as the device's bootloader
// would: a signature of the key's kind over the image's hash value, and where the image has
// key-hash entries, one of them naming this key.
SignatureRefusal CheckImageSignature(std::span<const std::uint8_t> image, const SignatureKey& key);

// One sentence for a refusal of `image` with `key`, saying which of the reasons it is.
std::string ExplainSignatureRefusal(SignatureRefusal refusal, std::span<const std::uint8_t> image,
                                    const SignatureKey& key);

}  // namespace tovikdfu
