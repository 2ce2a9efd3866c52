#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "package/bootloader_build.h"
#include "package/signature_key.h"

namespace tovikdfu {

enum class SignatureRefusal {
  kNone,
  kEncrypted,         // the hash covers the plaintext; nothing can be checked without decrypting
  kNoTlvArea,         // the image ends before its TLV areas do, or they do not parse
  kNoSignature,       // no signature entry at all
  kKeyKind,           // a key of no kind bootloaders check, or no signature entry of its kind
  kNoHash,            // no hash entry of the kind the key's bootloader checks
  kHashMismatch,      // a hash entry of that kind does not match the image
  kDamagedEntry,      // a key hash or signature of a length the bootloader refuses the image for
  kUnnamedSignature,  // no signature of the key's kind comes after a key entry naming a key
  kOtherKey,          // the key entry in front of the signatures names another key
  kBadSignature,      // the last signature checked does not verify
  kUnsupported,       // this system cannot check signatures of the key's kind
};

// The outcome of a check, with what its sentence tells.
struct SignatureVerdict {
  SignatureRefusal refusal = SignatureRefusal::kNone;
  BootloaderBuild build;              // what the key's bootloader looks for
  std::size_t entry = 0;              // of the image's TLVs, the one a refusal is about
  std::size_t hashEntryNumber = 0;    // kHashMismatch: which of the entries of the kind, from 1
  std::size_t checkedSignatures = 0;  // signatures that came after a key entry naming the key
};

// Checks `image` against `key` (loaded) as MCUboot's image validation does it in a bootloader
// built for the key's kind with this key built in. Walking the protected and unprotected TLV
// areas in order: every hash entry of the kind it checks must match the image (and there must
// be one); a key-hash entry, or a public-key entry that holds the key itself, names the key; a
// signature counts only when the last key entry in front of it, since any earlier signature,
// named this key; and of the signatures that count, the last one decides.
SignatureVerdict CheckImageSignature(std::span<const std::uint8_t> image, const SignatureKey& key);

// One sentence for `verdict` on `image` with `key`, saying which of the reasons it is.
std::string ExplainSignatureVerdict(const SignatureVerdict& verdict,
                                    std::span<const std::uint8_t> image, const SignatureKey& key);

}  // namespace tovikdfu
