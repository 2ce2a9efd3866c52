#pragma once

// Windows only: what crypt32 and CNG need around the key and signature encodings PEM files and
// images use.

#include <windows.h>
// wincrypt.h and bcrypt.h need windows.h's types first.
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tovikdfu {

inline bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

// The DER inside a PEM text; empty when there is none.
std::vector<std::uint8_t> PemToDer(std::span<const std::uint8_t> pem);

// The SubjectPublicKeyInfo in `der`, decoded; null when it is not one. Freed with LocalFree.
CERT_PUBLIC_KEY_INFO* DecodedSubjectPublicKeyInfo(const std::vector<std::uint8_t>& der);

// The curve named by an EC key's algorithm parameters (a DER object identifier), by OpenSSL's
// name where the tool's messages use one, else as the dotted identifier.
std::string CurveOf(const CRYPT_ALGORITHM_IDENTIFIER& algorithm);

// CNG takes an ECDSA signature as r and s, big-endian, each `field` bytes wide; the image holds
// DER. Empty when `der` is no ECDSA signature or its numbers are wider than the field.
std::vector<std::uint8_t> RawEcdsaSignature(std::span<const std::uint8_t> der, std::size_t field);

// The modulus size, from the exported key's header (wine's CNG has no key-strength property).
ULONG RsaBits(BCRYPT_KEY_HANDLE key);

}  // namespace tovikdfu
