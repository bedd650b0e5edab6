// The stream driver's accept thread when a stop gives up waiting for it: the
// driver object is used directly, with the thread held between taking a
// connection and making it the current one.
#include <gtest/gtest.h>

#include <memory>

#include "platform/event.h"
#include "tests/transports/transport_test_support.h"
#include "transports/tcp/tcp_driver.h"

using namespace qor;
using platform::SocketKind;
using test::Socket;
using transports::tcp::TcpDriver;

namespace {

// Where the accept thread is held: it says it has arrived and waits to be let
// go. Shared with the thread, which may outlive the test's driver.
struct Gate {
  platform::Event arrived{true, false};
  platform::Event open{true, false};
};

// A thread left running by a stop (Tini gives it one second) takes a
// connection only to close it: it never makes it the driver's connection,
// and it never touches a driver that has been destroyed meanwhile (the
// sanitizer build catches a use after free).
TEST(TcpAcceptThread, AThreadLeftRunningByAStopNeverInstallsItsConnection) {
  ASSERT_EQ(platform::start_sockets(), 0);
  for (bool destroy_driver : {false, true}) {
    SCOPED_TRACE(destroy_driver ? "driver destroyed before the thread goes on" : "driver kept");
    auto gate = std::make_shared<Gate>();
    auto driver = std::make_unique<TcpDriver>([gate] {
      gate->arrived.set();
      gate->open.wait(platform::wait_forever);
    });
    std::uint16_t port = 0;
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
      std::uint16_t candidate = test::free_port(SocketKind::stream);
      if (driver->init(candidate) == 1) port = candidate;
    }
    ASSERT_NE(port, 0);

    Socket terminal(SocketKind::stream);
    ASSERT_TRUE(platform::connect_socket(terminal.get(), {platform::loopback_address, port}));
    ASSERT_TRUE(gate->arrived.wait(test::generous_ms));
    EXPECT_EQ(driver->tini(), 0);  // gives up on the held thread
    if (destroy_driver) driver.reset();
    gate->open.set();

    // The thread closes the connection it took.
    char byte;
    EXPECT_TRUE(platform::wait_readable(terminal.get(), test::generous_ms) == 1 &&
                platform::receive_bytes(terminal.get(), &byte, 1) <= 0);
    if (driver) {
      char buffer[8] = "x";
      EXPECT_EQ(driver->send_packet(1, buffer), -1);
      EXPECT_EQ(driver->wait_packet(0, nullptr, sizeof buffer, buffer), 0);
    }
  }
  platform::stop_sockets();
}

}  // namespace
