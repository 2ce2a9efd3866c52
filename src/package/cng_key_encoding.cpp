/*
 * Converts keys and signatures between encodings with the Windows crypto API, and reads a curve's
 * name or an RSA key's bit length. Failures come back as an empty result, a null pointer or 0, so
 * callers test the value itself. Buffers that Windows allocates are released here, except the
 * decoded key structure, which passes to the caller.
 */
#include "package/cng_key_encoding.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

namespace tovikdfu {

std::vector<std::uint8_t> PemToDer(std::span<const std::uint8_t> pem) {
  DWORD length = 0;
  const auto* text = reinterpret_cast<const char*>(pem.data());
  const auto size = static_cast<DWORD>(pem.size());
  // A length of 0 would make the API treat the text as null-terminated, hence the empty check.
  // This first call has no buffer and only asks for the size.
  if (pem.empty() || !CryptStringToBinaryA(text, size, CRYPT_STRING_BASE64HEADER, nullptr, &length,
                                           nullptr, nullptr)) {
    return {};
  }
  std::vector<std::uint8_t> der(length);
  if (!CryptStringToBinaryA(text, size, CRYPT_STRING_BASE64HEADER, der.data(), &length, nullptr,
                            nullptr)) {
    return {};
  }
  // The second call sets length to the bytes written, which may be fewer than the size first
  // reported.
  der.resize(length);
  return der;
}

// The caller owns the returned structure and releases it with LocalFree; its pointers lead into
// the same block, so copy what must outlive it.
CERT_PUBLIC_KEY_INFO* DecodedSubjectPublicKeyInfo(const std::vector<std::uint8_t>& der) {
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD length = 0;
  if (der.empty() || !CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(),
                                          static_cast<DWORD>(der.size()), CRYPT_DECODE_ALLOC_FLAG,
                                          nullptr, &info, &length)) {
    return nullptr;
  }
  return info;
}

std::string CurveOf(const CRYPT_ALGORITHM_IDENTIFIER& algorithm) {
  char* oid = nullptr;
  DWORD length = 0;
  const CRYPT_OBJID_BLOB& parameters = algorithm.Parameters;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_OBJECT_IDENTIFIER, parameters.pbData,
                           parameters.cbData, CRYPT_DECODE_ALLOC_FLAG, nullptr, &oid, &length)) {
    return "";
  }
  // X509_OBJECT_IDENTIFIER decodes to a CRYPT_ATTRIBUTE_TYPE, a pointer to the dotted text.
  std::string curve = *reinterpret_cast<char**>(oid);
  // The dotted text lies inside this block, so it has to be copied before the block is freed.
  LocalFree(oid);
  constexpr std::array<std::pair<std::string_view, std::string_view>, 5> kNames{{
      {szOID_ECC_CURVE_P256, "prime256v1"},
      {szOID_ECC_CURVE_P384, "secp384r1"},
      {szOID_ECC_CURVE_P521, "secp521r1"},
      {"1.3.132.0.33", "secp224r1"},
      {"1.3.132.0.10", "secp256k1"},
  }};
  const auto named = std::find_if(kNames.begin(), kNames.end(),
                                  [&](const auto& name) { return name.first == curve; });
  // An unlisted curve keeps its dotted identifier.
  return named != kNames.end() ? std::string(named->second) : curve;
}

std::vector<std::uint8_t> RawEcdsaSignature(std::span<const std::uint8_t> der, std::size_t field) {
  // X509_ECC_SIGNATURE decodes the DER into little-endian integers.
  CERT_ECC_SIGNATURE* decoded = nullptr;
  DWORD length = 0;
  if (!CryptDecodeObjectEx(X509_ASN_ENCODING, X509_ECC_SIGNATURE, der.data(),
                           static_cast<DWORD>(der.size()), CRYPT_DECODE_ALLOC_FLAG, nullptr,
                           &decoded, &length)) {
    return {};
  }
  std::vector<std::uint8_t> raw(2 * field, 0);
  bool fits = true;
  const auto place = [&](const CRYPT_UINT_BLOB& integer, std::size_t end) {
    std::size_t bytes = integer.cbData;
    while (bytes > 0 && integer.pbData[bytes - 1] == 0) --bytes;  // high zero bytes
    if (bytes > field) {
      // Only flagged here, so that decoded is still freed before the empty result is returned.
      fits = false;
      return;
    }
    // Reversed into big-endian and right-aligned: with field 32, a 31-byte r fills raw[31] down to
    // raw[1] and raw[0] stays 0.
    for (std::size_t i = 0; i < bytes; ++i) raw[end - 1 - i] = integer.pbData[i];
  };
  place(decoded->r, field);
  place(decoded->s, 2 * field);
  LocalFree(decoded);
  return fits ? raw : std::vector<std::uint8_t>{};
}

ULONG RsaBits(BCRYPT_KEY_HANDLE key) {
  ULONG length = 0;
  if (!Succeeded(BCryptExportKey(key, nullptr, BCRYPT_RSAPUBLIC_BLOB, nullptr, 0, &length, 0)) ||
      length < sizeof(BCRYPT_RSAKEY_BLOB)) {
    return 0;
  }
  std::vector<UCHAR> blob(length);
  if (!Succeeded(
          BCryptExportKey(key, nullptr, BCRYPT_RSAPUBLIC_BLOB, blob.data(), length, &length, 0))) {
    return 0;
  }
  // The size test above guarantees a whole header; copying it avoids reading a byte buffer through
  // a struct pointer.
  BCRYPT_RSAKEY_BLOB header;
  std::memcpy(&header, blob.data(), sizeof header);
  return header.BitLength;
}

}  // namespace tovikdfu
