#pragma once

// Just enough DER to write the keys and signatures CNG gives as raw numbers in the forms the
// image-signing tools write: SubjectPublicKeyInfo, RSAPublicKey, PKCS#8, ECDSA-Sig-Value.

#include <cstdint>
#include <initializer_list>
#include <span>
#include <vector>

namespace tovikdfu::testing {

using DerBytes = std::vector<std::uint8_t>;

// `tag`, the length of `content`, then `content`.
DerBytes DerTagged(std::uint8_t tag, std::span<const std::uint8_t> content);
DerBytes DerSequence(std::initializer_list<DerBytes> parts);
// A non-negative INTEGER from its big-endian bytes, high zero bytes dropped.
DerBytes DerUnsigned(std::span<const std::uint8_t> bigEndian);
DerBytes DerBitString(std::span<const std::uint8_t> bits);  // no unused bits
DerBytes DerOctetString(std::span<const std::uint8_t> bytes);

}  // namespace tovikdfu::testing
