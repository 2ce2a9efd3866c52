#include <windows.h>
// wincrypt.h and bcrypt.h need windows.h's types first.
#include <bcrypt.h>
#include <wincrypt.h>

#include <string_view>

#include "package/cng_hash_algorithm.h"
#include "package/cng_key_encoding.h"
#include "package/signature_key.h"

namespace tovikdfu {
namespace {

constexpr char kEd25519Oid[] = "1.3.101.112";

}  // namespace

// What the key's kind and built-in form are read from, beside the key CNG imported: none for
// Ed25519, which CNG lacks, nor for a key of a kind it cannot import.
struct SignatureKey::Context {
  BCRYPT_KEY_HANDLE key = nullptr;
  std::string algorithm;  // the object identifier
  std::string curve;      // EC keys only
  std::vector<std::uint8_t> subjectPublicKeyInfo;
  std::vector<std::uint8_t> publicKey;  // the SubjectPublicKeyInfo's BIT STRING

  Context(const CERT_PUBLIC_KEY_INFO& info, std::vector<std::uint8_t> der)
      : algorithm(info.Algorithm.pszObjId),
        subjectPublicKeyInfo(std::move(der)),
        publicKey(info.PublicKey.pbData, info.PublicKey.pbData + info.PublicKey.cbData) {
    if (algorithm == szOID_ECC_PUBLIC_KEY) curve = CurveOf(info.Algorithm);
    if (algorithm != kEd25519Oid) {
      CryptImportPublicKeyInfoEx2(X509_ASN_ENCODING, const_cast<CERT_PUBLIC_KEY_INFO*>(&info), 0,
                                  nullptr, &key);
    }
  }
  ~Context() {
    if (key != nullptr) BCryptDestroyKey(key);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
};

SignatureKey::SignatureKey(std::span<const std::uint8_t> pem) {
  const std::string_view text(reinterpret_cast<const char*>(pem.data()), pem.size());
  std::vector<std::uint8_t> der = text.find("-----BEGIN PUBLIC KEY-----") != std::string_view::npos
                                      ? PemToDer(pem)
                                      : std::vector<std::uint8_t>{};
  CERT_PUBLIC_KEY_INFO* info = DecodedSubjectPublicKeyInfo(der);
  if (info == nullptr) {
    error_ = Unreadable(pem);
    return;
  }
  context_ = std::make_unique<Context>(*info, std::move(der));
  LocalFree(info);
  DescribeLoadedKey();
}

SignatureKey::SignatureKey(BuiltIn, std::span<const std::uint8_t> der) {
  std::vector<std::uint8_t> bytes(der.begin(), der.end());
  if (CERT_PUBLIC_KEY_INFO* info = DecodedSubjectPublicKeyInfo(bytes); info != nullptr) {
    context_ = std::make_unique<Context>(*info, std::move(bytes));
    LocalFree(info);
  } else {
    // A bootloader's RSA key is the bare RSAPublicKey, which a SubjectPublicKeyInfo holds as its
    // BIT STRING: CNG imports it from one made around it.
    BYTE noParameters[] = {0x05, 0x00};
    CERT_PUBLIC_KEY_INFO rsa{};
    rsa.Algorithm.pszObjId = const_cast<char*>(szOID_RSA_RSA);
    rsa.Algorithm.Parameters = {sizeof noParameters, noParameters};
    rsa.PublicKey = {static_cast<DWORD>(bytes.size()), bytes.data(), 0};
    context_ = std::make_unique<Context>(rsa, std::vector<std::uint8_t>{});
    if (context_->key == nullptr) {
      context_.reset();
      error_ = "it is neither a SubjectPublicKeyInfo nor an RSAPublicKey";
      return;
    }
  }
  DescribeLoadedKey();
}

void SignatureKey::DescribeLoadedKey() {
  const Context& context = *context_;
  if (context.algorithm == kEd25519Oid) {
    // CNG has no Ed25519: the key is read, so that the image's kind and key hash can still be
    // compared, and Unsupported() says why its signature is not checked.
    kind_ = SignatureKind::kEd25519;
    description_ = "Ed25519";
    builtInKey_ = context.subjectPublicKeyInfo;
  } else if (context.algorithm == szOID_RSA_RSA) {
    const ULONG bits = context.key != nullptr ? RsaBits(context.key) : 0;
    description_ = "RSA-" + std::to_string(bits);
    kind_ = bits == 2048   ? SignatureKind::kRsa2048Pss
            : bits == 3072 ? SignatureKind::kRsa3072Pss
                           : SignatureKind::kNone;
    builtInKey_ = context.publicKey;
  } else if (context.algorithm == szOID_ECC_PUBLIC_KEY) {
    kind_ = context.key == nullptr          ? SignatureKind::kNone
            : context.curve == "prime256v1" ? SignatureKind::kEcdsaP256
            : context.curve == "secp384r1"  ? SignatureKind::kEcdsaP384
                                            : SignatureKind::kNone;
    description_ = kind_ == SignatureKind::kNone ? "EC " + context.curve
                                                 : std::string(SignatureKindName(kind_));
    builtInKey_ = context.subjectPublicKeyInfo;
  } else {
    description_ = context.algorithm;
    builtInKey_ = context.subjectPublicKeyInfo;
  }
}

SignatureKey::~SignatureKey() = default;

std::string SignatureKey::Unsupported() const {
  return kind_ == SignatureKind::kEd25519 ? "Ed25519 signatures cannot be checked on Windows" : "";
}

int SignatureKey::Verifies(std::span<const std::uint8_t> message, HashAlgorithm hash,
                           std::span<const std::uint8_t> signature) const {
  if (!context_ || context_->key == nullptr || message.empty()) return 0;
  auto* hashBytes = const_cast<PUCHAR>(message.data());
  const auto hashLength = static_cast<ULONG>(message.size());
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
