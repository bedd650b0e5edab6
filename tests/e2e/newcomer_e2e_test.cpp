// What a newcomer meets when something is set up wrong: every program says
// what went wrong, where the user looks, and ends with a non-zero exit code.
// Real processes: the stand-in link server, qorterm, qorhost.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "platform/window.h"
#include "tests/support/stand_in.h"
#include "tests/support/temp_folder.h"
#include "tests/support/test_support.h"
#include "tests/transports/transport_test_support.h"

using namespace qor;

namespace {

// Starts one of our programs in `folder` with its standard output and error
// going to `out`, through the platform's command interpreter.
platform::Process start_with_output(const std::string& program, const std::string& arguments,
                                    const std::string& folder, const std::string& out) {
  const std::string path = test::helper_program(program);
  if (test::on_win32)
    return platform::start_process("cmd /c \"\"" + path + "\" " + arguments + " > \"" + out + "\" 2>&1\"", folder);
  // exec keeps the pid, so that a signal reaches the program itself.
  return platform::start_process("/bin/sh -c \"exec '" + path + "' " + arguments + " > '" + out + "' 2>&1\"", folder);
}

// Ends a started program when a test leaves early, so that it cannot hold
// the test's output open; by then a passing test has ended it already.
struct EndsAtExit {
  platform::Process& process;
  ~EndsAtExit() {
    if (!process.wait(0)) process.kill();
  }
};

// Waits until the instance's window shows; false after 10 s.
bool window_shows(const std::string& instance) {
  std::uint32_t start = platform::tick_ms();
  while (platform::find_window(instance) == platform::no_window) {
    if (platform::tick_ms() - start > 10000) return false;
    platform::sleep_ms(10);
  }
  return true;
}

// A request too long for one pipe message is refused before anything is
// sent. Started directly: the command interpreter of win32 takes lines of
// at most 8191 characters, so its output is read natively only.
TEST(NewcomerRoad, QorpipeRefusesARequestTooLongForAPipeMessage) {
  std::string arguments = "request . QORLNK01 " + std::string(10240, 'x');
  platform::Process qorpipe =
      platform::start_process(platform::quote_argument(test::helper_program("qorpipe")) + " " + arguments, "");
  ASSERT_TRUE(qorpipe.started());
  std::uint32_t code = 0;
  ASSERT_TRUE(qorpipe.wait(20000, &code));
  EXPECT_EQ(code, 2u);
  if (test::on_win32) return;
  std::string output;
  EXPECT_EQ(test::run_captured("qorpipe", arguments, &output), 2);
  EXPECT_NE(output.find("the request has 10240 bytes; a pipe message carries at most 10239 after SYN"),
            std::string::npos)
      << output.substr(0, 300);
}

// A link server that cannot start its instance says why and ends with exit
// code 1: it used to crash at exit, tearing down what was never built. The
// runtime folder is native only.
TEST(NewcomerRoad, AStartThatFailsSaysWhyAndEndsCleanly) {
  if (test::on_win32) GTEST_SKIP() << "no runtime folder on win32";
  test::TempFolder folder;
  struct Case {
    std::string runtime, expected;
  } cases[] = {
      {"/proc/nonexistent", "the runtime folder /proc/nonexistent cannot be created or written"},
      {folder.path().string() + "/" + std::string(100, 'x'), "characters long; the socket paths below it must fit in 107 bytes"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(test::run_captured("qorlink", "--instance QORLNK47", &output, folder.path().string(),
                                 {"QOR_RUNTIME_DIR=" + c.runtime}),
              1)
        << output;
    EXPECT_NE(output.find("PipeHost could not start the instance QORLNK47: " ), std::string::npos) << output;
    EXPECT_NE(output.find(c.expected), std::string::npos) << output;
  }
}

// The programs name what is wrong with an argument instead of repeating
// their usage, before anything is sent (exit code 2).
TEST(NewcomerRoad, ProgramsNameTheBadArgument) {
  struct Case {
    std::string program, arguments, expected;
  } cases[] = {
      {"qorhost", "-i QORLNK01 send ORDERS abc hi", "send: the terminal \"abc\" is not a number"},
      {"qorhost", "-i QORLNK01 send ORDERS 300 hi", "send: terminal 300 is outside 0-255"},
      {"qorhost", "-i QORLNK01 send ORDERS 5 " + std::string(2000, 'x'),
       "send: the data has 2000 bytes; a request to terminal 5 as host ORDERS carries at most 1004 bytes of data"},
      {"qorhost", "-i QORLNK01 terminal x", "terminal: \"x\" is not a number"},
      {"qorhost", "-i QORLNK01 terminal 256", "terminal: 256 is outside 0-255"},
      {"demohost", "--instance QORLNK01 --orders many", "--orders needs a whole number from 1 to 86400000, not \"many\""},
      {"demohost", "--orders 3", "--instance is required"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(test::run_captured(c.program, c.arguments, &output), 2) << c.program << " " << c.arguments.substr(0, 60);
    EXPECT_NE(output.find(c.expected), std::string::npos) << output.substr(0, 300);
  }
}

// A host that cannot see the link server says so the same way in check,
// open and wait, and natively names the runtime folder it looked in: a
// link server running with another one is invisible to it.
TEST(NewcomerRoad, AHostThatCannotSeeTheLinkServerSaysWhere) {
  test::StandIn server(test::unique_name("QR"), "", {"pipe|ORDERS|ORD|000"});
  ASSERT_TRUE(server.up());
  test::TempFolder folder;
  std::string other = (folder.path() / "elsewhere").string();
  std::vector<std::string> environment;
  if (!test::on_win32) environment.push_back("QOR_RUNTIME_DIR=" + other);
  std::string expected = test::on_win32 ? "does not answer"
                                        : "does not answer; looked for it in the runtime folder " + other +
                                              ", which the link server must share";
  std::string instance = test::on_win32 ? "QR_NOT_RUNNING" : server.instance();
  struct Case {
    std::string command, prefix;
    int exit_code;
  } cases[] = {{"check", "check: 0 (the instance ", 1}, {"open ORDERS", "open: 0 (the instance ", 1},
               {"wait ORDERS 100", "wait: 0 (the instance ", 4}};
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(test::run_captured("qorhost", "-i " + instance + " " + c.command, &output, "", environment),
              c.exit_code)
        << output;
    EXPECT_NE(output.find(c.prefix + instance + " " + expected), std::string::npos) << output;
  }
}

// A link server started where its instance's INI is not says so at once,
// naming the folder it looked in, and serves on.
TEST(NewcomerRoad, TheStandInSaysWhenItsInstanceHasNoConfiguration) {
  test::TempFolder folder;
  // A numbered instance: its main window's title, by which a host stops it,
  // is its own ("QOR-Link (N)"), not the "QOR-Link" of every other stand-in
  // that tests run meanwhile.
  std::string number = std::to_string(platform::current_process_id());
  std::string instance = "QORLNK" + number;
  std::string out = (folder.path() / "out.txt").string();
  platform::Process server = start_with_output("qorlink", "--trace -" + number, folder.path().string(), out);
  ASSERT_TRUE(server.started());
  EndsAtExit ends{server};
  ASSERT_TRUE(window_shows(instance));
  // PipeHost's window shows first; the link server says when its own
  // window, the one a host stops, exists too.
  std::string text;
  for (std::uint32_t start = platform::tick_ms();
       (text = folder.read("out.txt")).find("running instance") == std::string::npos;
       platform::sleep_ms(10))
    ASSERT_LT(platform::tick_ms() - start, 10000u) << "the link server never said it runs: " << text;
  EXPECT_NE(text.find("qorlink: warning: no " + instance + ".ini in "), std::string::npos) << text;
  EXPECT_NE(text.find(folder.path().filename().string()), std::string::npos) << "names the folder: " << text;
  // Stopped as a host stops it: the program runs below a command
  // interpreter, whose thread a quit message would reach instead.
  std::string stopped;
  EXPECT_EQ(test::run_captured("qorhost", "-i " + instance + " stop", &stopped), 0) << stopped;
  EXPECT_TRUE(server.wait(10000));
}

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

// Ctrl+C or SIGTERM at the stand-in ends it like a closed main window: exit
// code 0, its output flushed, PipeHost's pipes and windows gone (nothing of
// it is left in the runtime folder). Native only: a test under Wine cannot
// press Ctrl+C at another program's console.
TEST(NewcomerRoad, SigintAndSigtermEndTheStandInCleanly) {
  if (test::on_win32) GTEST_SKIP() << "no console to press Ctrl+C at";
  const char* runtime = std::getenv("QOR_RUNTIME_DIR");
  ASSERT_NE(runtime, nullptr);
  for (const char* signal_name : {"INT", "TERM"}) {
    SCOPED_TRACE(signal_name);
    test::TempFolder folder;
    std::string instance = test::unique_name("QS");
    std::string out = (folder.path() / "out.txt").string();
    platform::Process server = start_with_output("qorlink", "--trace --instance " + instance, folder.path().string(), out);
    ASSERT_TRUE(server.started());
    EndsAtExit ends{server};
    ASSERT_TRUE(window_shows(instance));
    ASSERT_EQ(std::system(("kill -" + std::string(signal_name) + " " + std::to_string(server.id())).c_str()), 0);
    std::uint32_t code = 99;
    ASSERT_TRUE(server.wait(10000, &code));
    EXPECT_EQ(code, 0u);
    std::string text = folder.read("out.txt");
    EXPECT_NE(text.find("link server stopped (stop requested)"), std::string::npos) << text;
    // Nothing of the instance is left behind in the runtime folder.
    std::string left;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(runtime))
      if (entry.path().filename().string().find(instance) != std::string::npos) left += entry.path().string() + " ";
    EXPECT_EQ(left, "");
    EXPECT_EQ(platform::find_window(instance), platform::no_window);
  }
}

}  // namespace
