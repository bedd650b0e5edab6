// A cradle terminal's road through QorUsb, with real processes: the
// stand-in link server with QorUdp and QorUsb (loaded by name, relaying to
// QorUdp's port), simulated terminals (qorterm) on QorUsb's TCP port and on
// a device subnet, and a host on QorLink (qorhost, demohost).
//
// The device subnet is played on the loopback interface on both targets
// (QorUsb told the adapter address 127.0.0.5/255.255.255.254, so 127.0.0.4
// is a terminal there), and natively made real across a veth pair between
// two network namespaces, where QorUsb finds the adapter as it finds an
// RNDIS interface and its broadcast reaches the far side.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/socket.h"
#include "tests/support/netns.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_support.h"
#include "tests/transports/transport_test_support.h"

using namespace qor;

namespace {

// An environment variable of this process, and so of the programs it starts,
// for the length of a test.
class ScopedVariable {
 public:
  ScopedVariable(const std::string& name, const std::string& value) : name_(name) { put(name + "=" + value); }
  ~ScopedVariable() { put(name_ + "="); }
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  static void put(const std::string& setting) {
#ifdef _WIN32
    _putenv(setting.c_str());  // "NAME=" removes it
#else
    std::size_t equals = setting.find('=');
    std::string name = setting.substr(0, equals), value = setting.substr(equals + 1);
    if (value.empty())
      unsetenv(name.c_str());
    else
      setenv(name.c_str(), value.c_str(), 1);
#endif
  }
  std::string name_;
};

// QorUsb's device subnet played on the loopback interface.
constexpr const char* kPlayedAdapter = "127.0.0.5/255.255.255.254";
constexpr const char* kPlayedTerminal = "127.0.0.4";

// The stand-in with QorUdp and QorUsb in LAN mode on free ports (tried again
// when another program takes a port first).
struct CradleServer {
  explicit CradleServer(const std::string& launcher = "") {
    for (int attempt = 0; attempt < 5 && !(server && server->up()); ++attempt) {
      server.reset();
      std::uint16_t udp = test::free_port(platform::SocketKind::datagram);
      usb = test::free_port(platform::SocketKind::stream);
      instance = test::unique_name("QU");
      server = std::make_unique<test::StandIn>(
          instance, "--policy nak --udp " + std::to_string(udp) + " --usb UDPLAN," + std::to_string(usb),
          std::vector<std::string>{"pipe|ORDERS|ORD|000|Y"}, launcher);
    }
  }
  bool up() const { return server && server->up(); }

  std::unique_ptr<test::StandIn> server;
  std::uint16_t usb = 0;
  std::string instance;
};

class UsbCradle : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(platform::start_sockets(), 0); }
  void TearDown() override { platform::stop_sockets(); }
};

TEST_F(UsbCradle, AnOrderOverQorUsbReachesTheHostAndItsAnswerTheTerminal) {
  CradleServer cradle;
  ASSERT_TRUE(cradle.up());
  platform::Process host =
      test::start_program("qorhost", "-i " + cradle.instance + " wait ORDERS 30000 send ORDERS 5 ACCEPTED");
  ASSERT_TRUE(host.started());
  platform::Process terminal = test::start_program(
      "qorterm", "--tcp --port " + std::to_string(cradle.usb) + " --terminal 5 --answers 1 --linger 30000 ORD|CRADLE");
  ASSERT_TRUE(terminal.started());
  EXPECT_EQ(test::finish(host), 0) << "the host got the order and its answer was acknowledged";
  EXPECT_EQ(test::finish(terminal), 0) << "the terminal's order was acknowledged and the answer came back";
}

// On loopback the subnet's broadcast address is the adapter address itself,
// so the subnet terminal cannot hear its answers here (the veth test below
// shows it does on a real subnet); its order reaches the host all the same.
TEST_F(UsbCradle, TerminalsOnTheTcpPortAndOnAPlayedDeviceSubnetBothReachTheHost) {
  ScopedVariable adapter("QOR_USB_ADAPTER", kPlayedAdapter);
  CradleServer cradle;
  ASSERT_TRUE(cradle.up());
  std::string port = std::to_string(cradle.usb);
  // Wine binds a datagram socket given 127.0.0.x to the loopback interface
  // as a whole, so the subnet terminal's datagrams would leave from
  // 127.0.0.1 (Windows, like Linux, sends them from the address bound): only
  // the TCP terminal can be played there.
  const bool subnet_played = !test::on_win32;
  platform::Process host = test::start_program(
      "demohost", "--instance " + cradle.instance + " --orders " + (subnet_played ? "2" : "1") + " --time 30000");
  ASSERT_TRUE(host.started());
  platform::Process tcp_terminal =
      test::start_program("qorterm", "--tcp --port " + port + " --terminal 5 --answers 1 --linger 30000 ORD|CRADLE");
  ASSERT_TRUE(tcp_terminal.started());
  // Once the first terminal is through, the host's pipe is there for the
  // second one's order (which would otherwise find no host yet).
  EXPECT_EQ(test::finish(tcp_terminal), 0) << "the TCP terminal's order was acknowledged and its answer came back";
  if (subnet_played) {
    std::string output;
    test::run_captured(
        "qorterm",
        std::string("--bind ") + kPlayedTerminal + " --port " + port + " --terminal 6 --wait 3000 --type ORD SUBNET",
        &output);
    EXPECT_NE(output.find("sent 1,"), std::string::npos) << output;
  }
  EXPECT_EQ(test::finish(host), 0) << "both orders reached the host and both answers were taken";
}

#ifndef _WIN32
// A USB interface driven by the RNDIS host driver, whose network interface
// is `name`, in a sysfs tree of the test's own.
void MakeRndisInterface(const std::filesystem::path& root, const std::string& name) {
  namespace fs = std::filesystem;
  fs::path usb_interface = root / "devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0";
  fs::create_directories(usb_interface);
  fs::create_directories(root / "bus/usb/drivers/rndis_host");
  std::ofstream(usb_interface / "bInterfaceNumber") << "00\n";
  std::ofstream(usb_interface / "bInterfaceClass") << "e0\n";
  fs::create_directory_symlink(root / "bus/usb/drivers/rndis_host", usb_interface / "driver");
  fs::create_directories(root / "class/net" / name);
  fs::create_directory_symlink(usb_interface, root / "class/net" / name / "device");
}

// QorUsb runs in one namespace with the server end of the veth pair as its
// device adapter (10.233.0.1/30); both terminals run in the other, at
// 10.233.0.2: one on QorUsb's TCP port, one on the subnet, hearing QorUsb's
// broadcasts to 10.233.0.3 on the terminal port.
TEST_F(UsbCradle, AcrossAVethPairBothTerminalsGetTheirAnswers) {
  test::NamespacePair net("qucradle", "10.233.0");
  if (!net.made) GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2)";
  test::TempFolder sysfs;
  MakeRndisInterface(sysfs.path(), net.server_interface);
  ScopedVariable root("QOR_SYSFS_ROOT", sysfs.path().string());
  CradleServer cradle(net.in_server());
  ASSERT_TRUE(cradle.up());
  std::string port = std::to_string(cradle.usb);
  platform::Process host =
      test::start_program("demohost", "--instance " + cradle.instance + " --orders 2 --time 30000");
  ASSERT_TRUE(host.started());
  platform::Process tcp_terminal = test::start_program(
      "qorterm",
      "--tcp --host " + net.server_address + " --port " + port + " --terminal 5 --answers 1 --linger 30000 ORD|CRADLE",
      net.in_client());
  ASSERT_TRUE(tcp_terminal.started());
  // Once the first terminal is through, the host's pipe is there for the
  // second one's order (which would otherwise find no host yet).
  EXPECT_EQ(test::finish(tcp_terminal), 0) << "the TCP terminal's order was acknowledged and its answer came back";
  platform::Process subnet_terminal =
      test::start_program("qorterm",
                          "--bind 0.0.0.0:" + port + " --host " + net.server_address + " --port " + port +
                              " --terminal 6 --answers 1 --linger 30000 ORD|SUBNET",
                          net.in_client());
  ASSERT_TRUE(subnet_terminal.started());
  EXPECT_EQ(test::finish(host), 0) << "both orders reached the host and both answers were taken";
  EXPECT_EQ(test::finish(subnet_terminal), 0)
      << "the subnet terminal's order was acknowledged and its answer came back";
}
#endif

}  // namespace
