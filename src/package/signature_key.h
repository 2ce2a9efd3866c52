#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "package/image_authenticity.h"
#include "package/piece_digest.h"

namespace tovikdfu {

// A public key, checked by the system's cryptography (OpenSSL's libcrypto, on Windows CNG).
class SignatureKey {
 public:
  // Reads a "PUBLIC KEY" (SubjectPublicKeyInfo) PEM. When it cannot, the key is empty and
  // Error() says why.
  explicit SignatureKey(std::span<const std::uint8_t> pem);
  // Reads a key in the form BuiltInKey() gives, as an image's public-key entry holds it.
  struct BuiltIn {};
  SignatureKey(BuiltIn, std::span<const std::uint8_t> der);
  ~SignatureKey();
  SignatureKey(const SignatureKey&) = delete;
  SignatureKey& operator=(const SignatureKey&) = delete;

  bool Loaded() const;
  const std::string& Error() const;

  // The image signature kind this key checks; kNone for a key of any other kind.
  SignatureKind Kind() const;
  // What the key is, for messages: "RSA-3072", "ECDSA P-256", "EC secp521r1", "Ed25519".
  const std::string& Description() const;

  // The key as a bootloader has it built in (imgtool getpub) and as an image's public-key entry
  // holds it: PKCS#1 RSAPublicKey DER for RSA, SubjectPublicKeyInfo DER for EC and Ed25519. An
  // image's key hash is a digest of these bytes.
  const std::vector<std::uint8_t>& BuiltInKey() const;

  // Empty when this system can check the key's signatures, else a sentence why not.
  std::string Unsupported() const;

  // 1 when `signature` is this key's signature of `message`, as the key's kind signs it, else 0.
  // RSA and ECDSA sign a digest: `message` is the image's hash value, of the algorithm `hash`.
  // Ed25519 signs `message` itself: the hash value, or for a pure signature the image's header,
  // body and protected TLV area.
  int Verifies(std::span<const std::uint8_t> message, HashAlgorithm hash,
               std::span<const std::uint8_t> signature) const;

 private:
  // Why `pem` gave no public key, for Error().
  static std::string Unreadable(std::span<const std::uint8_t> pem);
  // Fills in kind, description and built-in form from the key context_ holds.
  void DescribeLoadedKey();

  struct Context;
  std::unique_ptr<Context> context_;
  std::string error_;
  std::string description_;
  SignatureKind kind_ = SignatureKind::kNone;
  std::vector<std::uint8_t> builtInKey_;
};

}  // namespace tovikdfu
