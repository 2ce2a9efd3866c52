#pragma once

// Key pairs made at test time and images signed with them, as the image-signing tool would
// sign them. OpenSSL's libcrypto: Linux tests only.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "package/image_authenticity.h"
#include "support/image_builder.h"

namespace tovikdfu::testing {

class TestKeyPair {
 public:
  // A fresh key pair of the kind that signs `kind` images.
  explicit TestKeyPair(SignatureKind kind);
  ~TestKeyPair();
  TestKeyPair(const TestKeyPair&) = delete;
  TestKeyPair& operator=(const TestKeyPair&) = delete;

  SignatureKind Kind() const { return kind_; }
  std::string PublicPem() const;
  std::vector<std::uint8_t> SubjectPublicKeyInfo() const;
  // PKCS#1 RSAPublicKey DER, the uncompressed EC point, or the raw Ed25519 key.
  std::vector<std::uint8_t> BareKey() const;
  // The TLV type and value of this key's signature of an image hash value.
  TlvEntry Sign(std::span<const std::uint8_t> hashValue) const;
  void WritePublicPem(const std::filesystem::path& file) const;
  // The private key, for the mistake of giving it where the public key belongs.
  std::string PrivatePem() const;

 private:
  struct Key;
  SignatureKind kind_;
  std::unique_ptr<Key> key_;
};

// Public keys of no kind that signs images: RSA of another size, EC on another curve.
std::string RsaPublicPem(std::size_t bits);
std::string EcPublicPem(const char* curve);

// The SHA-256 of `bytes`: a key-hash entry's value.
std::vector<std::uint8_t> Sha256Of(std::span<const std::uint8_t> bytes);

// The image of `recipe` (its hash entry filled in), signed with `signer` behind its other
// unprotected entries.
std::vector<std::uint8_t> BuildSignedImage(ImageRecipe recipe, const TestKeyPair& signer);

}  // namespace tovikdfu::testing
