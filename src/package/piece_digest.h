#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace tovikdfu {

enum class HashAlgorithm { kNone, kSha256, kSha384, kSha512 };

// A digest taken over bytes that arrive in pieces, by the system's cryptography (OpenSSL's
// libcrypto, on Windows CNG). With kNone it takes nothing and matches nothing.
class PieceDigest {
 public:
  explicit PieceDigest(HashAlgorithm algorithm);
  ~PieceDigest();
  PieceDigest(const PieceDigest&) = delete;
  PieceDigest& operator=(const PieceDigest&) = delete;

  void Add(std::span<const std::uint8_t> piece);
  // The digest of every piece added; empty for kNone or when the system's digest failed. Ends
  // the digest.
  std::vector<std::uint8_t> Finish();
  // 1 when the digest of every piece added equals `expected`, else 0; ends the digest.
  int Matches(std::span<const std::uint8_t> expected);

 private:
  struct Context;
  std::unique_ptr<Context> context_;
};

}  // namespace tovikdfu
