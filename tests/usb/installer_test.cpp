// The installer's rules against a scripted device list: which devices it
// installs, in what order, when it stops, and the one restart request.
#include "usb/drivers/installer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/test_support.h"
#include "tests/usb/scripted_driver_system.h"
#include "usb/drivers/driver_lists.h"

namespace qor::usb {
namespace {

// Builds a device with both flags set and a problem code of 28 by default. In the first test, code
// 1 also counts as waiting while code 10 is left alone, and a false first flag keeps a device out.
UsbDevice Waiting(std::uint32_t instance, std::vector<std::u16string> ids, std::uint32_t problem = 28) {
  return UsbDevice{instance, std::move(ids), true, true, problem};
}

// One package with two models under the NTx86 decoration: Cradle_Install for PID_0001 and
// Dock_Install for PID_0002.
const char kTwoModels[] =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\n"
    "[Manufacturer]\r\nAcme=Models,NTx86\r\n"
    "[Models.NTx86]\r\nCradle=Cradle_Install,USB\\VID_0B0B&PID_0001\r\nDock=Dock_Install,USB\\VID_0B0B&PID_0002\r\n";

// DriverList and TriedDevices are reached through free functions and outlive a test. They are
// emptied before and after each test so one test's entries cannot hide devices in the next.
class InstallerTest : public ::testing::Test {
 protected:
  void SetUp() override { FreeDriverLists(); }
  void TearDown() override { FreeDriverLists(); }

  // Returns the full path in UTF-16, the form the scripted system records in placed and infPath.
  std::u16string Write(const std::string& name, const std::string& bytes) {
    std::ofstream out(folder_.path() / name, std::ios::binary);
    out << bytes;
    return (folder_.path() / name).u16string();
  }
  std::u16string Folder() const { return folder_.path().u16string(); }
  // Empties the test's folder.
  void TearDownFolder() {
    // Removes the folder's entries, not the folder itself, so folder_.path() stays usable.
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path())) std::filesystem::remove_all(entry);
  }

  test::TempFolder folder_;
  ScriptedSystem system_;
};

// Device 1 matches on its second, lower-case id. Device 2 has problem 10 and device 4 has no
// model, so neither is updated. Device 3 has problem 1 and is updated. Device 5 is skipped because
// its first flag is false. The two updates run in device order.
TEST_F(InstallerTest, TwoWaitingDevicesAreInstalledOneAfterTheOther) {
  std::u16string inf = Write("acme.inf", kTwoModels);
  system_.devices = {
      Waiting(1, {u"USB\\VID_0B0B&PID_0001&REV_0100", u"usb\\vid_0b0b&pid_0001"}),
      UsbDevice{2, {u"USB\\VID_0B0B&PID_0002"}, true, true, 10},  // cannot start: not touched
      Waiting(3, {u"USB\\VID_0B0B&PID_0002&REV_0200", u"USB\\VID_0B0B&PID_0002"}, 1),
      Waiting(4, {u"USB\\VID_FFFF&PID_0001"}),  // no package for it
      UsbDevice{5, {u"USB\\VID_0B0B&PID_0001"}, false, true, 28},  // status unreadable
  };

  EXPECT_TRUE(InstallDrivers(Folder(), system_));

  // The package is placed once, even though two of its models are used.
  EXPECT_EQ(system_.placed, std::vector<std::u16string>{inf});
  ASSERT_EQ(system_.updates.size(), 2u);
  // The device's own spelling of the matched id, with that entry's package.
  EXPECT_EQ(system_.updates[0].hardwareId, u"usb\\vid_0b0b&pid_0001");
  EXPECT_EQ(system_.updates[0].infPath, inf);
  EXPECT_FALSE(system_.updates[0].interactive);
  EXPECT_EQ(system_.updates[1].hardwareId, u"USB\\VID_0B0B&PID_0002");
  EXPECT_TRUE(system_.restarts.empty());
  // Both models of the one package are in the list. Only the two updated devices, 1 and 3, are
  // recorded as tried.
  EXPECT_EQ(DriverList().count(), 2u);
  EXPECT_EQ(TriedDevices().count(), 2u);
  EXPECT_TRUE(TriedDevices().Contains(3));
  EXPECT_FALSE(TriedDevices().Contains(2));
}

// With updatesFixDevices false the device keeps waiting after its update. Error 5 is not one that
// gets an interactive retry, so exactly one update is made.
TEST_F(InstallerTest, ATriedDeviceIsNeverYieldedAgain) {
  Write("acme.inf", kTwoModels);
  system_.devices = {Waiting(7, {u"USB\\VID_0B0B&PID_0001"})};
  system_.updatesFixDevices = false;
  system_.answers = {DriverUpdate{false, 5, false}};  // access denied: no retry

  EXPECT_TRUE(InstallDrivers(Folder(), system_));
  EXPECT_EQ(system_.updates.size(), 1u);

  // Still waiting, but already tried (a later device-tree change in QorUsb).
  std::u16string id;
  // Instance 7 is in TriedDevices, so it is not reported even though it still has a problem.
  EXPECT_FALSE(FindDeviceNeedingDriver(&id, system_));

  // Another device with the same id is new.
  system_.devices.push_back(Waiting(8, {u"USB\\VID_0B0B&PID_0001"}));
  // Trying is recorded per instance, not per id, so instance 8 is reported with its own id.
  EXPECT_TRUE(FindDeviceNeedingDriver(&id, system_));
  EXPECT_EQ(id, u"USB\\VID_0B0B&PID_0001");
}

// The first update fails with error 2. The loop stops there, so device 2 is never updated, yet
// InstallDrivers still returns true.
TEST_F(InstallerTest, TheLoopEndsAtTheFirstFailure) {
  Write("acme.inf", kTwoModels);
  system_.devices = {Waiting(1, {u"USB\\VID_0B0B&PID_0001"}), Waiting(2, {u"USB\\VID_0B0B&PID_0002"})};
  system_.answers = {DriverUpdate{false, 2, false}};

  EXPECT_TRUE(InstallDrivers(Folder(), system_));
  ASSERT_EQ(system_.updates.size(), 1u);
  EXPECT_EQ(system_.updates[0].hardwareId, u"USB\\VID_0B0B&PID_0001");
  EXPECT_EQ(TriedDevices().count(), 1u);
}

// The codes marked true each get a second, interactive attempt after the first fails. The others
// end with the single non-interactive attempt.
TEST_F(InstallerTest, UnsignedPackagesAreRetriedInteractivelyOnce) {
  Write("acme.inf", kTwoModels);
  struct Case {
    std::uint32_t error;
    bool retried;
  };
  const Case cases[] = {{1004, true},       {0x800B0100, true}, {0xE000022F, true}, {0xE000023F, true},
                        {0xE0000247, true}, {0xE0000248, false}, {2, false},        {0x800B0101, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    // Emptied for each case, because device 1 would otherwise already be tried from the case
    // before.
    FreeDriverLists();
    ScriptedSystem system;
    system.devices = {Waiting(1, {u"USB\\VID_0B0B&PID_0001"})};
    system.answers = {DriverUpdate{false, c.error, false}, DriverUpdate{true, 0, false}};
    EXPECT_TRUE(InstallDrivers(Folder(), system));
    ASSERT_EQ(system.updates.size(), c.retried ? 2u : 1u);
    EXPECT_FALSE(system.updates[0].interactive);
    if (c.retried) {
      EXPECT_TRUE(system.updates[1].interactive);
    }
  }

  // A failed interactive retry fails the installation.
  FreeDriverLists();
  ScriptedSystem system;
  system.devices = {Waiting(1, {u"USB\\VID_0B0B&PID_0001"})};
  // Both the first attempt and the interactive retry fail. Two updates are made, and the result of
  // InstallDrivers is not checked here.
  system.answers = {DriverUpdate{false, 1004, false}, DriverUpdate{false, 1223, false}};
  InstallDrivers(Folder(), system);
  EXPECT_EQ(system.updates.size(), 2u);
  std::u16string id;
  bool restart = false;
  // A fresh instance, so it is not already tried. The failed retry makes InstallDriverFor return
  // false, and restart stays false even though that answer's third field is set.
  system.devices = {Waiting(2, {u"USB\\VID_0B0B&PID_0001"})};
  system.answers = {DriverUpdate{false, 1004, false}, DriverUpdate{false, 1223, true}};
  ASSERT_TRUE(FindDeviceNeedingDriver(&id, system));
  EXPECT_FALSE(InstallDriverFor(id, &restart, system));
  EXPECT_FALSE(restart);
}

// Both updates succeed and each asks for a restart. Only one restart request follows, made after
// the last update, with the message shown and the value 30.
TEST_F(InstallerTest, RestartFlagsAreCollectedIntoOneRequestAtTheEnd) {
  Write("acme.inf", kTwoModels);
  system_.devices = {Waiting(1, {u"USB\\VID_0B0B&PID_0001"}), Waiting(2, {u"USB\\VID_0B0B&PID_0002"})};
  system_.answers = {DriverUpdate{true, 0, true}, DriverUpdate{true, 0, true}};

  EXPECT_TRUE(InstallDrivers(Folder(), system_));
  EXPECT_EQ(system_.sequence, (std::vector<std::string>{"update", "update", "restart"}));
  ASSERT_EQ(system_.restarts.size(), 1u);
  EXPECT_EQ(system_.restarts[0].first, u"This device cannot work properly until you restart your computer");
  EXPECT_EQ(system_.restarts[0].second, 30u);
}

// InstallDrivers builds the driver list even though no device is waiting. InstallDriverFor then
// matches "usb\\VID_..." against the list's "USB\\VID_...". A restart flag that is already true
// stays true when the answer asks for none, a null flag pointer is accepted, and an id with no
// entry returns false.
TEST_F(InstallerTest, InstallDriverForSetsButNeverClearsTheRestartFlag) {
  Write("acme.inf", kTwoModels);
  InstallDrivers(Folder(), system_);

  bool restart = true;
  system_.answers = {DriverUpdate{true, 0, false}};
  EXPECT_TRUE(InstallDriverFor(u"usb\\VID_0B0B&PID_0002", &restart, system_));
  EXPECT_TRUE(restart);
  system_.answers = {DriverUpdate{true, 0, true}};
  EXPECT_TRUE(InstallDriverFor(u"USB\\VID_0B0B&PID_0002", nullptr, system_));
  EXPECT_FALSE(InstallDriverFor(u"USB\\VID_0B0B&PID_0003", &restart, system_));
}

// broken.INF has no Version signature, so it gives no models but is still placed. The extension is
// matched in any case. readme.txt is ignored despite valid content. With no models, nothing is
// updated or tried and the result is false. A folder that does not exist places nothing.
TEST_F(InstallerTest, UnreadablePackagesAreStillPlacedAndAFolderWithoutThemInstallsNothing) {
  std::u16string broken = Write("broken.INF", "[Manufacturer]\r\nAcme=Models\r\n");
  Write("readme.txt", kTwoModels);
  system_.devices = {Waiting(1, {u"USB\\VID_0B0B&PID_0001"})};

  EXPECT_FALSE(InstallDrivers(Folder(), system_));
  EXPECT_EQ(system_.placed, std::vector<std::u16string>{broken});
  EXPECT_TRUE(system_.updates.empty());
  EXPECT_TRUE(system_.restarts.empty());
  std::u16string id;
  EXPECT_FALSE(FindDeviceNeedingDriver(&id, system_));
  EXPECT_TRUE(TriedDevices().empty());

  ScriptedSystem empty;
  EXPECT_FALSE(InstallDrivers(Folder() + u"/missing", empty));
  EXPECT_TRUE(empty.placed.empty());
}

// A file name that is not UTF-8 (possible on POSIX file systems) is no
// package we can name; it must not stop the packages beside it.
TEST_F(InstallerTest, AFileNameWithoutAUtf16FormIsSkipped) {
  // On win32 every file name already has a UTF-16 form, so there is nothing to test.
  if (test::on_win32) GTEST_SKIP() << "Windows file names are UTF-16 already";
  std::u16string inf = Write("acme.inf", kTwoModels);
  // Both names hold a byte that is not valid UTF-8. The .inf one must be skipped without blocking
  // acme.inf.
  for (const char* name : {"bad\xFF.inf", "bad\xFE.txt"})
    std::ofstream(folder_.path() / name, std::ios::binary) << kTwoModels;
  system_.devices = {Waiting(1, {u"USB\\VID_0B0B&PID_0001"})};

  EXPECT_TRUE(InstallDrivers(Folder(), system_));
  EXPECT_EQ(system_.placed, std::vector<std::u16string>{inf});
  EXPECT_EQ(system_.updates.size(), 1u);
}

TEST_F(InstallerTest, IdsAndPathsBeyondTheLimitsAreSkippedNotCut) {
  // 63 characters fit; 64 would match a device whose id is the first 63
  // characters if it were cut, so that entry is left out.
  std::string id63 = "USB\\VID_0B0B&PID_0001&" + std::string(63 - 22, 'A');
  std::string id64 = id63 + "B";
  Write("long.inf", std::string("[Version]\r\nSignature=$Chicago$\r\n[Manufacturer]\r\nA=M\r\n[M]\r\n") +
                        "D=Fits," + id63 + "\r\nD=TooLong," + id64 + "\r\n");
  system_.devices = {Waiting(1, {std::u16string(id63.begin(), id63.end())})};
  system_.answers = {DriverUpdate{true, 0, false}};

  EXPECT_TRUE(InstallDrivers(Folder(), system_));
  ASSERT_EQ(DriverList().count(), 1u);
  EXPECT_EQ(DriverList().head()->payload.installSection, u"Fits");

  // A package whose full path is longer than 259 characters gives no
  // entries; it is still placed in the store.
  FreeDriverLists();
  TearDownFolder();
  std::string name = std::string(244, 'p') + ".inf";
  // Checks that this folder's path really pushes the full name past kMaxPath. The name alone is
  // 244 + 4 = 248 characters.
  ASSERT_GT(folder_.path().u16string().size() + 1 + name.size(), kMaxPath);
  Write(name, kTwoModels);
  ScriptedSystem system;
  system.devices = {Waiting(1, {u"USB\\VID_0B0B&PID_0001"})};
  // The over-long package is placed but gives no entries, so nothing is installed and the result
  // is false.
  EXPECT_FALSE(InstallDrivers(Folder(), system));
  EXPECT_EQ(system.placed.size(), 1u);
  EXPECT_TRUE(system.updates.empty());
}

// An empty folder argument makes InstallDrivers use the system's DefaultDriverFolder, pointed here
// at the test's folder.
TEST_F(InstallerTest, TheSharedFolderIsUsedWhenNoneIsGiven) {
  Write("acme.inf", kTwoModels);
  system_.defaultFolder = Folder();
  EXPECT_TRUE(InstallDrivers(u"", system_));
  EXPECT_EQ(system_.placed.size(), 1u);
}

}  // namespace
}  // namespace qor::usb

namespace qor::usb {
namespace {

TEST(SharedDriverFolderTest, IsUnderTheCommonProgramFilesOnWindows) {
  if (!test::on_win32) GTEST_SKIP() << "the native folder is tested with the sysfs layer";
  // Only the ending is checked, plus a drive letter before the colon at index 1, so any drive and
  // parent folder pass.
  std::u16string folder = PlatformDriverSystem().DefaultDriverFolder();
  const std::u16string tail = u"\\Common Files\\QOR Shared\\Drivers\\";
  ASSERT_GT(folder.size(), tail.size());
  EXPECT_EQ(folder.substr(folder.size() - tail.size()), tail);
  EXPECT_EQ(folder[1], u':');
}

}  // namespace
}  // namespace qor::usb
