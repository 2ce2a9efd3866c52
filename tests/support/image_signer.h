#pragma once

// Key pairs made at test time and images signed with them, as imgtool signs them: by OpenSSL's
// libcrypto on Linux, by CNG on Windows. CNG has no Ed25519: there an Ed25519 key pair is a
// public key of random bytes, and its signatures are stand-ins of the right length, which the
// Windows check refuses before it would verify them.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "package/image_authenticity.h"
#include "package/piece_digest.h"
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
  // The key as imgtool getpub builds it into a bootloader: the RSAPublicKey for RSA, the
  // SubjectPublicKeyInfo for EC and Ed25519.
  std::vector<std::uint8_t> BuiltInKey() const;
  // The TLV type and value of this key's signature of `message`: RSA and ECDSA sign it as a
  // digest (SHA-256, -384 or -512 by its length), Ed25519 as it is.
  TlvEntry Sign(std::span<const std::uint8_t> message) const;
  void WritePublicPem(const std::filesystem::path& file) const;
  // The private key, for the mistake of giving it where the public key belongs (not made on
  // Windows for RSA, nor for Ed25519).
  std::string PrivatePem() const;

 private:
  struct Key;
  SignatureKind kind_;
  std::unique_ptr<Key> key_;
};

// A public key of no kind that signs images: RSA of another size.
std::string RsaPublicPem(std::size_t bits);

// The TLV type of `kind`'s signature entries.
std::uint16_t SignatureTlvTypeOf(SignatureKind kind);

std::vector<std::uint8_t> DigestOf(std::span<const std::uint8_t> bytes, HashAlgorithm algorithm);

// A key-hash entry naming `key` for a bootloader that checks `algorithm` hashes.
TlvEntry KeyHashOf(const TestKeyPair& key, HashAlgorithm algorithm = HashAlgorithm::kSha256);

// The image of `recipe` (its hash entry filled in), signed with `signer` as imgtool signs it:
// behind its other unprotected entries, the key hash of `named` (by default the signer) and the
// signature over the hash value.
std::vector<std::uint8_t> BuildSignedImage(ImageRecipe recipe, const TestKeyPair& signer,
                                           const TestKeyPair* named = nullptr);

}  // namespace tovikdfu::testing
