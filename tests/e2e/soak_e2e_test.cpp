// The soak test: terminals stream orders over UDP and TCP through the
// stand-in link server while several host processes read them on both of
// QorLink's transports and disturb their own connections on purpose: reads
// that give up before the answer, two readers on one instance, pipes closed
// and reopened, switches to another instance, QorLink unloaded and loaded
// again. At the end every message the terminals had accepted reached exactly
// one host exactly once, every verdict the hosts asked for was their own,
// and every process ended.
//
// QOR_SOAK_PACKETS sets the packets per terminal (default 60); the bench
// runs the same test with many more, and with QOR_SOAK_CALM=1 as its
// baseline: the same hosts on the same pipes, reading without disturbances.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "tests/support/stand_in.h"
#include "tests/support/test_support.h"
#include "tests/transports/transport_test_support.h"

using namespace qor;

namespace {

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

int packets_per_terminal() {
  const char* setting = std::getenv("QOR_SOAK_PACKETS");
  int packets = setting ? std::atoi(setting) : 0;
  return packets > 0 ? packets : 60;
}

// One host process of the soak and the file it reports in.
struct SoakHost {
  std::string name;
  std::filesystem::path out;
  platform::Process process;
};

TEST(Soak, EveryAcceptedMessageReachesExactlyOneHostOnceWhateverTheHostsDo) {
  ASSERT_EQ(platform::start_sockets(), 0);
  // ORDERS is persistent: it keeps data while no host reads it. PICKS takes
  // data only while a host has it open.
  std::unique_ptr<test::StandIn> server;
  std::uint16_t udp = 0, tcp = 0;
  std::string instance;
  for (int attempt = 0; attempt < 5 && !(server && server->up()); ++attempt) {
    server.reset();
    udp = test::free_port(platform::SocketKind::datagram);
    tcp = test::free_port(platform::SocketKind::stream);
    instance = test::unique_name("QS");
    server = std::make_unique<test::StandIn>(
        instance, "--terminals 5 --udp " + std::to_string(udp) + " --tcp " + std::to_string(tcp),
        std::vector<std::string>{"pipe|ORDERS|ORD|000|Y", "pipe|PICKS|PCK|000|N"});
  }
  ASSERT_TRUE(server && server->up());
  const std::filesystem::path folder = server->folder().path();
  const std::filesystem::path stop = folder / "stop";

  struct Plan {
    const char* name;
    const char* arguments;
  };
  const Plan plans[] = {
      // Two readers on the window transport, many reads ending before their
      // answer, and verdicts asked on both threads between reads.
      {"window-two-threads", "--transport window --pipe ORDERS --threads 2 --waits 1-40 --verdicts 7"},
      // Two readers on the pipe transport that keep switching instance.
      {"pipe-switching", "--transport pipe --pipe ORDERS --threads 2 --waits 1-300 --switch 25 --verdicts 11"},
      // QorLink unloaded and loaded again, on each transport.
      {"window-unloading", "--transport window --pipe ORDERS --waits 1-200 --unload 15"},
      {"pipe-unloading", "--transport pipe --pipe PICKS --open --waits 1-200 --unload 15"},
      // PICKS stays open on one steady host while another closes and
      // reopens it.
      {"pipe-steady", "--transport pipe --pipe PICKS --open --threads 2 --waits 50-500 --verdicts 13"},
      {"window-reopening", "--transport window --pipe PICKS --open --waits 1-100 --reopen 10 --verdicts 9"},
      // One thread closes and reopens while the other reads the same
      // instance: the reader's requests must still find their server.
      {"window-reopening-two-threads", "--transport window --pipe PICKS --open --threads 2 --waits 1-100 --reopen 10"},
  };
  const Plan calm_plans[] = {
      {"window-two-threads", "--transport window --pipe ORDERS --threads 2 --waits 500-500"},
      {"pipe-switching", "--transport pipe --pipe ORDERS --threads 2 --waits 500-500"},
      {"window-unloading", "--transport window --pipe ORDERS --waits 500-500"},
      {"pipe-unloading", "--transport pipe --pipe PICKS --open --waits 500-500"},
      {"pipe-steady", "--transport pipe --pipe PICKS --open --threads 2 --waits 500-500"},
      {"window-reopening", "--transport window --pipe PICKS --open --waits 500-500"},
      {"window-reopening-two-threads", "--transport window --pipe PICKS --open --threads 2 --waits 500-500"},
  };
  const char* calm = std::getenv("QOR_SOAK_CALM");
#if defined(QOR_SANITIZED) && !defined(_WIN32)
  // QorLink leaves its process-wide state behind at each unload (a thread
  // let go may still touch it): the hosts that unload it have no leak to
  // report. Only the hosts are started with this setting.
  const char* sanitizer_options = std::getenv("ASAN_OPTIONS");
  std::string kept = sanitizer_options ? sanitizer_options : "";
  setenv("ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1", 1);
#endif
  std::vector<SoakHost> hosts;
  unsigned seed = 1;
  for (const Plan& plan : calm && *calm == '1' ? calm_plans : plans) {
    SoakHost host;
    host.name = plan.name;
    host.out = folder / (host.name + ".txt");
    host.process = test::start_program("soak_host", std::string(plan.arguments) + " --instance " + instance +
                                                        " --seed " + std::to_string(seed++) + " --out " +
                                                        platform::quote_argument(host.out.string()) + " --stop " +
                                                        platform::quote_argument(stop.string()));
    ASSERT_TRUE(host.process.started()) << host.name;
    hosts.push_back(std::move(host));
  }
#if defined(QOR_SANITIZED) && !defined(_WIN32)
  if (sanitizer_options)
    setenv("ASAN_OPTIONS", kept.c_str(), 1);
  else
    unsetenv("ASAN_OPTIONS");
#endif
  // PICKS takes data only once a host has opened it.
  for (SoakHost& host : hosts) {
    std::uint32_t since = platform::tick_ms();
    while (read_file(host.out).rfind("ready", 0) != 0 && host.process.running() && platform::tick_ms() - since < 30000)
      platform::sleep_ms(10);
    ASSERT_EQ(read_file(host.out).rfind("ready", 0), 0u) << host.name << " did not start";
  }

  // Four terminals over UDP and one over TCP (the TCP driver serves one
  // connection at a time), each with its own numbered packets.
  const int packets = packets_per_terminal();
  std::string arguments;
  for (int n = 1; n <= packets; ++n) arguments += (n % 3 == 0 ? " PCK|p" : " ORD|o") + std::to_string(n);
  std::set<std::string> sent;
  for (int terminal : {1, 2, 3, 4, 11})
    for (int n = 1; n <= packets; ++n)
      sent.insert(std::to_string(terminal) + (n % 3 == 0 ? "|PCK|p" : "|ORD|o") + std::to_string(n));
  platform::Process udp_terminals = test::start_program(
      "qorterm", "--udp --port " + std::to_string(udp) + " --terminal 1 --terminals 4 --quiet --wait 5000" + arguments);
  platform::Process tcp_terminals = test::start_program(
      "qorterm", "--tcp --port " + std::to_string(tcp) + " --terminal 11 --quiet --wait 5000" + arguments);
  const std::uint32_t limit = 60000 + static_cast<std::uint32_t>(packets) * 500;
  EXPECT_EQ(test::finish(udp_terminals, limit), 0) << "every UDP frame was accepted by a host pipe";
  EXPECT_EQ(test::finish(tcp_terminals, limit), 0) << "every TCP frame was accepted by a host pipe";

  { std::ofstream(stop) << "stop\n"; }
  std::map<std::string, int> received;
  for (SoakHost& host : hosts) {
    EXPECT_EQ(test::finish(host.process, limit), 0) << host.name << " ended";
    std::istringstream lines(read_file(host.out));
    std::string line;
    bool done = false;
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.rfind("got ", 0) == 0) ++received[line.substr(4)];
      else if (line == "done") done = true;
      else if (line != "ready") ADD_FAILURE() << host.name << ": " << line;
    }
    EXPECT_TRUE(done) << host.name << " wrote its results";
  }
  EXPECT_TRUE(server->process().running()) << "the link server still runs";

  int missing = 0, twice = 0, strange = 0;
  for (const std::string& message : sent) {
    auto found = received.find(message);
    if (found == received.end()) {
      if (++missing <= 5) ADD_FAILURE() << "never received: " << message;
    } else if (found->second != 1) {
      if (++twice <= 5) ADD_FAILURE() << "received " << found->second << " times: " << message;
    }
  }
  for (const auto& [message, count] : received)
    if (sent.count(message) == 0 && ++strange <= 5) ADD_FAILURE() << "received but never sent: " << message;
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(twice, 0);
  EXPECT_EQ(strange, 0);
  RecordProperty("messages", static_cast<int>(sent.size()));
  server.reset();
  platform::stop_sockets();
}

}  // namespace
