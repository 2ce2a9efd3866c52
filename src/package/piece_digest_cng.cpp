#include <windows.h>
// bcrypt.h needs windows.h's types first.
#include <bcrypt.h>

#include <algorithm>
#include <limits>

#include "package/cng_hash_algorithm.h"
#include "package/piece_digest.h"

namespace tovikdfu {
namespace {

bool Succeeded(NTSTATUS status) {
  return status >= 0;
}

}  // namespace

// A provider of its own per digest: mingw-w64's headers lack the pseudo-handles that would spare
// opening one, and opening costs little next to hashing an image.
struct PieceDigest::Context {
  BCRYPT_ALG_HANDLE provider = nullptr;
  BCRYPT_HASH_HANDLE hash = nullptr;
  ~Context() {
    if (hash != nullptr) BCryptDestroyHash(hash);
    if (provider != nullptr) BCryptCloseAlgorithmProvider(provider, 0);
  }
};

PieceDigest::PieceDigest(HashAlgorithm algorithm) {
  const wchar_t* id = CngHashAlgorithm(algorithm);
  if (id == nullptr) return;
  context_ = std::make_unique<Context>();
  if (!Succeeded(BCryptOpenAlgorithmProvider(&context_->provider, id, nullptr, 0)) ||
      !Succeeded(
          BCryptCreateHash(context_->provider, &context_->hash, nullptr, 0, nullptr, 0, 0))) {
    context_.reset();
  }
}

PieceDigest::~PieceDigest() = default;

void PieceDigest::Add(std::span<const std::uint8_t> piece) {
  // BCryptHashData takes at most 4 GiB - 1 at a time.
  constexpr std::size_t kMostAtOnce = std::numeric_limits<ULONG>::max();
  while (context_ && !piece.empty()) {
    const std::size_t now = std::min(piece.size(), kMostAtOnce);
    if (!Succeeded(BCryptHashData(context_->hash, const_cast<PUCHAR>(piece.data()),
                                  static_cast<ULONG>(now), 0))) {
      context_.reset();
    }
    piece = piece.subspan(now);
  }
}

std::vector<std::uint8_t> PieceDigest::Finish() {
  if (!context_) return {};
  DWORD length = 0;
  ULONG written = 0;
  std::vector<std::uint8_t> digest;
  if (Succeeded(BCryptGetProperty(context_->hash, BCRYPT_HASH_LENGTH,
                                  reinterpret_cast<PUCHAR>(&length), sizeof length, &written, 0))) {
    digest.resize(length);
    if (!Succeeded(BCryptFinishHash(context_->hash, digest.data(), length, 0))) digest.clear();
  }
  context_.reset();
  return digest;
}

}  // namespace tovikdfu
