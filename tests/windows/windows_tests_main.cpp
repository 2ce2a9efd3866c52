// The Windows platform tests, or with --hold-lock NAME a child of theirs: it takes the in-use
// lock NAME, says "held" and keeps the lock until it is killed.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string_view>

#include "transport/in_use_lock.h"

namespace {

int HoldLock(const char* name) {
  const auto lock = tovikdfu::InUseLock::Acquire(name);
  std::puts(lock ? "held" : "refused");
  std::fflush(stdout);
  if (!lock) return 1;
  Sleep(INFINITE);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string_view(argv[1]) == "--hold-lock") return HoldLock(argv[2]);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
