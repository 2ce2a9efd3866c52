/*
 * Checks how a fresh listing of devices is matched against the devices already known, using plain
 * values and no hardware. ResolveListing gives one verdict per listed entry, in listing order: a
 * known device, a new one, or uncertain with the known devices it may be. ApplyListing then writes
 * those verdicts back into the known list, so a later look depends on the earlier ones, and
 * AddKnown merges single devices into such a list. Devices that share an identity, called twins
 * here, are the hard case: a path proves which one is meant only while the device stays present.
 */
#include "transport/identity_resolver.h"

#include <gtest/gtest.h>

namespace tovikdfu {
namespace {

using Kind = Resolution::Kind;

// The location defaults to empty, so entries with the same serial number count as twins unless a
// test gives them different ports.
DeviceEntry Listed(std::string path, std::string serial, std::string location = "") {
  return {"", std::move(path), {std::move(serial), std::move(location)}, true};
}
// The index is a position in the known list, not in the listing, so the two can differ: the entry
// listed first may be Known(1).
Resolution Known(std::size_t index) { return {Kind::kKnown, index, {}}; }
Resolution New() { return {Kind::kNew, 0, {}}; }
// Candidates are positions in the known list too, and the cases expect them in ascending order.
Resolution Uncertain(std::vector<std::size_t> candidates) {
  return {Kind::kUncertain, 0, std::move(candidates)};
}

// The expected verdict at position i belongs to the listing entry at position i. The flag that
// ends each known device says whether it was present at the last look.
struct ResolverCase {
  const char* what;
  std::vector<KnownDevice> known;
  std::vector<DeviceEntry> listing;
  std::vector<Resolution> expected;
};

TEST(IdentityResolver, WhichListedInterfaceIsWhichKnownDevice) {
  // Worked example, the return in its own port: the entry at p3 matches known device 1, which is
  // present with the same path and identity. The entry at p2 has a path nobody had, but its serial
  // number and port 3-1.2 equal those of absent device 0 and of no other, so it is Known(0).
  // Without the ports both would be plain twins, and p2 would be Uncertain({0}).
  const ResolverCase cases[] = {
      {"still listed at its path", {{"p1", {"SN1", ""}, true}}, {Listed("p1", "SN1")}, {Known(0)}},
      {"a new twin listed first takes no earlier twin's place",
       {{"p1", {"TWIN", ""}, true}},
       {Listed("p2", "TWIN"), Listed("p1", "TWIN")},
       {New(), Known(0)}},
      {"back from its restart under a new path, its serial number its own",
       {{"p1", {"SN1", ""}, false}},
       {Listed("p2", "SN1")},
       {Known(0)}},
      {"back under a new path in its own port",
       {{"p1", {"TWIN", "3-1.2"}, false}, {"p3", {"TWIN", "3-1.3"}, true}},
       {Listed("p3", "TWIN", "3-1.3"), Listed("p2", "TWIN", "3-1.2")},
       {Known(1), Known(0)}},
      {"back at its own path after leaving the bus",
       {{"p1", {"SN1", ""}, false}},
       {Listed("p1", "SN1")},
       {Known(0)}},
      {"a twin present: the one back under a new path may be either",
       {{"p1", {"TWIN", ""}, false}, {"p3", {"TWIN", ""}, true}},
       {Listed("p3", "TWIN"), Listed("p2", "TWIN")},
       {Known(1), Uncertain({0})}},
      {"a twin plugged in while one restarts: neither is proven",
       {{"p1", {"TWIN", ""}, false}},
       {Listed("p2", "TWIN"), Listed("p4", "TWIN")},
       {Uncertain({0}), Uncertain({0})}},
      {"a twin known from elsewhere makes a return unprovable",
       {{"p1", {"TWIN", ""}, false}, {"", {"TWIN", ""}, false}},
       {Listed("p2", "TWIN")},
       {Uncertain({0, 1})}},
      {"a freed path taken by another device",
       {{"p1", {"SN1", ""}, true}},
       {Listed("p1", "SN2")},
       {New()}},
      {"devices without identity: the one present keeps its path, a newcomer may be the other",
       {{"p1", {"", ""}, true}, {"p2", {"", ""}, false}},
       {Listed("p1", ""), Listed("p3", "")},
       {Known(0), Uncertain({1})}},
      {"a lone device without identity back under a new path",
       {{"p1", {"", ""}, false}},
       {Listed("p2", "")},
       {Known(0)}},
      {"identity is compared exactly",
       {{"p1", {"SN1", ""}, false}},
       {Listed("p2", "SN1", "3-1.1"), Listed("p3", "sn1")},
       {New(), New()}},
      {"a twin on the bus as the restart went out stays itself; nothing is the one back",
       {{"p1", {"TWIN", ""}, false}, {"p3", {"TWIN", ""}, true}},
       {Listed("p3", "TWIN")},
       {Known(1)}},
      {"a twin listed at the restart and back under a new path may be the restarted one",
       {{"p1", {"TWIN", ""}, false}, {"p3", {"TWIN", ""}, true}},
       {Listed("p5", "TWIN")},
       {Uncertain({0, 1})}},
      {"two devices back under each other's paths",
       {{"p1", {"SNA", ""}, false}, {"p2", {"SNB", ""}, false}},
       {Listed("p1", "SNB"), Listed("p2", "SNA")},
       {Known(1), Known(0)}},
  };
  for (const ResolverCase& c : cases) {
    EXPECT_EQ(ResolveListing(c.known, c.listing), c.expected) << c.what;
  }
}

// Looks one after another: a device that leaves the bus loses the proof of its path, and what
// a look found becomes known to the next.
TEST(IdentityResolver, KnownDevicesFollowTheLooks) {
  std::vector<KnownDevice> known = {{"p1", {"TWIN", ""}, true}};
  // Captures the known list by reference, so each call starts from what the previous one left.
  // Resolving has to come before applying, since the verdicts' indexes refer to the list as it was
  // before the update.
  const auto look = [&](const std::vector<DeviceEntry>& listing) {
    std::vector<Resolution> resolutions = ResolveListing(known, listing);
    ApplyListing(known, listing, resolutions);
    return resolutions;
  };
  // An empty listing yields no verdicts, yet applying it still matters: that is what marks the
  // device absent.
  EXPECT_EQ(look({}), std::vector<Resolution>{});  // restarting: off the bus
  EXPECT_FALSE(known[0].present);
  // Its twin comes first, at the freed path: not proven to be it.
  EXPECT_EQ(look({Listed("p1", "TWIN"), Listed("p2", "TWIN")}),
            (std::vector<Resolution>{Uncertain({0}), Uncertain({0})}));
  // Neither uncertain entry was merged into device 0. Both were appended in listing order, p1 at
  // index 1 and p2 at index 2, which is why the reversed listing below resolves to 2 and then 1.
  ASSERT_EQ(known.size(), 3u);
  // From now on both are devices of their own, each proven by its path while it stays.
  EXPECT_EQ(look({Listed("p2", "TWIN"), Listed("p1", "TWIN")}),
            (std::vector<Resolution>{Known(2), Known(1)}));
  EXPECT_EQ(known[1].path, "p1");
  // Device 0 has the same path and identity as device 1 but stays absent, so it no longer competes
  // for p1.
  EXPECT_TRUE(known[1].present && known[2].present && !known[0].present);
}

// While a device's return is awaited, nothing that is or may be it is bound to it or known as
// another device; everything else is.
TEST(IdentityResolver, AnAwaitedDeviceStaysUnbound) {
  std::vector<KnownDevice> known = {{"p1", {"TWIN", ""}, false}, {"p3", {"SN3", ""}, true}};
  const std::vector<DeviceEntry> listing = {Listed("p1", "TWIN"), Listed("p3", "SN3"),
                                            Listed("p4", "SN4")};
  const std::vector<Resolution> resolutions = ResolveListing(known, listing);
  // Resolving knows nothing of the wait: it reports the return at p1 as Known(0) like any other.
  ASSERT_EQ(resolutions, (std::vector<Resolution>{Known(0), Known(1), New()}));
  // The last argument is the index of the awaited device. It holds back the Known(0) verdict, so
  // device 0 stays absent and p1 is not appended either; only p4 is added, making two devices
  // three.
  ApplyListing(known, listing, resolutions, 0);
  ASSERT_EQ(known.size(), 3u);
  EXPECT_FALSE(known[0].present);
  EXPECT_TRUE(known[1].present);
  EXPECT_EQ(known[2].path, "p4");
}

// Devices gathered from several lists and looks are known once each: the same path and identity
// is the same device, and a device is present when any of them listed it.
TEST(IdentityResolver, DevicesFromSeveralLooksAreKnownOnce) {
  struct Case {
    const char* what;
    std::vector<KnownDevice> added;
    std::vector<KnownDevice> expected;
  };
  const Case cases[] = {
      {"the same device from two looks",
       {{"p1", {"TWIN", ""}, false}, {"p1", {"TWIN", ""}, true}},
       {{"p1", {"TWIN", ""}, true}}},
      {"twins at paths of their own stay two",
       {{"p1", {"TWIN", ""}, true}, {"p2", {"TWIN", ""}, false}},
       {{"p1", {"TWIN", ""}, true}, {"p2", {"TWIN", ""}, false}}},
      {"another device at a freed path is another device",
       {{"p1", {"SN1", ""}, false}, {"p1", {"SN2", ""}, true}},
       {{"p1", {"SN1", ""}, false}, {"p1", {"SN2", ""}, true}}},
  };
  // Each case starts from an empty list and adds in order, so the first case merges an absent and
  // then a present sighting into one present device.
  for (const Case& c : cases) {
    std::vector<KnownDevice> known;
    for (const KnownDevice& device : c.added) AddKnown(known, device);
    // Stops the test on a size mismatch, because the loop below indexes both lists by the same
    // position.
    ASSERT_EQ(known.size(), c.expected.size()) << c.what;
    for (std::size_t i = 0; i < known.size(); ++i) {
      EXPECT_EQ(known[i].path, c.expected[i].path) << c.what;
      EXPECT_EQ(known[i].identity, c.expected[i].identity) << c.what;
      EXPECT_EQ(known[i].present, c.expected[i].present) << c.what;
    }
  }
}

}  // namespace
}  // namespace tovikdfu
