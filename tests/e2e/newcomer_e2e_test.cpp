// What a newcomer meets when something is set up wrong: every program says
// what went wrong, where the user looks, and ends with a non-zero exit code.
// Real processes: the stand-in link server, qorterm, qorhost.
#include <gtest/gtest.h>

#include <string>

#include "platform/socket.h"
#include "tests/support/stand_in.h"
#include "tests/support/test_support.h"
#include "tests/transports/transport_test_support.h"

using namespace qor;

namespace {

// A terminal whose data the link server took but no host did hears so in the
// AK (-11) and must not report success.
TEST(NewcomerRoad, ATerminalIsToldWhenItsDataReachedNoHost) {
  ASSERT_EQ(platform::start_sockets(), 0);
  std::uint16_t udp = test::free_port(platform::SocketKind::datagram);
  test::StandIn server(test::unique_name("QN"), "--udp " + std::to_string(udp));  // no DISPATCHER entry
  ASSERT_TRUE(server.up());
  std::string output;
  EXPECT_EQ(test::run_captured("qorterm", "--udp --port " + std::to_string(udp) + " \"ORD|lost\"", &output), 1) << output;
  EXPECT_NE(output.find("1 data frame reached no host: the link server answered -11"), std::string::npos) << output;
  platform::stop_sockets();
}

}  // namespace
