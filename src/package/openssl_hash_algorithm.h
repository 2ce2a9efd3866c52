#pragma once

// Linux only: OpenSSL's digests of the image hash algorithms.

#include <openssl/evp.h>

#include "package/piece_digest.h"

namespace tovikdfu {

inline const EVP_MD* OpenSslHashAlgorithm(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::kSha256:
      return EVP_sha256();
    case HashAlgorithm::kSha384:
      return EVP_sha384();
    case HashAlgorithm::kSha512:
      return EVP_sha512();
    case HashAlgorithm::kNone:
      break;
  }
  return nullptr;
}

}  // namespace tovikdfu
