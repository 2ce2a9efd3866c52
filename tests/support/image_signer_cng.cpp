#include <windows.h>
// bcrypt.h and wincrypt.h need windows.h's types first.
#include <bcrypt.h>
#include <wincrypt.h>

#include <cstring>
#include <stdexcept>

#include "support/der_writer.h"
#include "support/image_signer.h"

namespace tovikdfu::testing {
namespace {

void Require(bool done, const char* what) {
  if (!done) throw std::runtime_error(std::string("CNG failed: ") + what);
}

void Require(NTSTATUS status, const char* what) {
  Require(status >= 0, what);
}

const DerBytes kRsaAlgorithm =
    DerSequence({{0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x01, 0x01}, {0x05, 0x00}});
const DerBytes kEcPublicKeyOid = {0x06, 0x07, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
const DerBytes kEd25519Algorithm = DerSequence({{0x06, 0x03, 0x2B, 0x65, 0x70}});

struct Curve {
  const wchar_t* algorithm;
  ULONG bits;
  DerBytes oid;
};
const Curve kP256{
    BCRYPT_ECDSA_P256_ALGORITHM, 256, {0x06, 0x08, 0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x03, 0x01, 0x07}};
const Curve kP384{BCRYPT_ECDSA_P384_ALGORITHM, 384, {0x06, 0x05, 0x2B, 0x81, 0x04, 0x00, 0x22}};

// A key pair CNG made, with the provider it came from.
class CngKey {
 public:
  // Delegating to the default constructor has a throw below still close what was opened.
  CngKey(const wchar_t* algorithm, ULONG bits) : CngKey() {
    Require(BCryptOpenAlgorithmProvider(&provider_, algorithm, nullptr, 0), "provider");
    Require(BCryptGenerateKeyPair(provider_, &handle_, bits, 0), "key generation");
    Require(BCryptFinalizeKeyPair(handle_, 0), "key generation");
  }
  ~CngKey() {
    if (handle_ != nullptr) BCryptDestroyKey(handle_);
    if (provider_ != nullptr) BCryptCloseAlgorithmProvider(provider_, 0);
  }
  CngKey(const CngKey&) = delete;
  CngKey& operator=(const CngKey&) = delete;

  BCRYPT_KEY_HANDLE Handle() const { return handle_; }

  // The key as a blob of `type`: a header of `Header`, then the numbers it announces.
  template <typename Header>
  std::vector<std::uint8_t> Export(const wchar_t* type, Header& header) const {
    ULONG length = 0;
    Require(BCryptExportKey(handle_, nullptr, type, nullptr, 0, &length, 0), "export");
    std::vector<std::uint8_t> blob(length);
    Require(BCryptExportKey(handle_, nullptr, type, blob.data(), length, &length, 0), "export");
    Require(length >= sizeof header, "export");
    std::memcpy(&header, blob.data(), sizeof header);
    blob.erase(blob.begin(), blob.begin() + sizeof header);
    return blob;
  }

 private:
  CngKey() = default;

  BCRYPT_ALG_HANDLE provider_ = nullptr;
  BCRYPT_KEY_HANDLE handle_ = nullptr;
};

// The RSAPublicKey: the blob holds the exponent, then the modulus, both big-endian.
DerBytes RsaPublicKey(const CngKey& key) {
  BCRYPT_RSAKEY_BLOB header;
  const std::vector<std::uint8_t> numbers = key.Export(BCRYPT_RSAPUBLIC_BLOB, header);
  const std::span<const std::uint8_t> all(numbers);
  return DerSequence({DerUnsigned(all.subspan(header.cbPublicExp, header.cbModulus)),
                      DerUnsigned(all.first(header.cbPublicExp))});
}

DerBytes RsaSubjectPublicKeyInfo(const CngKey& key) {
  return DerSequence({kRsaAlgorithm, DerBitString(RsaPublicKey(key))});
}

// An EC key blob's numbers: X and Y (and, for a private key, d), each as wide as the field.
struct EcNumbers {
  std::vector<std::uint8_t> bytes;
  std::size_t field = 0;

  std::span<const std::uint8_t> Number(std::size_t index) const {
    return std::span(bytes).subspan(index * field, field);
  }
  // 0x04, X, Y.
  DerBytes UncompressedPoint() const {
    DerBytes point;
    point.reserve(1 + 2 * field);
    point.push_back(0x04);
    point.insert(point.end(), bytes.begin(), bytes.begin() + 2 * field);
    return point;
  }
};

EcNumbers ExportEc(const CngKey& key, const wchar_t* type) {
  BCRYPT_ECCKEY_BLOB header;
  std::vector<std::uint8_t> bytes = key.Export(type, header);
  return {std::move(bytes), header.cbKey};
}

DerBytes EcPoint(const CngKey& key) {
  return ExportEc(key, BCRYPT_ECCPUBLIC_BLOB).UncompressedPoint();
}

DerBytes EcSubjectPublicKeyInfo(const CngKey& key, const Curve& curve) {
  return DerSequence({DerSequence({kEcPublicKeyOid, curve.oid}), DerBitString(EcPoint(key))});
}

std::string Pem(const char* label, std::span<const std::uint8_t> der) {
  DWORD length = 0;
  const auto size = static_cast<DWORD>(der.size());
  Require(CryptBinaryToStringA(der.data(), size, CRYPT_STRING_BASE64, nullptr, &length) != 0,
          "base64");
  std::string base64(length, '\0');
  Require(CryptBinaryToStringA(der.data(), size, CRYPT_STRING_BASE64, base64.data(), &length) != 0,
          "base64");
  base64.resize(length);
  return std::string("-----BEGIN ") + label + "-----\n" + base64 + "-----END " + label + "-----\n";
}

const wchar_t* DigestOfLength(std::size_t length) {
  switch (length) {
    case 32:
      return BCRYPT_SHA256_ALGORITHM;
    case 48:
      return BCRYPT_SHA384_ALGORITHM;
    case 64:
      return BCRYPT_SHA512_ALGORITHM;
  }
  throw std::invalid_argument("RSA and ECDSA sign a digest of 32, 48 or 64 bytes");
}

// The signature is asked for in a buffer of its known size: wine's CNG, asked for the size of an
// ECDSA signature, answers half of it.
std::vector<std::uint8_t> SignedHash(const CngKey& key, void* padding,
                                     std::span<const std::uint8_t> digest, ULONG flags,
                                     std::size_t signatureBytes) {
  std::vector<std::uint8_t> signature(signatureBytes);
  ULONG length = 0;
  Require(BCryptSignHash(key.Handle(), padding, const_cast<PUCHAR>(digest.data()),
                         static_cast<ULONG>(digest.size()), signature.data(),
                         static_cast<ULONG>(signature.size()), &length, flags),
          "signature");
  signature.resize(length);
  return signature;
}

}  // namespace

struct TestKeyPair::Key {
  std::unique_ptr<CngKey> cng;        // none for Ed25519
  std::size_t signatureBytes = 0;     // RSA: the modulus's; ECDSA: r and s, each the field's
  const Curve* curve = nullptr;       // EC keys
  std::vector<std::uint8_t> ed25519;  // 32 random bytes standing in for an Ed25519 public key
};

TestKeyPair::TestKeyPair(SignatureKind kind) : kind_(kind), key_(std::make_unique<Key>()) {
  switch (kind) {
    case SignatureKind::kRsa2048Pss:
    case SignatureKind::kRsa3072Pss:
      key_->signatureBytes = kind == SignatureKind::kRsa2048Pss ? 256 : 384;
      key_->cng = std::make_unique<CngKey>(BCRYPT_RSA_ALGORITHM,
                                           static_cast<ULONG>(8 * key_->signatureBytes));
      return;
    case SignatureKind::kEcdsaP256:
    case SignatureKind::kEcdsaP384:
      key_->curve = kind == SignatureKind::kEcdsaP256 ? &kP256 : &kP384;
      key_->signatureBytes = 2 * key_->curve->bits / 8;
      key_->cng = std::make_unique<CngKey>(key_->curve->algorithm, key_->curve->bits);
      return;
    case SignatureKind::kEd25519:
      key_->ed25519.resize(32);
      Require(BCryptGenRandom(nullptr, key_->ed25519.data(), 32, BCRYPT_USE_SYSTEM_PREFERRED_RNG),
              "random bytes");
      return;
    case SignatureKind::kEcdsaP224:
    case SignatureKind::kNone:
      break;
  }
  throw std::invalid_argument("no key pair of this kind signs images");
}

TestKeyPair::~TestKeyPair() = default;

std::vector<std::uint8_t> TestKeyPair::SubjectPublicKeyInfo() const {
  if (kind_ == SignatureKind::kEd25519) {
    return DerSequence({kEd25519Algorithm, DerBitString(key_->ed25519)});
  }
  return key_->curve != nullptr ? EcSubjectPublicKeyInfo(*key_->cng, *key_->curve)
                                : RsaSubjectPublicKeyInfo(*key_->cng);
}

std::vector<std::uint8_t> TestKeyPair::BareKey() const {
  if (kind_ == SignatureKind::kEd25519) return key_->ed25519;
  return key_->curve != nullptr ? EcPoint(*key_->cng) : RsaPublicKey(*key_->cng);
}

std::string TestKeyPair::PublicPem() const {
  return Pem("PUBLIC KEY", SubjectPublicKeyInfo());
}

// PKCS#8 around an RFC 5915 ECPrivateKey, as OpenSSL writes EC private keys.
std::string TestKeyPair::PrivatePem() const {
  if (key_->curve == nullptr) throw std::logic_error("only EC private keys are written here");
  const EcNumbers numbers = ExportEc(*key_->cng, BCRYPT_ECCPRIVATE_BLOB);
  const DerBytes ecPrivateKey =
      DerSequence({DerUnsigned(std::vector<std::uint8_t>{1}), DerOctetString(numbers.Number(2)),
                   DerTagged(0xA1, DerBitString(numbers.UncompressedPoint()))});
  return Pem("PRIVATE KEY", DerSequence({DerUnsigned(std::vector<std::uint8_t>{0}),
                                         DerSequence({kEcPublicKeyOid, key_->curve->oid}),
                                         DerOctetString(ecPrivateKey)}));
}

TlvEntry TestKeyPair::Sign(std::span<const std::uint8_t> message) const {
  if (kind_ == SignatureKind::kEd25519) {
    // CNG cannot sign it: a stand-in of an Ed25519 signature's length, which the Windows check
    // never verifies.
    return {SignatureTlvTypeOf(kind_), std::vector<std::uint8_t>(64, 0x5A)};
  }
  if (key_->curve != nullptr) {
    // CNG gives r and s as they are; the image holds them as a DER ECDSA-Sig-Value.
    const std::vector<std::uint8_t> raw =
        SignedHash(*key_->cng, nullptr, message, 0, key_->signatureBytes);
    const std::span<const std::uint8_t> halves(raw);
    return {SignatureTlvTypeOf(kind_), DerSequence({DerUnsigned(halves.first(raw.size() / 2)),
                                                    DerUnsigned(halves.subspan(raw.size() / 2))})};
  }
  // PSS with MGF1 over the same digest and a salt as long as the digest.
  BCRYPT_PSS_PADDING_INFO padding{DigestOfLength(message.size()),
                                  static_cast<ULONG>(message.size())};
  return {SignatureTlvTypeOf(kind_),
          SignedHash(*key_->cng, &padding, message, BCRYPT_PAD_PSS, key_->signatureBytes)};
}

std::string RsaPublicPem(std::size_t bits) {
  const CngKey key(BCRYPT_RSA_ALGORITHM, static_cast<ULONG>(bits));
  return Pem("PUBLIC KEY", RsaSubjectPublicKeyInfo(key));
}

}  // namespace tovikdfu::testing
