/*
 * Holds the digest comparison that does not depend on which cryptography library implements
 * Finish.
 */
#include "package/piece_digest.h"

#include <algorithm>

namespace tovikdfu {

int PieceDigest::Matches(std::span<const std::uint8_t> expected) {
  const std::vector<std::uint8_t> digest = Finish();
  // An empty digest means kNone or a failure; without this test it would equal an empty
  // `expected`.
  return !digest.empty() &&
                 std::equal(expected.begin(), expected.end(), digest.begin(), digest.end())
             ? 1
             : 0;
}

}  // namespace tovikdfu
