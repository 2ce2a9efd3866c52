// tovikdfu-devsim's command line: a malformed option is a usage error, never a crash.

#include <CLI/CLI.hpp>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "support/child_process.h"

namespace tovikdfu {
namespace {

TEST(DevsimOptions, AMalformedFaultIsAUsageError) {
  // A directory that does not exist: a fault wrongly taken makes the program end (status 1)
  // instead of serving devices.
  const std::string missing = (std::filesystem::path(::testing::TempDir()) /
                               ("devsim-none-" + std::to_string(::getpid())))
                                  .string();
  const char* const faults[] = {
      "data:x:no-reply",      "data:-1:no-reply",    "data::no-reply",
      "data:0:late:soon",     "data:0:late:",        "data:0:late:5:7",
      "data:99999999999:late", "frob:0:no-reply",    "data:0:unheard-of",
  };
  for (const char* fault : faults) {
    testing::ChildProcess devsim({"/bin/sh", "-c",
                                  std::string("exec ") + TOVIKDFU_DEVSIM + " --dir " + missing +
                                      " --fault '" + fault + "' 2>&1"});
    EXPECT_EQ(devsim.Wait(), static_cast<int>(CLI::ExitCodes::ValidationError)) << fault;
    EXPECT_NE(devsim.output().find("--fault"), std::string::npos) << fault << devsim.output();
  }
}

}  // namespace
}  // namespace tovikdfu
