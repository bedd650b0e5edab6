// A cradle terminal's road through QorUsb, with real processes: the
// stand-in link server with QorUdp and QorUsb (loaded by name, relaying to
// QorUdp's port), a simulated terminal (qorterm) on QorUsb's TCP port, and a
// host (qorhost) using QorLink.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/process.h"
#include "platform/socket.h"
#include "tests/support/stand_in.h"
#include "tests/support/test_support.h"
#include "tests/transports/transport_test_support.h"

using namespace qor;

namespace {

std::string program(const std::string& name) { return test::bin_dir() + "/" + name + (test::on_win32 ? ".exe" : ""); }

platform::Process start(const std::string& name, const std::string& arguments) {
  return platform::start_process(platform::quote_argument(program(name)) + " " + arguments, "");
}

int finish(platform::Process& process, std::uint32_t limit_ms = 40000) {
  std::uint32_t code = 0;
  if (!process.wait(limit_ms, &code)) {
    process.kill();
    return -1;
  }
  return static_cast<int>(code);
}

TEST(UsbCradle, AnOrderOverQorUsbReachesTheHostAndItsAnswerTheTerminal) {
  ASSERT_EQ(platform::start_sockets(), 0);
  std::unique_ptr<test::StandIn> server;
  std::uint16_t usb = 0;
  std::string instance;
  for (int attempt = 0; attempt < 5 && !(server && server->up()); ++attempt) {
    server.reset();
    std::uint16_t udp = test::free_port(platform::SocketKind::datagram);
    usb = test::free_port(platform::SocketKind::stream);
    instance = test::unique_name("QU");
    server = std::make_unique<test::StandIn>(
        instance, "--policy nak --udp " + std::to_string(udp) + " --usb UDPLAN," + std::to_string(usb),
        std::vector<std::string>{"pipe|ORDERS|ORD|000|Y"});
  }
  ASSERT_TRUE(server && server->up());

  platform::Process host = start("qorhost", "-i " + instance + " wait ORDERS 30000 send ORDERS 5 ACCEPTED");
  ASSERT_TRUE(host.started());
  platform::Process terminal =
      start("qorterm", "--tcp --port " + std::to_string(usb) + " --terminal 5 --answers 1 --linger 30000 ORD|CRADLE");
  ASSERT_TRUE(terminal.started());
  EXPECT_EQ(finish(host), 0) << "the host got the order and its answer was acknowledged";
  EXPECT_EQ(finish(terminal), 0) << "the terminal's order was acknowledged and the answer came back";
  server.reset();
  platform::stop_sockets();
}

}  // namespace
