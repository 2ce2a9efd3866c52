/*
 * Implements key pairs with OpenSSL's EVP interface. The constructor generates one EVP_PKEY, which
 * the key pair owns until it is destroyed, and the export and signing methods all read from it.
 * PEM text passes through a memory BIO and DER through a buffer OpenSSL allocates, and both are
 * copied into standard containers. Failed OpenSSL calls become exceptions, so a test never goes on
 * with an empty key or signature.
 */
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <stdexcept>

#include "support/image_signer.h"

namespace tovikdfu::testing {
namespace {

// The caller owns the returned key and has to check it for null, which is how OpenSSL reports a
// failed generation. Kinds without a key pair throw instead.
EVP_PKEY* Generate(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::kRsa2048Pss:
      // The size is a variadic argument that OpenSSL reads as a size_t, so a plain int literal
      // here would be undefined behaviour.
      return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{2048});
    case SignatureKind::kRsa3072Pss:
      return EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", std::size_t{3072});
    case SignatureKind::kEcdsaP256:
      return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    case SignatureKind::kEcdsaP384:
      return EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-384");
    case SignatureKind::kEd25519:
      return EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    case SignatureKind::kEcdsaP224:
    case SignatureKind::kNone:
      break;
  }
  throw std::invalid_argument("no key pair of this kind signs images");
}

// Given a pointer to null, OpenSSL's i2d functions allocate the buffer themselves and return its
// length, zero or less on failure. That buffer belongs to the caller and goes back through
// OPENSSL_free.
template <typename Encode>
std::vector<std::uint8_t> Encoded(Encode encode) {
  unsigned char* der = nullptr;
  const int length = encode(&der);
  if (length <= 0) throw std::runtime_error("key encoding failed");
  std::vector<std::uint8_t> bytes(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

void Require(bool done, const char* what) {
  if (!done) throw std::runtime_error(std::string("signing failed: ") + what);
}

// What `write` puts into a memory BIO for `pkey`.
template <typename Write>
std::string PemOf(EVP_PKEY* pkey, Write write) {
  BIO* bio = BIO_new(BIO_s_mem());
  Require(bio != nullptr && write(bio, pkey) == 1, "PEM");
  char* data = nullptr;
  const long length = BIO_get_mem_data(bio, &data);
  // BIO_get_mem_data only lends a pointer into the BIO, and the text has no terminating zero, so
  // it is copied by length before the BIO is freed.
  std::string pem(data, static_cast<std::size_t>(length));
  BIO_free(bio);
  return pem;
}

// Takes over `pkey` and frees it after writing, which lets RsaPublicPem pass a fresh key straight
// in. A null key is reported as a failed generation.
std::string PublicPemOf(EVP_PKEY* pkey) {
  Require(pkey != nullptr, "key generation");
  std::string pem =
      PemOf(pkey, [](BIO* bio, EVP_PKEY* key) { return PEM_write_bio_PUBKEY(bio, key); });
  EVP_PKEY_free(pkey);
  return pem;
}

// The digest is inferred from the message length, as 48 bytes mean SHA-384. It tells OpenSSL what
// the message already is; nothing is hashed again.
const EVP_MD* DigestOfLength(std::size_t length) {
  switch (length) {
    case 32:
      return EVP_sha256();
    case 48:
      return EVP_sha384();
    case 64:
      return EVP_sha512();
  }
  throw std::invalid_argument("RSA and ECDSA sign a digest of 32, 48 or 64 bytes");
}

}  // namespace

struct TestKeyPair::Key {
  EVP_PKEY* pkey = nullptr;
  // EVP_PKEY_free accepts null, so this also holds when Generate throws before a key is stored.
  ~Key() { EVP_PKEY_free(pkey); }
};

TestKeyPair::TestKeyPair(SignatureKind kind) : kind_(kind), key_(std::make_unique<Key>()) {
  key_->pkey = Generate(kind);
  if (key_->pkey == nullptr) throw std::runtime_error("key generation failed");
}

// Defaulted here because unique_ptr can only delete Key where its definition is complete.
TestKeyPair::~TestKeyPair() = default;

std::string TestKeyPair::PublicPem() const {
  return PemOf(key_->pkey, [](BIO* bio, EVP_PKEY* key) { return PEM_write_bio_PUBKEY(bio, key); });
}

std::string TestKeyPair::PrivatePem() const {
  return PemOf(key_->pkey, [](BIO* bio, EVP_PKEY* key) {
    return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
  });
}

std::string RsaPublicPem(std::size_t bits) {
  return PublicPemOf(EVP_PKEY_Q_keygen(nullptr, nullptr, "RSA", bits));
}

std::vector<std::uint8_t> TestKeyPair::SubjectPublicKeyInfo() const {
  return Encoded([this](unsigned char** out) { return i2d_PUBKEY(key_->pkey, out); });
}

std::vector<std::uint8_t> TestKeyPair::BareKey() const {
  if (kind_ == SignatureKind::kEd25519) {
    std::vector<std::uint8_t> raw(32);
    std::size_t length = raw.size();
    Require(EVP_PKEY_get_raw_public_key(key_->pkey, raw.data(), &length) == 1, "raw key");
    return raw;
  }
  // i2d_PublicKey writes the RSAPublicKey structure for RSA and the bare point for EC, without the
  // algorithm identifier that i2d_PUBKEY adds.
  return Encoded([this](unsigned char** out) { return i2d_PublicKey(key_->pkey, out); });
}

TlvEntry TestKeyPair::Sign(std::span<const std::uint8_t> message) const {
  std::vector<std::uint8_t> signature;
  std::size_t length = 0;
  if (kind_ == SignatureKind::kEd25519) {
    const std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> owned(EVP_MD_CTX_new(),
                                                                        EVP_MD_CTX_free);
    EVP_MD_CTX* context = owned.get();
    // Ed25519 hashes internally, so the digest argument stays null and the message is signed in
    // one call. The call with a null buffer only asks for the length.
    Require(EVP_DigestSignInit(context, nullptr, nullptr, nullptr, key_->pkey) == 1, "init");
    Require(EVP_DigestSign(context, nullptr, &length, message.data(), message.size()) == 1, "size");
    signature.resize(length);
    Require(EVP_DigestSign(context, signature.data(), &length, message.data(), message.size()) == 1,
            "Ed25519");
  } else {
    const EVP_MD* md = DigestOfLength(message.size());
    const std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> owned(
        EVP_PKEY_CTX_new(key_->pkey, nullptr), EVP_PKEY_CTX_free);
    EVP_PKEY_CTX* context = owned.get();
    Require(EVP_PKEY_sign_init(context) == 1 && EVP_PKEY_CTX_set_signature_md(context, md) == 1,
            "init");
    if (kind_ == SignatureKind::kRsa2048Pss || kind_ == SignatureKind::kRsa3072Pss) {
      // The padding mode comes first because OpenSSL accepts the MGF1 digest and salt length only
      // once PSS is selected. The salt is as long as the digest, 32 bytes for SHA-256.
      Require(EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING) == 1 &&
                  EVP_PKEY_CTX_set_rsa_mgf1_md(context, md) == 1 &&
                  EVP_PKEY_CTX_set_rsa_pss_saltlen(context, RSA_PSS_SALTLEN_DIGEST) == 1,
              "PSS");
    }
    Require(EVP_PKEY_sign(context, nullptr, &length, message.data(), message.size()) == 1, "size");
    signature.resize(length);
    Require(EVP_PKEY_sign(context, signature.data(), &length, message.data(), message.size()) == 1,
            "sign");
    // The size call gave an upper bound, and a DER ECDSA signature is often shorter. For P-256 the
    // bound is 72 bytes: a 2-byte header and two integers of up to 35. The second call set the
    // real length, so this cuts off unused bytes.
    signature.resize(length);
  }
  return {SignatureTlvTypeOf(kind_), signature};
}

}  // namespace tovikdfu::testing
