// qorterm: simulated terminals for a link server. See docs/qorterm.md.
#include <cstdio>
#include <string>
#include <vector>

#include "linkserver/latency_figures.h"
#include "qor/pipehost.h"
#include "linkserver/term_options.h"
#include "platform/socket.h"

using namespace qor::linkserver;

// Exits 0 after --help and 2 for a command line not understood. It exits 1 when sockets cannot
// start or when the run falls short of the check at the end.
int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  TermOptions options = parse_term_options(args);
  if (options.help) {
    std::fputs(term_usage_text(), stdout);
    return 0;
  }
  if (!options.error.empty()) {
    std::fprintf(stderr, "qorterm: %s\n%s", options.error.c_str(), term_usage_text());
    return 2;
  }
  if (qor::platform::start_sockets() != 0) {
    std::fprintf(stderr, "qorterm: the socket layer cannot start\n");
    return 1;
  }
  const TermConfig& config = options.config;
  // Lines per frame are printed only for a single terminal without --quiet. Otherwise an empty
  // TermPrinter is passed and only the summary appears.
  bool per_frame = !options.quiet && config.terminals == 1;
  TermReport report = run_terminals(config, per_frame ? TermPrinter([](const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
  })
                                                      : TermPrinter());
  // Computed from the round-trip samples. It is printed only when at least one sample exists.
  LatencyFigures rtt = latency_figures(report.round_trip_us);
  std::printf("terminals %d (%d failed to open), sent %ld, acknowledged %ld, keep-alives %ld, received %ld frames",
              report.terminals, report.failed, report.sent, report.acknowledged, report.keepalives, report.received);
  // Host answers are shown when some came or when --answers asked for them, so a count of 0 still
  // shows when answers were expected.
  if (report.answers || config.answers) std::printf(", host answers %ld", report.answers);
  if (report.unreadable) std::printf(", %ld unreadable packets", report.unreadable);
  if (report.for_others) std::printf(", %ld frames for other terminals", report.for_others);
  std::printf("\n");
  // Pipe_BAD_PARAMETER picks the message about a refused terminal or over-long data. Any other
  // result gets the "no host took it" message.
  if (report.undelivered)
    std::printf("%ld data frame%s reached no host: the link server answered %d (%s)\n", report.undelivered,
                report.undelivered == 1 ? "" : "s", report.undelivered_result,
                report.undelivered_result == Pipe_BAD_PARAMETER
                    ? "the terminal number was refused, or the data is too long for a host pipe message"
                    : "no host pipe or data file took the data");
  if (!report.round_trip_us.empty())
    std::printf("round trip: p50 %.0f us, p99 %.0f us, mean %.0f us\n", rtt.p50, rtt.p99, rtt.mean);
  qor::platform::stop_sockets();
  // Success needs all four counts to line up. Any failed socket, missing acknowledgement,
  // undelivered data frame or terminal short of answers gives 1.
  return report.failed == 0 && report.acknowledged == report.sent && report.undelivered == 0 &&
                 report.short_of_answers == 0
             ? 0
             : 1;
}
