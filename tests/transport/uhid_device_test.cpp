// What the kernel HID device tells the kernel and takes from it, checked without /dev/uhid.

#include "devsim/uhid_device.h"

#include <gtest/gtest.h>
#include <linux/uhid.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "protocol/frames.h"

namespace tovikdfu {
namespace {

// The report layout a HID parser takes from a descriptor's short items.
struct Layout {
  int inputBits = 0;
  int outputBits = 0;
  int featureBits = 0;
  bool reportIds = false;
  bool wellFormed = true;  // every item complete, every collection closed
  unsigned firstUsagePage = 0;
};

Layout Parse(const std::uint8_t* data, std::size_t size) {
  Layout layout;
  int reportSize = 0, reportCount = 0, depth = 0;
  std::size_t at = 0;
  while (at < size) {
    const std::uint8_t prefix = data[at++];
    const std::size_t length = (prefix & 3) == 3 ? 4 : prefix & 3;
    if (prefix == 0xFE || at + length > size) return {.wellFormed = false};
    unsigned value = 0;
    for (std::size_t i = 0; i < length; ++i) value |= unsigned{data[at + i]} << (8 * i);
    at += length;
    switch (prefix & 0xFC) {
      case 0x04:  // Usage Page
        if (layout.firstUsagePage == 0) layout.firstUsagePage = value;
        break;
      case 0x74:
        reportSize = static_cast<int>(value);
        break;
      case 0x94:
        reportCount = static_cast<int>(value);
        break;
      case 0x84:
        layout.reportIds = true;
        break;
      case 0x80:
        layout.inputBits += reportSize * reportCount;
        break;
      case 0x90:
        layout.outputBits += reportSize * reportCount;
        break;
      case 0xB0:
        layout.featureBits += reportSize * reportCount;
        break;
      case 0xA0:
        ++depth;
        break;
      case 0xC0:
        if (--depth < 0) layout.wellFormed = false;
        break;
    }
  }
  if (depth != 0) layout.wellFormed = false;
  return layout;
}

TEST(UhidDeviceTest, CreateRequestDescribesAVendorUsbDeviceWith64ByteReports) {
  devsim::UhidIdentity identity{0x1915, 0x520F, std::string(200, 'n'), "tovikdfu-devsim/uhid0",
                                "EMU0"};
  const auto event = std::make_unique<uhid_event>();
  std::memset(event.get(), 0xAA, sizeof *event);  // nothing of an earlier event may remain
  devsim::BuildCreateRequest(identity, *event);

  // Copies: the fields of the packed structure bind to no reference.
  const std::uint32_t type = event->type;
  EXPECT_EQ(type, UHID_CREATE2);
  const uhid_create2_req& create = event->u.create2;
  const std::uint16_t bus = create.bus, descriptorSize = create.rd_size;
  const std::uint32_t vendor = create.vendor, product = create.product;
  EXPECT_EQ(bus, BUS_USB);
  EXPECT_EQ(vendor, 0x1915u);
  EXPECT_EQ(product, 0x520Fu);
  // A name longer than its field is cut and still ends in NUL.
  const auto* name = reinterpret_cast<const char*>(create.name);
  EXPECT_EQ(std::string(name, strnlen(name, sizeof create.name)), std::string(127, 'n'));
  EXPECT_STREQ(reinterpret_cast<const char*>(create.phys), "tovikdfu-devsim/uhid0");
  EXPECT_STREQ(reinterpret_cast<const char*>(create.uniq), "EMU0");

  ASSERT_EQ(descriptorSize, devsim::UhidReportDescriptor().size());
  const Layout layout = Parse(create.rd_data, descriptorSize);
  EXPECT_TRUE(layout.wellFormed);
  EXPECT_EQ(layout.firstUsagePage, 0xFF00u);
  EXPECT_FALSE(layout.reportIds);
  EXPECT_EQ(layout.inputBits, 64 * 8);
  EXPECT_EQ(layout.outputBits, 64 * 8);
  EXPECT_EQ(layout.featureBits, 0);
  EXPECT_EQ(create.rd_data[descriptorSize], 0);  // nothing after the descriptor
}

TEST(UhidDeviceTest, OutputPayloadBecomesTheReportData) {
  // Bytes 0x40, 0x41, ... after `prefix`, `size` bytes in all.
  const auto payload = [](std::vector<std::uint8_t> prefix, std::size_t size) {
    for (std::uint8_t next = 0x40; prefix.size() < size; ++next) prefix.push_back(next);
    return prefix;
  };
  struct Case {
    const char* what;
    std::vector<std::uint8_t> payload;
    std::uint8_t first, last;  // report[0] and report[63]
  };
  const Case cases[] = {
      {"report ID 0, then 64 bytes", payload({0}, 65), 0x40, 0x7F},
      {"64 bytes starting with 0", payload({0}, 64), 0x00, 0x7E},
      {"65 bytes without a leading 0", payload({0x55}, 65), 0x55, 0x7E},
      {"short report", payload({0x55}, 3), 0x55, 0x00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Report report = devsim::OutputReportData(c.payload);
    EXPECT_EQ(report[0], c.first);
    EXPECT_EQ(report[63], c.last);
  }
}

TEST(UhidDeviceTest, ShortFaultSendsHalfOfTheSameReply) {
  Report request{};
  request[0] = 0x0A;  // the frame marker
  request[1] = CMD_VERSION;
  const devsim::Response::Reply whole = devsim::DeviceModel({}).Handle(request).replies.at(0);
  struct Case {
    const char* what;
    std::vector<devsim::FaultPlan> faults;
    std::size_t length;  // the input report's size as the kernel is told it
  };
  const Case cases[] = {
      {"no fault", {}, 64},
      {"short on the first version query", {{CMD_VERSION, 0, devsim::Fault::kShort}}, 32},
      {"short on a later one", {{CMD_VERSION, 1, devsim::Fault::kShort}}, 64},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    devsim::DeviceConfig config;
    config.faults = c.faults;
    const devsim::Response response = devsim::DeviceModel(config).Handle(request);
    ASSERT_EQ(response.replies.size(), 1u);
    EXPECT_EQ(response.replies[0].report, whole.report);  // the bytes themselves are right
    const auto event = std::make_unique<uhid_event>();
    std::memset(event.get(), 0xAA, sizeof *event);
    devsim::BuildInputReport(response.replies[0], *event);
    const std::uint32_t type = event->type;
    const std::uint16_t size = event->u.input2.size;
    EXPECT_EQ(type, UHID_INPUT2);
    EXPECT_EQ(size, c.length);
    EXPECT_EQ(std::memcmp(event->u.input2.data, whole.report.data(), c.length), 0);
    EXPECT_EQ(event->u.input2.data[c.length], 0);  // nothing of the rest goes out
  }
}

}  // namespace
}  // namespace tovikdfu
