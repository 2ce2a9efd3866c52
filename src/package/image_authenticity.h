#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "package/image_header.h"
#include "package/image_tlv.h"

namespace tovikdfu {

// The signature kinds of image signature entries, and of keys that check them.
enum class SignatureKind {
  kNone,
  kRsa2048Pss,
  kRsa3072Pss,
  kEcdsaP224,  // an old entry type that MCUboot no longer checks: no key is of this kind
  kEcdsaP256,
  kEcdsaP384,
  kEd25519,
};

// "RSA-2048 PSS", "RSA-3072 PSS", "ECDSA P-224", "ECDSA P-256", "ECDSA P-384", "Ed25519", or
// "none".
std::string_view SignatureKindName(SignatureKind kind);

// One entry of an image's TLV areas.
struct ImageTlv {
  std::uint16_t type = 0;
  std::vector<std::uint8_t> value;
};

// What an image says about who signed it, read from its header and TLV areas.
struct ImageAuthenticity {
  std::uint32_t flags = 0;
  bool protectedTlvs = false;
  TlvAreasFault tlvFault = TlvAreasFault::kNone;  // kNone when both areas were read whole
  std::size_t coveredBytes = 0;  // header, body and protected area: what hashes cover
  std::vector<ImageTlv> tlvs;    // every entry of both areas in their order; none after a fault
};

// Reads any bytes: an image too short for a header gives a cut-short TLV area and nothing else.
ImageAuthenticity ReadImageAuthenticity(std::span<const std::uint8_t> image);

// The kind of a signature entry; kNone for every other entry. Type 0x22 serves P-256 and P-384
// alike; its curve is told by the signature's length.
SignatureKind SignatureKindOf(const ImageTlv& entry);

// Names of the header's flags that are set, e.g. "RAM-load"; a bit without a name as "0x1000".
std::vector<std::string> ImageFlagNames(std::uint32_t flags);

// Encrypted with AES-128 or AES-256: the body is ciphertext while the hash covers the plaintext.
bool ImageIsEncrypted(std::uint32_t flags);

}  // namespace tovikdfu
