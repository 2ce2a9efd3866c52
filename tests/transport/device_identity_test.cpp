/*
 * Runs MayBeSameDevice over a table of identity pairs, each identity being a serial number and
 * then a location. The cases show the rule: a part that the known identity has must be equal in
 * the candidate, and an empty known part sets no condition.
 */
#include "transport/device_identity.h"

#include <gtest/gtest.h>

namespace tovikdfu {
namespace {

struct IdentityCase {
  const char* what;
  DeviceIdentity known;
  DeviceIdentity candidate;
  bool same;
};

TEST(DeviceIdentity, WhatTheRestartWaitAccepts) {
  const IdentityCase cases[] = {
      {"both known, both equal", {"SN1", "1-1.4"}, {"SN1", "1-1.4"}, true},
      {"both known, other location", {"SN1", "1-1.4"}, {"SN1", "1-1.3"}, false},
      {"both known, other serial", {"SN1", "1-1.4"}, {"SN2", "1-1.4"}, false},
      {"both known, candidate without location", {"SN1", "1-1.4"}, {"SN1", ""}, false},
      {"shared serial, locations tell apart", {"SHARED", "1-2"}, {"SHARED", "1-3"}, false},
      {"location only, same place", {"", "1-1.4"}, {"SN9", "1-1.4"}, true},
      {"location only, other place", {"", "1-1.4"}, {"", "1-1.5"}, false},
      {"serial only, same serial", {"SN1", ""}, {"SN1", "1-1.4"}, true},
      {"serial only, other serial", {"SN1", ""}, {"SN2", ""}, false},
      {"serial only, candidate without serial", {"SN1", ""}, {"", ""}, false},
      {"serial is compared exactly", {"sn1", ""}, {"SN1", ""}, false},
      {"shared serial, no location: cannot be told apart", {"SHARED", ""}, {"SHARED", ""}, true},
      {"neither known: any device", {"", ""}, {"SN7", "2-1"}, true},
  };
  for (const IdentityCase& c : cases) {
    // The order of the arguments matters: known {"SN1", ""} accepts {"SN1", "1-1.4"}, while known
    // {"SN1", "1-1.4"} refuses {"SN1", ""}.
    EXPECT_EQ(MayBeSameDevice(c.known, c.candidate), c.same) << c.what;
  }
}

}  // namespace
}  // namespace tovikdfu
