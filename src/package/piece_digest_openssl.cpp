#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "package/openssl_hash_algorithm.h"
#include "package/piece_digest.h"

namespace tovikdfu {
namespace {

const EVP_MD* DigestOf(HashAlgorithm algorithm) {
  // A plain digest needs none of the system's OpenSSL configuration, and reading it is a good
  // part of the tool's start-up; later calls of this are no-ops.
  OPENSSL_init_crypto(OPENSSL_INIT_NO_LOAD_CONFIG, nullptr);
  return OpenSslHashAlgorithm(algorithm);
}

}  // namespace

struct PieceDigest::Context {
  EVP_MD_CTX* md = EVP_MD_CTX_new();
  ~Context() { EVP_MD_CTX_free(md); }
};

PieceDigest::PieceDigest(HashAlgorithm algorithm) {
  const EVP_MD* md = DigestOf(algorithm);
  if (md == nullptr) return;
  context_ = std::make_unique<Context>();
  if (context_->md == nullptr || EVP_DigestInit_ex(context_->md, md, nullptr) != 1) {
    context_.reset();
  }
}

PieceDigest::~PieceDigest() = default;

void PieceDigest::Add(std::span<const std::uint8_t> piece) {
  if (context_ && EVP_DigestUpdate(context_->md, piece.data(), piece.size()) != 1) {
    context_.reset();
  }
}

std::vector<std::uint8_t> PieceDigest::Finish() {
  if (!context_) return {};
  std::vector<std::uint8_t> digest(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  const bool finished = EVP_DigestFinal_ex(context_->md, digest.data(), &length) == 1;
  context_.reset();
  digest.resize(finished ? length : 0);
  return digest;
}

}  // namespace tovikdfu
