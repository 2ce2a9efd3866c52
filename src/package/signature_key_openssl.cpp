/*
 * Loads a public key through OpenSSL's EVP interface, from PEM or DER, and checks image signatures
 * with it. Both constructors store the key in context_ and then call DescribeLoadedKey, which
 * needs it there and sets the kind, description and built-in form. Verifies picks its signature
 * scheme from that kind. A failed read sets error_ and leaves context_ null, which makes Verifies
 * return 0.
 */
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include "package/openssl_hash_algorithm.h"
#include "package/signature_key.h"

namespace tovikdfu {
namespace {

// An i2d_* encoding as bytes; empty when it fails.
template <typename Encode>
std::vector<std::uint8_t> Encoded(Encode encode) {
  // Starting from null makes the i2d function allocate the buffer itself, so it must be released
  // here with OPENSSL_free, which accepts null after a failure.
  unsigned char* der = nullptr;
  const int length = encode(&der);
  std::vector<std::uint8_t> bytes;
  if (length > 0) bytes.assign(der, der + length);
  OPENSSL_free(der);
  return bytes;
}

std::string CurveOf(const EVP_PKEY* key) {
  char name[64] = {};
  std::size_t length = 0;
  if (EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, name, sizeof name, &length) !=
      1) {
    return "";
  }
  return std::string(name, length);
}

// A d2i_* decoding of the whole of `der`; null when it fails or leaves bytes over.
template <typename Decode>
EVP_PKEY* DecodedWhole(std::span<const std::uint8_t> der, Decode decode) {
  // The decoder moves `at` past what it consumed: a 294-byte key in a 295-byte span stops one byte
  // short of the end and is rejected.
  const unsigned char* at = der.data();
  EVP_PKEY* key = decode(&at, static_cast<long>(der.size()));
  if (key != nullptr && at != der.data() + der.size()) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

}  // namespace

// Owns the key; EVP_PKEY_free accepts null.
struct SignatureKey::Context {
  EVP_PKEY* key = nullptr;
  ~Context() { EVP_PKEY_free(key); }
};

SignatureKey::SignatureKey(std::span<const std::uint8_t> pem) {
  // Has to precede the other libcrypto calls, since automatic initialisation would otherwise load
  // the default OpenSSL configuration file.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  EVP_PKEY* key = bio != nullptr ? PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr) : nullptr;
  BIO_free(bio);
  if (key == nullptr) {
    error_ = Unreadable(pem);
    return;
  }
  context_ = std::make_unique<Context>();
  context_->key = key;
  DescribeLoadedKey();
}

SignatureKey::SignatureKey(BuiltIn, std::span<const std::uint8_t> der) {
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  EVP_PKEY* key = DecodedWhole(
      der, [](const unsigned char** at, long length) { return d2i_PUBKEY(nullptr, at, length); });
  // The two forms cannot be confused: a SubjectPublicKeyInfo opens with a nested SEQUENCE, a bare
  // RSAPublicKey with an INTEGER.
  if (key == nullptr) {
    key = DecodedWhole(der, [](const unsigned char** at, long length) {
      return d2i_PublicKey(EVP_PKEY_RSA, nullptr, at, length);
    });
  }
  if (key == nullptr) {
    error_ = "it is neither a SubjectPublicKeyInfo nor an RSAPublicKey";
    return;
  }
  context_ = std::make_unique<Context>();
  context_->key = key;
  DescribeLoadedKey();
}

void SignatureKey::DescribeLoadedKey() {
  EVP_PKEY* key = context_->key;
  if (EVP_PKEY_is_a(key, "RSA")) {
    const int bits = EVP_PKEY_get_bits(key);
    description_ = "RSA-" + std::to_string(bits);
    // A 4096-bit key still loads and is described as "RSA-4096", but its kind is kNone, so
    // Verifies returns 0 for it.
    kind_ = bits == 2048   ? SignatureKind::kRsa2048Pss
            : bits == 3072 ? SignatureKind::kRsa3072Pss
                           : SignatureKind::kNone;
    builtInKey_ = Encoded([key](unsigned char** out) { return i2d_PublicKey(key, out); });
    return;
  }
  // i2d_PublicKey would give an EC key's bare point without its curve, hence the
  // SubjectPublicKeyInfo here.
  builtInKey_ = Encoded([key](unsigned char** out) { return i2d_PUBKEY(key, out); });
  if (EVP_PKEY_is_a(key, "EC")) {
    const std::string curve = CurveOf(key);
    kind_ = curve == "prime256v1"  ? SignatureKind::kEcdsaP256
            : curve == "secp384r1" ? SignatureKind::kEcdsaP384
                                   : SignatureKind::kNone;
    description_ =
        kind_ == SignatureKind::kNone ? "EC " + curve : std::string(SignatureKindName(kind_));
  } else if (EVP_PKEY_is_a(key, "ED25519")) {
    kind_ = SignatureKind::kEd25519;
    description_ = "Ed25519";
  } else {
    description_ =
        EVP_PKEY_get0_type_name(key) != nullptr ? EVP_PKEY_get0_type_name(key) : "unknown";
  }
}

// Defined here because unique_ptr needs the complete Context to destroy it.
SignatureKey::~SignatureKey() = default;

std::string SignatureKey::Unsupported() const {
  return "";
}

int SignatureKey::Verifies(std::span<const std::uint8_t> message, HashAlgorithm hash,
                           std::span<const std::uint8_t> signature) const {
  if (!context_ || message.empty()) return 0;
  EVP_PKEY* key = context_->key;
  if (kind_ == SignatureKind::kEd25519) {
    // Ed25519 hashes internally, so the digest argument stays null, `hash` goes unused and the
    // message is passed in one call.
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    const bool verified = context != nullptr &&
                          EVP_DigestVerifyInit(context, nullptr, nullptr, nullptr, key) == 1 &&
                          EVP_DigestVerify(context, signature.data(), signature.size(),
                                           message.data(), message.size()) == 1;
    EVP_MD_CTX_free(context);
    return verified ? 1 : 0;
  }
  // From here `message` is already a digest, so EVP_PKEY_verify takes it without hashing again;
  // naming the algorithm ties its length, 32 bytes for SHA-256.
  const EVP_MD* md = OpenSslHashAlgorithm(hash);
  if (md == nullptr || kind_ == SignatureKind::kNone) return 0;
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new(key, nullptr);
  bool ready = context != nullptr && EVP_PKEY_verify_init(context) == 1 &&
               EVP_PKEY_CTX_set_signature_md(context, md) == 1;
  // The padding mode comes first, because OpenSSL refuses the MGF1 digest and salt length without
  // it.
  if (ready && EVP_PKEY_is_a(key, "RSA")) {
    // PSS with MGF1 over the same digest and a salt as long as the digest.
    ready = EVP_PKEY_CTX_set_rsa_padding(context, RSA_PKCS1_PSS_PADDING) == 1 &&
            EVP_PKEY_CTX_set_rsa_mgf1_md(context, md) == 1 &&
            EVP_PKEY_CTX_set_rsa_pss_saltlen(context, RSA_PSS_SALTLEN_DIGEST) == 1;
  }
  // Failures can be 0 or negative, so the result is compared with 1.
  const bool verified = ready && EVP_PKEY_verify(context, signature.data(), signature.size(),
                                                 message.data(), message.size()) == 1;
  EVP_PKEY_CTX_free(context);
  return verified ? 1 : 0;
}

}  // namespace tovikdfu
