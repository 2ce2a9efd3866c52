/*
 * Checks how a device list is built from the interfaces of an in-process backend and how a combo
 * box is filled from it. The tests follow one order: add interfaces to the backend, apply settings
 * to the list, optionally narrow it to one identity, then refresh and compare the entries.
 * Settings and identity are given before the refresh because they decide which interfaces become
 * entries.
 */
#include <gtest/gtest.h>

#include "package/package_settings.h"
#include "transport/device_list.h"
#include "transport/in_process_backend.h"

namespace tovikdfu {
namespace {

HidInterfaceInfo Interface(std::string path, std::string manufacturer = "Acme",
                           std::string product = "Receiver", std::uint16_t vendorId = 0x046D) {
  HidInterfaceInfo info;
  info.path = std::move(path);
  info.vendorId = vendorId;
  info.productId = 0xC077;
  info.manufacturer = std::move(manufacturer);
  info.product = std::move(product);
  return info;
}

// The marker follows the product id directly and the instance stands between two "#", so
// PathWith("&mi_02", "8&2b") holds "&pid_c077&mi_02#8&2b#{". Different markers or instances give
// different paths, which the list keeps as separate entries.
std::string PathWith(std::string_view marker, std::string_view instance = "7&1a&0&0000") {
  return "\\\\?\\hid#vid_046d&pid_c077" + std::string(marker) + "#" + std::string(instance) +
         "#{4d1e55b2-f16f-11cf-88cb-001111000030}";
}

// Keeps the list's order, so a comparison with the result also checks that entries stand in the
// order the backend was given them.
std::vector<std::string> Paths(const DeviceList& list) {
  std::vector<std::string> paths;
  for (const DeviceEntry& entry : list.entries()) paths.push_back(entry.path);
  return paths;
}

TEST(DeviceList, FilterSelectsInterfaces) {
  InProcessBackend backend;
  // These paths differ only in the marker and its letter case, and the unfiltered case below
  // expects all five: paths that differ in case alone are not merged.
  for (const char* marker : {"&mi_00", "&mi_02", "&MI_02", "&Mi_02", "&mI_02"}) {
    backend.AddInterface(Interface(PathWith(marker)));
  }
  struct Case {
    std::string filter;
    std::vector<std::string> paths;
  };
  // The first character of a filter must match exactly and the rest in either case. "mi_02"
  // therefore misses "&MI_02" and "&Mi_02", whose "M" is a capital, but finds "&mI_02".
  const Case cases[] = {
      {"", {PathWith("&mi_00"), PathWith("&mi_02"), PathWith("&MI_02"), PathWith("&Mi_02"),
            PathWith("&mI_02")}},
      {"&MI_02", {PathWith("&mi_02"), PathWith("&MI_02"), PathWith("&Mi_02"), PathWith("&mI_02")}},
      {"mi_02", {PathWith("&mi_02"), PathWith("&mI_02")}},  // a leading letter keeps its case
      {"&MI_05", {}},
  };
  for (const Case& c : cases) {
    PackageSettings settings;
    settings.filter = c.filter;
    // A fresh list for each case, so that no filter or entry is carried over from the one before.
    DeviceList list;
    list.ApplySettings(settings);
    list.RefreshDeviceList(backend);
    EXPECT_EQ(Paths(list), c.paths) << c.filter;
  }
}

TEST(DeviceList, SettingsTakeTheLow16BitsAndOnlyShortFilters) {
  InProcessBackend backend;
  backend.AddInterface(Interface(PathWith("&mi_01"), "A", "B", 0x046D));
  backend.AddInterface(Interface(PathWith("&mi_01", "8&2b"), "C", "D", 0x1915));
  DeviceList list;
  EXPECT_EQ(list.filter(), "&MI_01");  // until the package's settings are applied

  PackageSettings settings;
  settings.vendorId = 0x10000;  // low 16 bits 0: every vendor
  settings.filter = std::string(64, 'x');
  // The two settings are judged separately: the vendor id is taken although the filter of 64
  // characters is refused and the former one stays.
  list.ApplySettings(settings);
  EXPECT_EQ(list.vendorId(), 0);
  EXPECT_EQ(list.filter(), "&MI_01");
  list.RefreshDeviceList(backend);
  // Both interfaces carry "&mi_01", which the kept filter finds, and vendor id 0 lets 0x046D and
  // 0x1915 through alike.
  EXPECT_EQ(list.count(), 2);

  // 0x11915 loses its high bits and becomes 0x1915; 63 characters is the longest filter that is
  // taken.
  settings.vendorId = 0x11915;
  settings.filter = std::string(63, 'x');
  list.ApplySettings(settings);
  EXPECT_EQ(list.vendorId(), 0x1915);
  EXPECT_EQ(list.filter(), std::string(63, 'x'));
}

// hidraw reports an interface once per top-level collection, each record with the same path.
TEST(DeviceList, OneEntryPerPathAsItsFirstRecordDescribesIt) {
  // Records with the same instance get the same path, whatever their product text or access, and
  // so stand for collections of one interface.
  const auto record = [](std::string_view instance, std::string product, bool accessible = true) {
    HidInterfaceInfo info = Interface(PathWith("&mi_02", instance), "Acme", std::move(product));
    info.accessible = accessible;
    return info;
  };
  struct Case {
    std::string name;
    std::vector<HidInterfaceInfo> enumeration;
    std::vector<std::string> texts;  // display text, then " locked" for an inaccessible entry
  };
  // The product texts tell which record an entry was made from. In the last case "7&1a" stays
  // locked although its second record is accessible, and "8&2b" stays open although its second is
  // not.
  const Case cases[] = {
      {"one interface with three collections",
       {record("7&1a", "First"), record("7&1a", "Second"), record("7&1a", "Third")},
       {"Acme First(mi_02-7-1a)"}},
      {"two interfaces, their collections interleaved",
       {record("7&1a", "A1"), record("8&2b", "B1"), record("7&1a", "A2"), record("8&2b", "B2")},
       {"Acme A1(mi_02-7-1a)", "Acme B1(mi_02-8-2b)"}},
      {"distinct paths all stay",
       {record("7&1a", "A"), record("8&2b", "B"), record("9&3c", "C")},
       {"Acme A(mi_02-7-1a)", "Acme B(mi_02-8-2b)", "Acme C(mi_02-9-3c)"}},
      {"the first record's access counts",
       {record("7&1a", "A", false), record("7&1a", "A"), record("8&2b", "B"),
        record("8&2b", "B", false)},
       {"Acme A(mi_02-7-1a) locked", "Acme B(mi_02-8-2b)"}},
  };
  for (const Case& c : cases) {
    InProcessBackend backend;
    for (const HidInterfaceInfo& info : c.enumeration) backend.AddInterface(info);
    DeviceList list;
    // Needed even with default settings: before any are applied the filter is "&MI_01", which
    // would leave out these "&mi_02" paths.
    list.ApplySettings(PackageSettings{});
    list.RefreshDeviceList(backend);
    std::vector<std::string> texts;
    for (const DeviceEntry& entry : list.entries()) {
      texts.push_back(entry.displayText + (entry.accessible ? "" : " locked"));
    }
    EXPECT_EQ(texts, c.texts) << c.name;
  }
}

TEST(DeviceList, EntriesCarryTheirIdentityAndCanBeSelectedByIt) {
  InProcessBackend backend;
  const auto add = [&](std::string_view instance, std::string serial, std::string location) {
    HidInterfaceInfo info = Interface(PathWith("&mi_02", instance));
    info.serialNumber = std::move(serial);
    info.location = std::move(location);
    backend.AddInterface(info);
  };
  add("7&1a", "SN0042", "1-1.4");
  add("8&2b", "", "");
  add("9&3c", "SN0042", "1-1.5");
  struct Case {
    DeviceIdentity wanted;
    std::vector<std::string> paths;
  };
  // An empty identity selects everything. The first and third device share a serial number, so the
  // serial alone gives both, and only the location tells them apart.
  const Case cases[] = {
      {{}, {PathWith("&mi_02", "7&1a"), PathWith("&mi_02", "8&2b"), PathWith("&mi_02", "9&3c")}},
      {{"SN0042", ""}, {PathWith("&mi_02", "7&1a"), PathWith("&mi_02", "9&3c")}},
      {{"", "1-1.5"}, {PathWith("&mi_02", "9&3c")}},
      {{"SN0042", "1-1.4"}, {PathWith("&mi_02", "7&1a")}},
      {{"SN0043", ""}, {}},
  };
  for (const Case& c : cases) {
    DeviceList list;
    list.ApplySettings(PackageSettings{});
    list.SelectOnly(c.wanted);
    list.RefreshDeviceList(backend);
    EXPECT_EQ(Paths(list), c.paths) << c.wanted.serialNumber << " " << c.wanted.location;
  }
  DeviceList all;
  all.ApplySettings(PackageSettings{});
  all.RefreshDeviceList(backend);
  ASSERT_EQ(all.count(), 3);
  EXPECT_EQ(all.entries()[0].identity.serialNumber, "SN0042");
  EXPECT_EQ(all.entries()[0].identity.location, "1-1.4");
  // A device that reports neither serial number nor location is still listed, with both texts
  // empty.
  EXPECT_EQ(all.entries()[1].identity.serialNumber, "");
  EXPECT_EQ(all.entries()[1].identity.location, "");
}

TEST(DeviceList, DisplayTextsAndRefreshFromNothing) {
  InProcessBackend backend;
  backend.AddInterface(Interface(PathWith("&mi_02"), "Acme", "Receiver"));
  backend.AddInterface(Interface(PathWith("&mi_02", "8&2b"), "", "Dongle"));
  // This path has no "&pid", so nothing can be taken from it for the brackets; with empty names
  // too, the text shrinks to " ()".
  backend.AddInterface(Interface(std::string("\\\\?\\hid#vid_046d&mi_02#{x}"), "", ""));
  PackageSettings settings;
  DeviceList list;
  list.ApplySettings(settings);
  list.RefreshDeviceList(backend);
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.EntryAt(0)->displayText, "Acme Receiver(mi_02-7-1a-0-0000)");
  EXPECT_EQ(list.EntryAt(1)->displayText, " Dongle(mi_02-8-2b)");
  EXPECT_EQ(list.EntryAt(2)->displayText, " ()");

  backend.RemoveInterface(PathWith("&mi_02"));
  // A refresh starts from an empty list: were the new entries appended to the old three, the count
  // would be 5 and not 2.
  list.RefreshDeviceList(backend);
  EXPECT_EQ(list.count(), 2);
  EXPECT_EQ(list.EntryAt(0)->displayText, " Dongle(mi_02-8-2b)");
}

TEST(DeviceList, EntryAtAndComboFill) {
  InProcessBackend backend;
  DeviceList list;
  PackageSettings settings;
  // An empty filter lets all three markers added below through.
  settings.filter = "";
  list.ApplySettings(settings);
  list.RefreshDeviceList(backend);
  EXPECT_EQ(list.EntryAt(0), nullptr);
  const DeviceComboFill empty = FillDeviceCombo(list, 2);
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(empty.selectedIndex, 0);
  // With no items the index falls back to 0, but the item to highlight is -1, as there is none.
  EXPECT_EQ(empty.selectedItem, -1);

  for (const char* marker : {"&mi_00", "&mi_01", "&mi_02"}) {
    backend.AddInterface(Interface(PathWith(marker)));
  }
  list.RefreshDeviceList(backend);
  EXPECT_EQ(list.EntryAt(1)->path, PathWith("&mi_01"));
  EXPECT_EQ(list.EntryAt(3)->path, PathWith("&mi_02"));   // past the end: the last entry
  // A negative index also gives the last entry. Only an empty list gives a null pointer, so
  // callers have to check for that.
  EXPECT_EQ(list.EntryAt(-1)->path, PathWith("&mi_02"));

  const DeviceComboFill kept = FillDeviceCombo(list, 2);
  EXPECT_EQ(kept.items.size(), 3u);
  EXPECT_EQ(kept.selectedIndex, 2);
  EXPECT_EQ(kept.selectedItem, 2);
  // With three items the valid indexes are 0 to 2, so 3 falls back to the first item.
  const DeviceComboFill reset = FillDeviceCombo(list, 3);  // the selected device has gone
  EXPECT_EQ(reset.selectedIndex, 0);
  EXPECT_EQ(reset.selectedItem, 0);
}

}  // namespace
}  // namespace tovikdfu
