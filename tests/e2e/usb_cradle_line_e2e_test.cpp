// A cradle terminal on a USB serial line, with real processes: the stand-in
// link server with QorUdp and QorUsb, a host on QorLink (qorhost), and the
// terminal played by the test on the master end of a pseudo-terminal.
//
// QorUsb finds the line as it finds a real cradle's: in a sysfs tree of the
// test's own ($QOR_SYSFS_ROOT), a terminal line of a USB interface of a
// listed model, whose device node is the pseudo-terminal's slave end. The
// line is present when QorUsb starts, so the worker opens it with the
// present devices; the terminal resends its order until it is acknowledged,
// as a real terminal does, since bytes written before QorUsb opened the
// line are flushed by the open.
#ifndef _WIN32
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "linkserver/terminal_frame.h"
#include "platform/clock.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "tests/support/pseudo_terminal_posix.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_support.h"
#include "tests/transports/transport_test_support.h"

using namespace qor;

namespace {

namespace fs = std::filesystem;

// A sysfs tree with one USB device of the "Datalogic Serial" profile whose
// CDC ACM interface has the terminal line ttyACM0 at device node `node`.
void MakeCradleLine(const fs::path& root, const std::string& node) {
  fs::path device = root / "devices/pci0000:00/0000:00:14.0/usb1/1-1";
  fs::path usb_interface = device / "1-1:1.0";
  fs::path line = usb_interface / "tty/ttyACM0";
  fs::create_directories(line);
  std::ofstream(device / "idVendor") << "045e\n";
  std::ofstream(device / "idProduct") << "00ce\n";
  std::ofstream(device / "bcdDevice") << "0000\n";
  std::ofstream(device / "product") << "Datalogic Serial\n";
  std::ofstream(usb_interface / "bInterfaceNumber") << "00\n";
  std::ofstream(usb_interface / "bInterfaceClass") << "02\n";
  std::ofstream(line / "uevent") << "MAJOR=166\nMINOR=0\nDEVNAME=" << node << "\n";
  fs::create_directories(root / "class/tty");
  fs::create_directory_symlink(line, root / "class/tty/ttyACM0");
}

// The whole frames of terminal `terminal` at the front of `stream`, taken
// from it (noise and others' frames passed over; an unfinished frame stays).
std::vector<linkserver::TerminalFrame> TakeFramesFor(int terminal, std::string& stream) {
  std::vector<linkserver::TerminalFrame> frames;
  for (;;) {
    linkserver::FrameSpan span = linkserver::find_frame(stream);
    if (span.size == 0) return frames;
    std::optional<linkserver::TerminalFrame> frame = linkserver::decode_frame(stream.substr(span.discard, span.size));
    if (frame && frame->terminal == terminal) frames.push_back(*frame);
    stream.erase(0, span.discard + span.size);
  }
}

class UsbCradleLine : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(platform::start_sockets(), 0); }
  void TearDown() override { platform::stop_sockets(); }
};

TEST_F(UsbCradleLine, AnOrderFromATerminalOnAUsbLineReachesTheHostAndItsAnswerTheLine) {
  test::PseudoTerminal terminal;
  ASSERT_TRUE(terminal.made());
  test::TempFolder sysfs;
  MakeCradleLine(sysfs.path(), terminal.slave_name());
  setenv("QOR_SYSFS_ROOT", sysfs.path().string().c_str(), 1);
  std::unique_ptr<test::StandIn> server;
  std::string instance;
  for (int attempt = 0; attempt < 5 && !(server && server->up()); ++attempt) {
    server.reset();
    std::uint16_t udp = test::free_port(platform::SocketKind::datagram);
    std::uint16_t usb = test::free_port(platform::SocketKind::stream);
    instance = test::unique_name("QL");
    server = std::make_unique<test::StandIn>(
        instance, "--policy nak --udp " + std::to_string(udp) + " --usb UDPLAN," + std::to_string(usb),
        std::vector<std::string>{"pipe|ORDERS|ORD|000|Y"});
  }
  unsetenv("QOR_SYSFS_ROOT");
  ASSERT_TRUE(server && server->up());

  platform::Process host = platform::start_process(platform::quote_argument(test::bin_dir() + "/qorhost") + " -i " +
                                                       instance + " wait ORDERS 30000 send ORDERS 5 ACCEPTED",
                                                   "");
  ASSERT_TRUE(host.started());

  std::optional<std::string> order = linkserver::encode_frame({5, 1, "DA", "ORD", "CRADLE"});
  ASSERT_TRUE(order);
  bool acknowledged = false, answered = false;
  std::string answer, stream;
  std::uint32_t start = platform::tick_ms();
  while (!(acknowledged && answered) && platform::tick_ms() - start < 30000) {
    if (!acknowledged) {
      ASSERT_TRUE(terminal.Send(*order));
    }
    stream += terminal.Receive(1000);
    for (const linkserver::TerminalFrame& frame : TakeFramesFor(5, stream)) {
      if (frame.code == "AK" && frame.sequence == 1) acknowledged = true;
      if (frame.code == "AN") {
        answered = true;
        answer = frame.data;
      }
    }
  }
  EXPECT_TRUE(acknowledged) << "the link server acknowledged the order through the line";
  EXPECT_TRUE(answered) << "the host's answer came down the line";
  EXPECT_NE(answer.find("ACCEPTED"), std::string::npos) << answer;
  std::uint32_t code = 0;
  ASSERT_TRUE(host.wait(30000, &code)) << "the host ended";
  EXPECT_EQ(code, 0u) << "the host got the order and its answer was taken";
}

}  // namespace
#endif
