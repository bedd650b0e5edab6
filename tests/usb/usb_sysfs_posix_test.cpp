// The native device-and-driver layer against a fake sysfs tree: the devices
// and ids it lists, the binding of kernel drivers, and a whole installer run
// through it. Never the machine's own devices.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "tests/support/temp_folder.h"
#include "tests/usb/fake_sysfs.h"
#include "usb/drivers/driver_lists.h"
#include "usb/drivers/installer.h"
#include "usb/drivers/native_driver.h"
#include "usb/drivers/usb_sysfs.h"

namespace qor::usb {
namespace {

std::vector<std::u16string> Ids(std::initializer_list<const char*> ids) {
  std::vector<std::u16string> out;
  for (const char* id : ids) out.emplace_back(id, id + std::char_traits<char>::length(id));
  return out;
}

TEST(UsbSysfsTest, DevicesAndTheirIdsAsWindowsListsThem) {
  test::FakeSysfs sysfs;
  sysfs.AddUsbDevice("1-1", 0x0b0b, 0x00ce, 0x0100, 1, 4, {""});                   // one interface, no driver
  sysfs.AddUsbDevice("1-2", 0x1d6b, 0x0002, 0x0510, 1, 5, {"usbhid"});             // working
  sysfs.AddUsbDevice("2-1", 0x0b0b, 0x00cf, 0x0203, 2, 9, {"cdc_acm", ""});        // composite, one waiting

  std::vector<sysfs::UsbDeviceNode> nodes = sysfs::ListDevices(sysfs.root());
  ASSERT_EQ(nodes.size(), 3u);
  EXPECT_EQ(nodes[2].name, "2-1");
  EXPECT_EQ(nodes[2].vendor, 0x0b0b);
  EXPECT_EQ(nodes[2].product, 0x00cf);
  ASSERT_EQ(nodes[2].interfaces.size(), 2u);
  EXPECT_EQ(nodes[2].interfaces[0].driver, "cdc_acm");
  EXPECT_EQ(nodes[2].interfaces[1].name, "2-1:1.1");
  EXPECT_EQ(nodes[2].interfaces[1].driver, "");

  std::vector<UsbDevice> view = sysfs::InstallerView(nodes);
  ASSERT_EQ(view.size(), 5u);
  EXPECT_EQ(view[0].hardwareIds, Ids({"USB\\VID_0B0B&PID_00CE&REV_0100", "USB\\VID_0B0B&PID_00CE"}));
  EXPECT_TRUE(view[0].hasProblem);
  EXPECT_EQ(view[0].problem, kProblemFailedInstall);
  EXPECT_FALSE(view[1].hasProblem);
  EXPECT_FALSE(view[2].hasProblem);  // the composite parent
  EXPECT_EQ(view[3].hardwareIds, Ids({"USB\\VID_0B0B&PID_00CF&REV_0203&MI_00", "USB\\VID_0B0B&PID_00CF&MI_00"}));
  EXPECT_FALSE(view[3].hasProblem);
  EXPECT_EQ(view[4].hardwareIds, Ids({"USB\\VID_0B0B&PID_00CF&REV_0203&MI_01", "USB\\VID_0B0B&PID_00CF&MI_01"}));
  EXPECT_TRUE(view[4].hasProblem);

  // Every entry has its own instance.
  for (std::size_t i = 0; i < view.size(); ++i)
    for (std::size_t j = i + 1; j < view.size(); ++j) EXPECT_NE(view[i].instance, view[j].instance);

  // Only a device whose class is decided per interface, with a single
  // configuration, is split; any other covers all its interfaces itself.
  struct Row {
    const char* name;
    const char* deviceClass;  // class, subclass, protocol
    const char* subClass;
    const char* protocol;
    const char* configurations;
    std::size_t entries;
    bool deviceWaits;
  };
  const Row rows[] = {
      {"3-1", "02", "00", "00", "1", 1, true},   // communications device class
      {"3-2", "ef", "02", "01", "1", 3, false},  // interface association: composite
      {"3-3", "ef", "02", "02", "1", 1, true},   // not the association triple
      {"3-4", "00", "00", "00", "2", 1, true},   // two configurations
  };
  test::FakeSysfs classes;
  for (const Row& row : rows) {
    classes.AddUsbDevice(row.name, 0x0b0b, 0x00d0, 0x0100, 3, 1, {"cdc_acm", ""});
    classes.SetAttribute(row.name, "bDeviceClass", row.deviceClass);
    classes.SetAttribute(row.name, "bDeviceSubClass", row.subClass);
    classes.SetAttribute(row.name, "bDeviceProtocol", row.protocol);
    classes.SetAttribute(row.name, "bNumConfigurations", row.configurations);
  }
  std::vector<sysfs::UsbDeviceNode> classNodes = sysfs::ListDevices(classes.root());
  ASSERT_EQ(classNodes.size(), std::size(rows));
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].name);
    std::vector<UsbDevice> entries = sysfs::InstallerView({classNodes[i]});
    ASSERT_EQ(entries.size(), rows[i].entries);
    EXPECT_EQ(entries[0].hardwareIds, Ids({"USB\\VID_0B0B&PID_00D0&REV_0100", "USB\\VID_0B0B&PID_00D0"}));
    EXPECT_EQ(entries[0].hasProblem, rows[i].deviceWaits);
  }

  test::FakeSysfs empty;
  EXPECT_TRUE(sysfs::ListDevices(empty.root()).empty());
  EXPECT_TRUE(sysfs::ListDevices(empty.root() + "/missing").empty());
}

TEST(UsbSysfsTest, BindingWritesTheWaitingInterfacesToTheDriver) {
  test::FakeSysfs sysfs;
  sysfs.AddUsbDevice("2-1", 0x0b0b, 0x00cf, 0x0203, 2, 9, {"cdc_acm", ""});
  sysfs.AddDriver("usbserial");

  EXPECT_EQ(sysfs::BindDriver(sysfs.root(), u"usb\\vid_0b0b&pid_00cf&mi_01", "usbserial"), 0);
  EXPECT_EQ(sysfs.Read("bus/usb/drivers/usbserial/bind"), "2-1:1.1");

  // No such driver loaded, no device with the id, a name that is a path.
  EXPECT_NE(sysfs::BindDriver(sysfs.root(), u"USB\\VID_0B0B&PID_00CF&MI_01", "missing"), 0);
  EXPECT_NE(sysfs::BindDriver(sysfs.root(), u"USB\\VID_FFFF&PID_0001", "usbserial"), 0);
  EXPECT_NE(sysfs::BindDriver(sysfs.root(), u"USB\\VID_0B0B&PID_00CF&MI_01", "../usbserial"), 0);
}

// A driver that accepts the id but whose probe declines the interface
// leaves the device without a driver: that is a failed installation, and
// the installer's loop ends there.
TEST(UsbSysfsTest, ABindThatLeavesTheInterfaceUnboundFails) {
  test::FakeSysfs sysfs;
  sysfs.AddUsbDevice("1-1", 0x0b0b, 0x0001, 0x0100, 1, 4, {""});
  sysfs.AddUsbDevice("1-2", 0x0b0b, 0x0002, 0x0100, 1, 5, {""});
  // The bind write fails, the new_id write succeeds, and nothing binds.
  std::filesystem::create_directories(sysfs.root() + "/bus/usb/drivers/cdc_acm/bind");
  sysfs.AddDriver("cdc_acm");

  EXPECT_EQ(sysfs::BindDriver(sysfs.root(), u"USB\\VID_0B0B&PID_0001", "cdc_acm"), ENODEV);
  EXPECT_EQ(sysfs.Read("bus/usb/drivers/cdc_acm/new_id"), "0B0B 0001");

  test::TempFolder packages;
  std::ofstream(packages.path() / "acme.inf", std::ios::binary)
      << "[Version]\r\nSignature=$Chicago$\r\n[Manufacturer]\r\nA=Models\r\n"
         "[Models]\r\nD=Acm,USB\\VID_0B0B&PID_0001\r\nD=Acm,USB\\VID_0B0B&PID_0002\r\n[Acm]\r\nLinuxDriver=cdc_acm\r\n";
  setenv("QOR_SYSFS_ROOT", sysfs.root().c_str(), 1);
  setenv("QOR_DRIVER_DIR", (packages.path() / "store").c_str(), 1);
  FreeDriverLists();
  EXPECT_TRUE(InstallDrivers(packages.path().u16string()));
  EXPECT_EQ(TriedDevices().count(), 1u);
  FreeDriverLists();
  unsetenv("QOR_SYSFS_ROOT");
  unsetenv("QOR_DRIVER_DIR");
}

TEST(UsbSysfsTest, NativeChoicesOfTheDriverSystem) {
  test::TempFolder folder;
  std::ofstream(folder.path() / "acme.inf", std::ios::binary)
      << "[Version]\r\nSignature=$Chicago$\r\n[Manufacturer]\r\nA=Models,NTx86\r\n"
         "[Models.NTx86]\r\nD=Cradle_Install,USB\\VID_0B0B&PID_0001\r\nD=Bare_Install,USB\\VID_0B0B&PID_0002\r\n"
         "[Cradle_Install]\r\nCopyFiles=x\r\nlinuxdriver = cdc_acm ; the kernel's own\r\n[Bare_Install]\r\n";
  std::u16string inf = (folder.path() / "acme.inf").u16string();
  EXPECT_EQ(KernelDriverFor(inf, u"USB\\VID_0B0B&PID_0001"), "cdc_acm");
  EXPECT_EQ(KernelDriverFor(inf, u"USB\\VID_0B0B&PID_0002"), "");
  EXPECT_EQ(KernelDriverFor(inf, u"USB\\VID_0B0B&PID_0003"), "");

  // A driver name that is not plain ASCII, here a lone surrogate of a
  // UTF-16 package, names no kernel driver.
  std::u16string utf16 =
      u"\uFEFF[Version]\r\nSignature=$Chicago$\r\n[Manufacturer]\r\nA=M\r\n[M]\r\nD=I,USB\\VID_0B0B&PID_0001\r\n"
      u"[I]\r\nLinuxDriver=cdc_\xD800\r\n";
  std::string bytes;
  for (char16_t c : utf16) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
  std::ofstream(folder.path() / "wide.inf", std::ios::binary) << bytes;
  EXPECT_EQ(KernelDriverFor((folder.path() / "wide.inf").u16string(), u"USB\\VID_0B0B&PID_0001"), "");

  unsetenv("QOR_DRIVER_DIR");
  EXPECT_EQ(NativeDriverFolder(), u"/usr/share/qor/drivers/");
  setenv("QOR_DRIVER_DIR", "/opt/drivers", 1);
  EXPECT_EQ(NativeDriverFolder(), u"/opt/drivers/");
  // A folder name that is not UTF-8 cannot be named: no folder.
  setenv("QOR_DRIVER_DIR", "/opt/dr\xFFvers", 1);
  EXPECT_EQ(NativeDriverFolder(), u"");
  unsetenv("QOR_DRIVER_DIR");

  EXPECT_EQ(RestartCommand(u"Restart", 30), (std::vector<std::string>{"shutdown", "-r", "+1", "Restart"}));
  EXPECT_EQ(RestartCommand(u"Restart", 61), (std::vector<std::string>{"shutdown", "-r", "+2", "Restart"}));
}

// The installer through the native driver system: the package lands in the
// shared driver folder and the waiting device gets the named driver.
TEST(UsbSysfsTest, AWholeInstallerRunOverAFakeTree) {
  test::FakeSysfs sysfs;
  sysfs.AddUsbDevice("1-1", 0x0b0b, 0x0001, 0x0100, 1, 4, {""});
  sysfs.AddUsbDevice("1-2", 0x0b0b, 0x0001, 0x0100, 1, 6, {"cdc_acm"});  // already working
  sysfs.AddDriver("cdc_acm");
  test::TempFolder packages;
  std::filesystem::path store = packages.path() / "store";
  std::ofstream(packages.path() / "acme.inf", std::ios::binary)
      << "[Version]\r\nSignature=$Chicago$\r\n[Manufacturer]\r\nA=Models\r\n"
         "[Models]\r\nD=Cradle_Install,USB\\VID_0B0B&PID_0001\r\n[Cradle_Install]\r\nLinuxDriver=cdc_acm\r\n";
  setenv("QOR_SYSFS_ROOT", sysfs.root().c_str(), 1);
  setenv("QOR_DRIVER_DIR", store.c_str(), 1);

  FreeDriverLists();
  EXPECT_TRUE(InstallDrivers(packages.path().u16string()));
  EXPECT_EQ(sysfs.Read("bus/usb/drivers/cdc_acm/bind"), "1-1:1.0");
  EXPECT_TRUE(std::filesystem::exists(store / "acme.inf"));
  EXPECT_EQ(TriedDevices().count(), 1u);
  FreeDriverLists();

  // Over the shared folder itself: nothing is copied onto itself.
  EXPECT_TRUE(InstallDrivers());
  FreeDriverLists();
  unsetenv("QOR_SYSFS_ROOT");
  unsetenv("QOR_DRIVER_DIR");
}

}  // namespace
}  // namespace qor::usb
