#include <windows.h>
// wincrypt.h and bcrypt.h need windows.h's types first.
#include <bcrypt.h>
#include <wincrypt.h>

#include <algorithm>
#include <cstring>
#include <string_view>

#include "package/cng_hash_algorithm.h"
#include "package/signature_key.h"

namespace tovikdfu {
namespace {

constexpr char kEd25519Oid[] = "1.3.101.112";

bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

std::vector<std::uint8_t> PemToDer(std::span<const std::uint8_t> pem) {
  DWORD length = 0;
  const auto* text = reinterpret_cast<const char*>(pem.data());
  const auto size = static_cast<DWORD>(pem.size());
  if (pem.empty() || !CryptStringToBinaryA(text, size, CRYPT_STRING_BASE64HEADER, nullptr, &length,
                                           nullptr, nullptr)) {
    return {};
  }
  std::vector<std::uint8_t> der(length);
  if (!CryptStringToBinaryA(text, size, CRYPT_STRING_BASE64HEADER, der.data(), &length, nullptr,
                            nullptr)) {
    return {};
  }
  der.resize(length);
  return der;
}

// The curve named by an EC key's algorithm parameters (a DER object identifier).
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
  LocalFree(oid);
  return curve;
}

// CNG takes an ECDSA signature as r and s, big-endian, each as wide as the curve's field; the
// image holds DER, which X509_ECC_SIGNATURE decodes into little-endian integers.
std::vector<std::uint8_t> RawEcdsaSignature(std::span<const std::uint8_t> der, std::size_t field) {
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
      fits = false;
      return;
    }
    for (std::size_t i = 0; i < bytes; ++i) raw[end - 1 - i] = integer.pbData[i];
  };
  place(decoded->r, field);
  place(decoded->s, 2 * field);
  LocalFree(decoded);
  return fits ? raw : std::vector<std::uint8_t>{};
}

// The modulus size, from the exported key's header (wine's CNG has no key-strength property).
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
  BCRYPT_RSAKEY_BLOB header;
  std::memcpy(&header, blob.data(), sizeof header);
  return header.BitLength;
}

}  // namespace

struct SignatureKey::Context {
  BCRYPT_KEY_HANDLE key = nullptr;
  ~Context() {
    if (key != nullptr) BCryptDestroyKey(key);
  }
};

SignatureKey::SignatureKey(std::span<const std::uint8_t> pem) {
  const std::string_view text(reinterpret_cast<const char*>(pem.data()), pem.size());
  const std::vector<std::uint8_t> der =
      text.find("-----BEGIN PUBLIC KEY-----") != std::string_view::npos
          ? PemToDer(pem)
          : std::vector<std::uint8_t>{};
  CERT_PUBLIC_KEY_INFO* info = nullptr;
  DWORD length = 0;
  if (der.empty() || !CryptDecodeObjectEx(X509_ASN_ENCODING, X509_PUBLIC_KEY_INFO, der.data(),
                                          static_cast<DWORD>(der.size()), CRYPT_DECODE_ALLOC_FLAG,
                                          nullptr, &info, &length)) {
    error_ = Unreadable(pem);
    return;
  }
  context_ = std::make_unique<Context>();
  subjectPublicKeyInfo_ = der;
  const CRYPT_BIT_BLOB& bits = info->PublicKey;
  bareKey_.assign(bits.pbData, bits.pbData + bits.cbData);
  const std::string_view algorithm = info->Algorithm.pszObjId;

  if (algorithm == kEd25519Oid) {
    // CNG has no Ed25519: the key is read, so that the image's kind and key hash can still be
    // compared, and Unsupported() says why its signature is not checked.
    kind_ = SignatureKind::kEd25519;
    description_ = "Ed25519";
  } else if (!CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, info, 0, nullptr, &context_->key)) {
    description_ = std::string(algorithm);
  } else if (algorithm == szOID_RSA_RSA) {
    const ULONG strength = RsaBits(context_->key);
    description_ = "RSA-" + std::to_string(strength);
    kind_ = strength == 2048   ? SignatureKind::kRsa2048Pss
            : strength == 3072 ? SignatureKind::kRsa3072Pss
                               : SignatureKind::kNone;
  } else if (algorithm == szOID_ECC_PUBLIC_KEY) {
    const std::string curve = CurveOf(info->Algorithm);
    kind_ = curve == szOID_ECC_CURVE_P256   ? SignatureKind::kEcdsaP256
            : curve == szOID_ECC_CURVE_P384 ? SignatureKind::kEcdsaP384
                                            : SignatureKind::kNone;
    description_ =
        kind_ == SignatureKind::kNone ? "EC " + curve : std::string(SignatureKindName(kind_));
  } else {
    description_ = std::string(algorithm);
  }
  LocalFree(info);
}

SignatureKey::~SignatureKey() = default;

std::string SignatureKey::Unsupported() const {
  return kind_ == SignatureKind::kEd25519 ? "Ed25519 signatures cannot be checked on Windows" : "";
}

int SignatureKey::Verifies(std::span<const std::uint8_t> digest, HashAlgorithm hash,
                           std::span<const std::uint8_t> signature) const {
  if (!context_ || context_->key == nullptr || digest.empty()) return 0;
  auto* hashBytes = const_cast<PUCHAR>(digest.data());
  const auto hashLength = static_cast<ULONG>(digest.size());
  NTSTATUS status = -1;
  if (kind_ == SignatureKind::kRsa2048Pss || kind_ == SignatureKind::kRsa3072Pss) {
    const wchar_t* algorithm = CngHashAlgorithm(hash);
    if (algorithm == nullptr) return 0;
    // PSS with MGF1 over the same digest and a salt as long as the digest.
    BCRYPT_PSS_PADDING_INFO padding{algorithm, hashLength};
    status = BCryptVerifySignature(context_->key, &padding, hashBytes, hashLength,
                                   const_cast<PUCHAR>(signature.data()),
                                   static_cast<ULONG>(signature.size()), BCRYPT_PAD_PSS);
  } else if (kind_ == SignatureKind::kEcdsaP256 || kind_ == SignatureKind::kEcdsaP384) {
    std::vector<std::uint8_t> raw =
        RawEcdsaSignature(signature, kind_ == SignatureKind::kEcdsaP256 ? 32 : 48);
    if (raw.empty()) return 0;
    status = BCryptVerifySignature(context_->key, nullptr, hashBytes, hashLength, raw.data(),
                                   static_cast<ULONG>(raw.size()), 0);
  }
  return Succeeded(status) ? 1 : 0;
}

}  // namespace tovikdfu
