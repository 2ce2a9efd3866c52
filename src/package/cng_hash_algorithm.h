#pragma once

// Windows only: CNG's names of the image hash algorithms.

#include <windows.h>
// bcrypt.h needs windows.h's types first.
#include <bcrypt.h>

#include "package/piece_digest.h"

namespace tovikdfu {

inline const wchar_t* CngHashAlgorithm(HashAlgorithm algorithm) {
  switch (algorithm) {
    case HashAlgorithm::kSha256:
      return BCRYPT_SHA256_ALGORITHM;
    case HashAlgorithm::kSha384:
      return BCRYPT_SHA384_ALGORITHM;
    case HashAlgorithm::kSha512:
      return BCRYPT_SHA512_ALGORITHM;
    case HashAlgorithm::kNone:
      break;
  }
  return nullptr;
}

}  // namespace tovikdfu
