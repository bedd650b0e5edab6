// A host on QorLinkAx at the end of the road: a terminal (qorterm) sends an
// order through the stand-in link server, the host receives it with
// WaitData and answers with SendData, and the terminal gets the answer.
// Natively the host is a Python script on the qorax module.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "platform/process.h"
#include "platform/socket.h"
#include "tests/support/stand_in.h"
#include "tests/support/test_support.h"
#include "tests/transports/transport_test_support.h"

using namespace qor;

namespace {

}  // namespace

TEST(QorLinkAxRoad, AHostScriptReceivesAnOrderAndAnswersTheTerminal) {
  if (test::on_win32) GTEST_SKIP() << "on Windows the host is the C++ COM client of com_server_win32_test.cpp";
#ifdef QOR_SANITIZED
  // Python is no sanitized program: an instrumented library cannot load in it.
  GTEST_SKIP() << "the sanitized libqorlinkax.so cannot load into Python";
#endif
  ASSERT_EQ(platform::start_sockets(), 0);
  std::uint16_t udp = test::free_port(platform::SocketKind::datagram);
  std::string instance = test::unique_name("QA");
  auto server = std::make_unique<test::StandIn>(instance, "--udp " + std::to_string(udp),
                                                std::vector<std::string>{"pipe|ORDERS|ORD|000|Y"});
  ASSERT_TRUE(server->up());

  std::string source = QOR_SOURCE_DIR;
  std::string output = test::bin_dir() + "/" + test::unique_name("ax_host") + ".txt";
  platform::Process host = platform::start_process(
      "/bin/sh -c " + platform::quote_argument("exec python3 " + source + "/python/examples/ax_host.py " + source +
                                                "/python " + test::bin_dir() + " " + instance + " ORDERS ACCEPTED > " +
                                                output + " 2>&1"),
      "");
  ASSERT_TRUE(host.started());
  platform::Process terminal =
      platform::start_process(platform::quote_argument(test::helper_program("qorterm")) + " --udp --port " +
                                  std::to_string(udp) + " --terminal 5 --answers 1 --linger 30000 ORD|2-BOXES",
                              "");
  ASSERT_TRUE(terminal.started());
  int host_code = test::finish(host);
  std::ifstream file(output);
  std::string lines((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  std::remove(output.c_str());
  EXPECT_EQ(host_code, 0) << lines;
  EXPECT_NE(lines.find("defaults . 99 1.0.2"), std::string::npos) << lines;
  EXPECT_NE(lines.find("Id 256 refused: Id: E_FAIL Id stays 99"), std::string::npos) << lines;
  // Arguments no 32-bit number or text can carry are refused in Python, not
  // wrapped or passed on as left out.
  EXPECT_NE(lines.find("refused OverflowError OverflowError TypeError TypeError TypeError OverflowError TypeError "
                       "TypeError Id stays 99"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("WaitData 7 5 OR 2-BOXES"), std::string::npos) << lines;
  EXPECT_EQ(test::finish(terminal), 0) << "the terminal got the host's answer";
  server.reset();
  platform::stop_sockets();
}
