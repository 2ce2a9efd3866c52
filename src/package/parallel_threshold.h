#pragma once

#include <cstddef>

namespace tovikdfu {

// Work on fewer bytes than this stays on one thread: below it, starting a second thread costs
// more than it saves.
inline constexpr std::size_t kParallelWorkBytes = 1 << 20;

}  // namespace tovikdfu
