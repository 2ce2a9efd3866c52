#include "transport/usb_location.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

namespace tovikdfu {
namespace {

namespace fs = std::filesystem;

// A small sysfs tree as the kernel lays it out: class/hidraw/<node> links into devices/, and
// the node's `device` link leads to its HID device.
class FakeSysfs {
 public:
  FakeSysfs() { fs::create_directories(root_); }
  ~FakeSysfs() { fs::remove_all(root_); }
  FakeSysfs(const FakeSysfs&) = delete;
  FakeSysfs& operator=(const FakeSysfs&) = delete;

  // A USB device directory (under devices/) with its bus number and port path.
  void AddUsbDevice(const fs::path& directory, std::string_view bus, std::string_view devpath) {
    fs::create_directories(root_ / directory);
    std::ofstream(root_ / directory / "busnum") << bus << "\n";
    std::ofstream(root_ / directory / "devpath") << devpath << "\n";
  }

  // A hidraw node whose HID device is `hidDevice` (under devices/).
  void AddHidraw(std::string_view node, const fs::path& hidDevice) {
    const fs::path nodeDirectory = hidDevice / "hidraw" / node;
    fs::create_directories(root_ / nodeDirectory);
    fs::create_directories(root_ / "class" / "hidraw");
    fs::create_directory_symlink(fs::path("../..") / nodeDirectory,
                                 root_ / "class" / "hidraw" / node);
    fs::create_directory_symlink("../..", root_ / nodeDirectory / "device");
  }

  const fs::path& root() const { return root_; }

 private:
  fs::path root_ = fs::path(::testing::TempDir()) / ("sysfs-" + std::to_string(::getpid()));
};

TEST(UsbLocation, PortPathOfTheUsbDeviceAboveTheHidrawNode) {
  FakeSysfs sysfs;
  const fs::path controller = "devices/pci0000:00/0000:00:14.0";
  sysfs.AddUsbDevice(controller / "usb1", "1", "0");
  sysfs.AddUsbDevice(controller / "usb1/1-1", "1", "1");
  sysfs.AddUsbDevice(controller / "usb1/1-1/1-1.4", "1", "1.4");
  sysfs.AddHidraw("hidraw3", controller / "usb1/1-1/1-1.4/1-1.4:1.2/0003:1915:520F.0003");
  sysfs.AddUsbDevice(controller / "usb2/2-3", "2", "3");
  sysfs.AddHidraw("hidraw5", controller / "usb2/2-3/2-3:1.0/0003:1915:520F.0005");
  // A uhid device lives under devices/virtual, with no USB device above it.
  sysfs.AddHidraw("hidraw4", "devices/virtual/misc/uhid/0003:1915:520F.0004");
  // A HID device right below a root hub's directory has no port to name.
  sysfs.AddHidraw("hidraw6", controller / "usb1/0003:1915:520F.0006");

  struct Case {
    const char* node;
    const char* location;
  };
  const Case cases[] = {
      {"/dev/hidraw3", "1-1.4"}, {"hidraw3", "1-1.4"}, {"/dev/hidraw5", "2-3"},
      {"/dev/hidraw4", ""},      {"/dev/hidraw6", ""}, {"/dev/hidraw9", ""},
      {"", ""},                  {"/dev/..", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UsbPortPathOfHidraw(sysfs.root(), c.node), c.location) << c.node;
  }
  EXPECT_EQ(UsbPortPathOfHidraw(sysfs.root() / "missing", "/dev/hidraw3"), "");
}

}  // namespace
}  // namespace tovikdfu
