// The native device links over real terminal lines: a pseudo-terminal pair
// stands in for a cradle's USB serial line (the link opens the terminal
// end, the test plays the terminal at the other), and a fake sysfs tree for
// the machine's USB serial devices.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <string>

#include "platform/text.h"
#include "platform/wait_set.h"
#include "tests/usb/fake_sysfs.h"
#include "usb/device_links.h"
#include "usb/relay.h"

using namespace qor;
using namespace qor::usb;

namespace {

// A pseudo-terminal pair; the test holds the controlling end.
struct PseudoTerminal {
  PseudoTerminal() {
    controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (controller >= 0 && ::grantpt(controller) == 0 && ::unlockpt(controller) == 0) line = ::ptsname(controller);
  }
  ~PseudoTerminal() { Hang(); }
  void Hang() {
    if (controller >= 0) ::close(controller);
    controller = -1;
  }
  void Send(const std::string& bytes) const {
    ASSERT_EQ(::write(controller, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  // Reads until `count` bytes came or nothing more comes for a while.
  std::string Receive(std::size_t count) const {
    std::string got;
    char chunk[4096];
    pollfd readable{controller, POLLIN, 0};
    while (got.size() < count && ::poll(&readable, 1, 5000) == 1) {
      ssize_t n = ::read(controller, chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }

  int controller = -1;
  std::string line;
};

std::string Frame(const std::string& body) { return std::string("\x02") + "00500042DA" + body + "\x03" + "0443"; }

// Waits for the one open link and reads it: false when it did not wake.
bool WaitAndRead(DeviceLinks& links, std::vector<std::uint8_t>& buffer, std::string* delivered) {
  std::vector<platform::WaitHandle> handles = links.OpenLinkHandles();
  if (handles.size() != 1) return false;
  platform::WaitSet set;
  set.add_handle(handles[0]);
  if (set.wait(5000) != 0) return false;
  std::size_t length = 0;
  if (!links.ReadDeviceLink(handles[0], buffer.data(), buffer.size(), &length)) return false;
  delivered->assign(reinterpret_cast<const char*>(buffer.data()), length);
  return true;
}

TEST(TtyLinkTest, ATerminalLineCarriesFramesBothWaysAndClosesWhenItsOtherEndGoes) {
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.line.empty());
  std::u16string path = platform::to_wide(terminal.line);
  auto links = MakeDeviceLinks();
  // A line of no listed model is taken as a sync device: opened, not paced.
  ASSERT_TRUE(links->OpenDeviceLink(path, DeviceKind::sync_serial));
  ASSERT_TRUE(links->OpenDeviceLink(path, DeviceKind::sync_serial));
  EXPECT_EQ(links->OpenLinkHandles().size(), 1u);

  // Nobody else gets the line while it is linked.
  OpenFailure failure = OpenFailure::none;
  EXPECT_EQ(MakeLinkIo()->Open(path, &failure), nullptr);
  EXPECT_EQ(failure, OpenFailure::access_denied);

  std::vector<std::uint8_t> buffer(kReceiveBufferSize);
  std::string first = Frame("ORD|1"), second = Frame("ORD|2");
  std::string delivered;
  terminal.Send(first + second.substr(0, 4));
  ASSERT_TRUE(WaitAndRead(*links, buffer, &delivered));
  EXPECT_EQ(delivered, first);
  terminal.Send(second.substr(4));
  ASSERT_TRUE(WaitAndRead(*links, buffer, &delivered));
  EXPECT_EQ(delivered, second);

  // Raw mode: every byte value travels unchanged.
  std::string answer;
  for (int i = 0; i < 5000; ++i) answer += static_cast<char>(i % 256);
  links->WriteAllDeviceLinks(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size());
  EXPECT_EQ(terminal.Receive(answer.size()), answer);

  terminal.Hang();
  ASSERT_TRUE(WaitAndRead(*links, buffer, &delivered));
  EXPECT_EQ(delivered, "");
  EXPECT_TRUE(links->OpenLinkHandles().empty());
}

TEST(TtyLinkTest, OpeningTellsAMissingDeviceFromOneThatIsNoLine) {
  OpenFailure failure = OpenFailure::none;
  EXPECT_EQ(MakeLinkIo()->Open(u"/dev/no-such-cradle", &failure), nullptr);
  EXPECT_EQ(failure, OpenFailure::not_found);
  EXPECT_EQ(MakeLinkIo()->Open(u"/dev/null", &failure), nullptr);
  EXPECT_EQ(failure, OpenFailure::other);
}

TEST(TtyLinkTest, DtrIsRaisedAndLowered) {
  PseudoTerminal terminal;
  ASSERT_FALSE(terminal.line.empty());
  OpenFailure failure = OpenFailure::none;
  std::unique_ptr<LinkChannel> channel = MakeLinkIo()->Open(platform::to_wide(terminal.line), &failure);
  ASSERT_NE(channel, nullptr);
  if (!channel->SetDtr(true))
    GTEST_SKIP() << "this kernel's pseudo-terminals have no modem lines: DTR shows only on a real USB serial line";
  int fd = static_cast<int>(channel->ReadyHandle());
  int lines = 0;
  ASSERT_EQ(::ioctl(fd, TIOCMGET, &lines), 0);
  EXPECT_TRUE(lines & TIOCM_DTR);
  ASSERT_TRUE(channel->SetDtr(false));
  ASSERT_EQ(::ioctl(fd, TIOCMGET, &lines), 0);
  EXPECT_FALSE(lines & TIOCM_DTR);
}

struct SysfsRoot {
  explicit SysfsRoot(const std::string& root) { setenv("QOR_SYSFS_ROOT", root.c_str(), 1); }
  ~SysfsRoot() { unsetenv("QOR_SYSFS_ROOT"); }
};

TEST(TtyLinkTest, UsbSerialLinesArePresentWithTheirIdsAndDescription) {
  test::FakeSysfs sysfs;
  sysfs.AddUsbDevice("1-2", 0x045e, 0x00ce, 0x0100, 1, 4, {"cdc_acm"});
  sysfs.SetAttribute("1-2", "product", "Datalogic Serial");
  sysfs.AddTty("1-2", 0, "ttyACM0");
  sysfs.AddUsbDevice("1-3", 0x0b0b, 0x00cf, 0x0203, 1, 5, {"cdc_acm", "cdc_acm"});  // composite
  sysfs.AddTty("1-3", 1, "ttyACM1");
  sysfs.AddSerialPort("ttyS0");  // a line of no USB device
  SysfsRoot root(sysfs.root());

  auto io = MakeLinkIo();
  std::vector<PresentDevice> present = io->PresentDevices();
  ASSERT_EQ(present.size(), 2u);
  EXPECT_EQ(present[0].path, u"/dev/ttyACM0");
  EXPECT_EQ(present[0].kind, DeviceKind::com_port);
  EXPECT_EQ(present[1].path, u"/dev/ttyACM1");

  DeviceDescription description;
  ASSERT_TRUE(io->DescribeDevice(u"/dev/ttyACM0", DeviceKind::com_port, &description));
  EXPECT_EQ(description.hardwareIds,
            (std::vector<std::u16string>{u"USB\\VID_045E&PID_00CE&REV_0100", u"USB\\VID_045E&PID_00CE"}));
  EXPECT_EQ(description.busDescription, u"Datalogic Serial");
  ASSERT_TRUE(io->DescribeDevice(u"/dev/ttyACM1", DeviceKind::com_port, &description));
  EXPECT_EQ(description.hardwareIds,
            (std::vector<std::u16string>{u"USB\\VID_0B0B&PID_00CF&REV_0203&MI_01", u"USB\\VID_0B0B&PID_00CF&MI_01"}));
  EXPECT_EQ(description.busDescription, u"");
  EXPECT_FALSE(io->DescribeDevice(u"/dev/ttyS0", DeviceKind::com_port, &description));
  EXPECT_FALSE(io->DescribeDevice(u"/dev/ttyACM0", DeviceKind::sync_serial, &description));
}

}  // namespace
