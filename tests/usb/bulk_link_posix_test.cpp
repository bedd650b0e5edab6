// The native choice between a terminal line, bulk pipes and no link, made
// from a fake sysfs tree, and the bulk paths' failures that need no device.
// A real bulk transfer needs a real cradle (see docs/qorusb.md).
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/text.h"
#include "tests/usb/fake_sysfs.h"
#include "tests/usb/usb_descriptors.h"
#include "usb/link_io.h"

using namespace qor;
using namespace qor::usb;

namespace {

struct SysfsRoot {
  explicit SysfsRoot(const std::string& root) { setenv("QOR_SYSFS_ROOT", root.c_str(), 1); }
  ~SysfsRoot() { unsetenv("QOR_SYSFS_ROOT"); }
};

void SetClass(test::FakeSysfs& sysfs, const std::string& interface, const char* triple) {
  std::string text = triple;  // "ef/01/01"
  sysfs.SetAttribute(interface, "bInterfaceClass", text.substr(0, 2));
  sysfs.SetAttribute(interface, "bInterfaceSubClass", text.substr(3, 2));
  sysfs.SetAttribute(interface, "bInterfaceProtocol", text.substr(6, 2));
}

// A device of the listed model 045e:00ce whose product is "Datalogic Serial".
void AddListedModel(test::FakeSysfs& sysfs, const std::string& name, int address,
                    const std::vector<std::string>& drivers) {
  sysfs.AddUsbDevice(name, 0x045e, 0x00ce, 0x0100, 1, address, drivers);
  sysfs.SetAttribute(name, "product", "Datalogic Serial");
}

std::vector<std::u16string> Paths(const std::vector<PresentDevice>& present, DeviceKind kind) {
  std::vector<std::u16string> paths;
  for (const PresentDevice& device : present)
    if (device.kind == kind) paths.push_back(device.path);
  return paths;
}

TEST(BulkLinkTest, EachUsbDeviceIsALineBulkPipesOrNothing) {
  test::FakeSysfs sysfs;
  using test::BulkDevice;
  using test::Configuration;
  using test::DeviceDescriptors;

  // Windows Mobile class, no driver, bulk both ways, a model not in the
  // table: a sync device through its pipes.
  sysfs.AddUsbDevice("1-1", 0x0bb4, 0x0a51, 0x0000, 1, 2, {""});
  SetClass(sysfs, "1-1:1.0", "ef/01/01");
  sysfs.SetBinaryAttribute("1-1", "descriptors", BulkDevice());
  // A listed model with a vendor-class interface and no driver: a COM port
  // through its pipes.
  AddListedModel(sysfs, "1-2", 3, {""});
  sysfs.SetBinaryAttribute("1-2", "descriptors", BulkDevice());
  // A listed model whose serial driver made a line: the line, not the pipes.
  AddListedModel(sysfs, "1-3", 4, {"cdc_acm"});
  sysfs.AddTty("1-3", 0, "ttyACM0");
  sysfs.SetBinaryAttribute("1-3", "descriptors", BulkDevice());
  // A model not in the table, vendor class, no driver: nothing.
  sysfs.AddUsbDevice("1-4", 0x1234, 0x5678, 0x0100, 1, 5, {""});
  sysfs.SetBinaryAttribute("1-4", "descriptors", BulkDevice());
  // Windows Mobile class with an interrupt pipe only (a network adapter's
  // control interface): nothing.
  sysfs.AddUsbDevice("1-5", 0x0bb4, 0x0a52, 0x0000, 1, 6, {""});
  SetClass(sysfs, "1-5:1.0", "ef/01/01");
  sysfs.SetBinaryAttribute("1-5", "descriptors",
                           DeviceDescriptors({Configuration(1, {{0, {{0x81, test::kInterrupt, 8}}}})}));
  // Windows Mobile class that the network driver took: nothing.
  sysfs.AddUsbDevice("1-6", 0x0bb4, 0x0a53, 0x0000, 1, 7, {"rndis_host"});
  SetClass(sysfs, "1-6:1.0", "ef/01/01");
  sysfs.SetBinaryAttribute("1-6", "descriptors", BulkDevice());
  // A composite device: a line on interface 0 and an unserved Windows Mobile
  // interface 1 with pipes of its own, each a device of its own.
  sysfs.AddUsbDevice("1-7", 0x0bb4, 0x0a54, 0x0000, 1, 8, {"cdc_acm", ""});
  SetClass(sysfs, "1-7:1.1", "ef/01/01");
  sysfs.SetBinaryAttribute(
      "1-7", "descriptors",
      DeviceDescriptors({Configuration(1, {{0, {{0x83, test::kInterrupt, 8}}}, {1, {{0x81}, {0x02}}}})}));
  // A listed model that usbfs holds (as our own open link does): still the
  // same bulk device.
  AddListedModel(sysfs, "1-8", 9, {"usbfs"});
  sysfs.SetBinaryAttribute("1-8", "descriptors", BulkDevice());
  // A listed model with no descriptors to read: nothing.
  AddListedModel(sysfs, "1-9", 10, {""});
  // A single device with two interfaces (device class 02, as CDC ACM
  // devices are) whose second has a driver: the driver serves the device.
  AddListedModel(sysfs, "2-1", 2, {"", "cdc_acm"});
  sysfs.SetAttribute("2-1", "bDeviceClass", "02");
  sysfs.SetBinaryAttribute("2-1", "descriptors", BulkDevice());
  SysfsRoot root(sysfs.root());

  auto io = MakeLinkIo();
  std::vector<PresentDevice> present = io->PresentDevices();
  EXPECT_EQ(Paths(present, DeviceKind::sync_serial), (std::vector<std::u16string>{u"usb:1-1:1.0", u"usb:1-7:1.1"}));
  EXPECT_EQ(Paths(present, DeviceKind::com_port),
            (std::vector<std::u16string>{u"usb:1-2:1.0", u"usb:1-8:1.0", u"/dev/ttyACM0"}));
  // Sync devices come first, as the design lists them.
  ASSERT_FALSE(present.empty());
  EXPECT_EQ(present.front().kind, DeviceKind::sync_serial);

  DeviceDescription description;
  ASSERT_TRUE(io->DescribeDevice(u"USB:1-2:1.0", DeviceKind::com_port, &description));
  EXPECT_EQ(description.hardwareIds,
            (std::vector<std::u16string>{u"USB\\VID_045E&PID_00CE&REV_0100", u"USB\\VID_045E&PID_00CE"}));
  EXPECT_EQ(description.busDescription, u"Datalogic Serial");
  ASSERT_TRUE(io->DescribeDevice(u"usb:1-7:1.1", DeviceKind::sync_serial, &description));
  EXPECT_EQ(description.hardwareIds,
            (std::vector<std::u16string>{u"USB\\VID_0BB4&PID_0A54&REV_0000&MI_01", u"USB\\VID_0BB4&PID_0A54&MI_01"}));
  EXPECT_FALSE(io->DescribeDevice(u"usb:1-7:1.1", DeviceKind::com_port, &description));
  EXPECT_FALSE(io->DescribeDevice(u"usb:1-4:1.0", DeviceKind::com_port, &description));
}

TEST(BulkLinkTest, ABulkPathThatCannotBeOpenedSaysWhy) {
  namespace fs = std::filesystem;
  test::FakeSysfs sysfs;
  fs::path nodes = fs::path(sysfs.root()).parent_path() / "usbfs-nodes";
  fs::create_directories(nodes);
  // A node that is a plain file is no USB device.
  std::ofstream(nodes / "plain").put('x');

  sysfs.AddUsbDevice("1-1", 0x0bb4, 0x0a51, 0x0000, 1, 2, {""});
  SetClass(sysfs, "1-1:1.0", "ef/01/01");
  sysfs.SetBinaryAttribute("1-1", "descriptors", test::BulkDevice());
  sysfs.SetProperty("1-1", "DEVNAME", (nodes / "missing").string());
  sysfs.AddUsbDevice("1-2", 0x0bb4, 0x0a51, 0x0000, 1, 3, {""});
  SetClass(sysfs, "1-2:1.0", "ef/01/01");
  sysfs.SetBinaryAttribute("1-2", "descriptors", test::BulkDevice());
  sysfs.SetProperty("1-2", "DEVNAME", (nodes / "plain").string());
  sysfs.AddUsbDevice("1-3", 0x1234, 0x5678, 0x0100, 1, 4, {""});  // no link: not in the table
  sysfs.SetBinaryAttribute("1-3", "descriptors", test::BulkDevice());
  sysfs.SetProperty("1-3", "DEVNAME", (nodes / "plain").string());
  SysfsRoot root(sysfs.root());

  struct OpenCase {
    const char16_t* path;
    OpenFailure failure;
  };
  const OpenCase cases[] = {
      {u"usb:1-1:1.0", OpenFailure::not_found},  // its usbfs node is gone
      {u"usb:1-2:1.0", OpenFailure::other},      // its node is no USB device
      {u"usb:1-3:1.0", OpenFailure::other},      // there, but no link
      {u"usb:9-9:1.0", OpenFailure::not_found},  // no such interface
      {u"usb:../1-1", OpenFailure::not_found},   // no interface name at all
  };
  auto io = MakeLinkIo();
  for (const OpenCase& c : cases) {
    SCOPED_TRACE(platform::to_ansi(c.path));
    OpenFailure failure = OpenFailure::none;
    EXPECT_EQ(io->Open(c.path, &failure), nullptr);
    EXPECT_EQ(failure, c.failure);
  }
  // A reset needs a USB device behind the path.
  EXPECT_FALSE(io->RestartDevice(u"usb:1-1:1.0"));
  EXPECT_FALSE(io->RestartDevice(u"usb:1-2:1.0"));
  EXPECT_FALSE(io->RestartDevice(u"usb:9-9:1.0"));
  EXPECT_FALSE(io->RestartDevice(u"/dev/ttyACM9"));
}

}  // namespace
