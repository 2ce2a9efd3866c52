#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "package/image_authenticity.h"
#include "package/piece_digest.h"

namespace tovikdfu {

class SignatureKey;

// What an MCUboot bootloader built to check signatures with a key of one kind looks for in an
// image (image_validate.c, bootutil_find_key.c): one signature entry type, one hash kind, which
// also digests its built-in key for key-hash entries.
struct BootloaderBuild {
  std::uint16_t signatureTlv = 0;
  HashAlgorithm hash = HashAlgorithm::kNone;
  // Ed25519 over header, body and protected TLV area instead of over the hash (MCUBOOT_SIGN_PURE):
  // such a bootloader compares no hash entry.
  bool pure = false;
};

// The build for `kind` that `image` is checked as. RSA and P-256 bootloaders check SHA-256, P-384
// ones SHA-384. Ed25519 ones check SHA-256, or SHA-512 when built with MCUBOOT_SHA512: the
// image's SHA-256 entry decides when it has one, else its SHA-512 entry. An image that carries
// the pure-signature entry (one byte, 1) is checked as for a pure build.
BootloaderBuild BootloaderBuildFor(SignatureKind kind, const ImageAuthenticity& image);

// Whether a signature entry of `length` bytes is one such a bootloader reads, rather than
// refusing the image outright: RSA's as long as the modulus, Ed25519's 64 bytes, ECDSA's DER
// within its 128-byte buffer.
bool SignatureLengthFits(SignatureKind kind, std::size_t length);

// Whether a key-hash entry of `length` bytes is one such a bootloader reads, rather than refusing
// the image outright: no longer than its digest.
bool KeyHashFits(std::size_t length, HashAlgorithm hash);

// Whether a key-hash entry names `key`: the bootloader compares the entry's bytes with the start
// of its own digest of the built-in key, so a shorter entry names the key by its first bytes.
bool KeyHashNames(std::span<const std::uint8_t> keyHash, const SignatureKey& key,
                  HashAlgorithm hash);

}  // namespace tovikdfu
