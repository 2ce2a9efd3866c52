#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "package/image_authenticity.h"
#include "package/piece_digest.h"

namespace tovikdfu {

// A public key read from a PEM file, checked by the system's cryptography (OpenSSL's libcrypto,
// on Windows CNG).
class SignatureKey {
 public:
  // Reads a "PUBLIC KEY" (SubjectPublicKeyInfo) PEM. When it cannot, the key is empty and
  // Error() says why.
  explicit SignatureKey(std::span<const std::uint8_t> pem);
  ~SignatureKey();
  SignatureKey(const SignatureKey&) = delete;
  SignatureKey& operator=(const SignatureKey&) = delete;

  bool Loaded() const;
  const std::string& Error() const;

  // The image signature kind this key checks; kNone for a key of any other kind.
  SignatureKind Kind() const;
  // What the key is, for messages: "RSA-3072", "ECDSA P-256", "EC secp521r1", "Ed25519".
  const std::string& Description() const;

  // The two encodings an image's key hash may be taken over: the SubjectPublicKeyInfo DER, and
  // the bare key (PKCS#1 RSAPublicKey DER, the uncompressed EC point, the raw 32 Ed25519 bytes).
  const std::vector<std::uint8_t>& SubjectPublicKeyInfo() const;
  const std::vector<std::uint8_t>& BareKey() const;

  // Empty when this system can check the key's signatures, else a sentence why not.
  std::string Unsupported() const;

  // 1 when `signature` is this key's signature of the image hash value `digest` (of the
  // algorithm `hash`), as the key's kind signs it, else 0.
  int Verifies(std::span<const std::uint8_t> digest, HashAlgorithm hash,
               std::span<const std::uint8_t> signature) const;

 private:
  // Why `pem` gave no public key, for Error().
  static std::string Unreadable(std::span<const std::uint8_t> pem);

  struct Context;
  std::unique_ptr<Context> context_;
  std::string error_;
  std::string description_;
  SignatureKind kind_ = SignatureKind::kNone;
  std::vector<std::uint8_t> subjectPublicKeyInfo_;
  std::vector<std::uint8_t> bareKey_;
};

}  // namespace tovikdfu
