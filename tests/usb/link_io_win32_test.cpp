// The win32 device layer of the device links where no cradle is plugged in
// (the test machine, and Wine, which has no devices of these classes): no
// device is present or described, and device paths fail to open with the
// failure the links act on.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <string>

#include "platform/text.h"
#include "tests/support/temp_folder.h"
#include "usb/device_links.h"
#include "usb/link_io.h"

using namespace qor;
using namespace qor::usb;

namespace {

// Interface paths of the forms SetupAPI gives, of devices that are not there.
const std::u16string kAbsentSyncSerial =
    u"\\\\?\\USB#VID_045E&PID_00CE#0123456789#{25dbce51-6c8f-4a72-8a6d-b54c2b4fc835}";
const std::u16string kAbsentComPort = u"\\\\?\\USB#VID_045E&PID_00CE#0123456789#{a5dcbf10-6530-11d2-901f-00c04fb951ed}";

TEST(Win32LinkIo, WithoutCradlesNoDeviceIsPresentDescribedOrRestarted) {
  auto io = MakeLinkIo();
  EXPECT_TRUE(io->PresentDevices().empty());
  DeviceDescription description;
  EXPECT_FALSE(io->DescribeDevice(kAbsentSyncSerial, DeviceKind::sync_serial, &description));
  EXPECT_FALSE(io->DescribeDevice(kAbsentComPort, DeviceKind::com_port, &description));
  EXPECT_TRUE(description.hardwareIds.empty());
  EXPECT_FALSE(io->RestartDevice(kAbsentSyncSerial));

  // The links over them open nothing.
  auto links = MakeDeviceLinks();
  links->OpenPresentDevices();
  EXPECT_TRUE(links->OpenLinkHandles().empty());
  EXPECT_FALSE(links->OpenDeviceLink(kAbsentComPort, DeviceKind::com_port));
}

TEST(Win32LinkIo, OpeningTellsWhyAPathCannotBeALink) {
  test::TempFolder folder;
  std::ofstream((folder.path() / "plain.bin").string()) << "not a device";
  std::u16string plain = platform::to_wide((folder.path() / "plain.bin").string());
  auto io = MakeLinkIo();

  struct Case {
    const char* what;
    std::u16string path;
    OpenFailure expected;
  };
  const Case cases[] = {
      {"a COM port that does not exist", u"\\\\.\\COM199", OpenFailure::not_found},
      {"an interface path of a device that left", kAbsentSyncSerial, OpenFailure::not_found},
      {"a folder that does not exist", u"C:\\no-such-folder\\device", OpenFailure::not_found},
      // Neither a serial line nor a device WinUSB can take.
      {"a plain file", plain, OpenFailure::other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    OpenFailure failure = OpenFailure::none;
    EXPECT_EQ(io->Open(c.path, &failure), nullptr);
    EXPECT_EQ(failure, c.expected);
  }

  // The plain file was let go again: it can be held alone now, and while it
  // is held, opening it is refused as another program's.
  HANDLE held = CreateFileW(reinterpret_cast<const wchar_t*>(plain.c_str()), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  OpenFailure failure = OpenFailure::none;
  EXPECT_EQ(io->Open(plain, &failure), nullptr);
  EXPECT_EQ(failure, OpenFailure::access_denied);
  CloseHandle(held);
}

}  // namespace
