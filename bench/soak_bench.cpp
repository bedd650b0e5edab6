// The soak test's longer run: the same scenario as tests/e2e (terminals
// streaming over UDP and TCP through the stand-in link server, six host
// processes on both of QorLink's transports), with many more packets per
// terminal. It runs the scenario twice in one go: calm (the same hosts only
// read) as the baseline, then disturbed (reads that give up early, two
// threads per instance, reopened pipes, switched instances, QorLink unloaded
// mid-run), and prints whether every message arrived exactly once and what
// the disturbances cost as a ratio of the two wall times.
//
//   soak_bench [PACKETS]     packets per terminal (default 1000)
//
// No assertions; the test binary's own checks decide "exactly once".
// Native builds only: it starts the test binary through the shell.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/clock.h"
#include "platform/module.h"

using namespace qor;

namespace {

struct Run {
  bool passed = false;
  double seconds = 0;
};

Run run_scenario(const std::string& tests, int packets, bool calm) {
  std::string command = "QOR_SOAK_PACKETS=" + std::to_string(packets) + (calm ? " QOR_SOAK_CALM=1 " : " ") + "'" +
                        tests + "' --gtest_filter='Soak.*' > /dev/null 2>&1";
  std::uint32_t start = platform::tick_ms();
  int status = std::system(command.c_str());
  Run run;
  run.seconds = (platform::tick_ms() - start) / 1000.0;
  run.passed = status == 0;
  return run;
}

}  // namespace

int main(int argc, char** argv) {
#ifdef _WIN32
  std::fprintf(stderr, "soak_bench runs on the native build (./qor bench)\n");
  return 2;
#endif
  int packets = argc > 1 ? std::atoi(argv[1]) : 1000;
  if (packets < 1) {
    std::fprintf(stderr, "usage: soak_bench [PACKETS]\n");
    return 2;
  }
  std::string tests = platform::folder_of(platform::executable_path()) + "/e2e_tests";
  // Five terminals (four over UDP, one over TCP), each sending every packet.
  std::printf("soak: %d packets per terminal, %d messages in all\n", packets, packets * 5);
  Run calm = run_scenario(tests, packets, true);
  std::printf("  calm hosts (baseline):  %7.1f s, every message exactly once: %s\n", calm.seconds,
              calm.passed ? "yes" : "NO");
  Run disturbed = run_scenario(tests, packets, false);
  std::printf("  disturbed hosts:        %7.1f s, every message exactly once: %s\n", disturbed.seconds,
              disturbed.passed ? "yes" : "NO");
  if (calm.seconds > 0) std::printf("  disturbed / calm: %.2fx\n", disturbed.seconds / calm.seconds);
  return calm.passed && disturbed.passed ? 0 : 1;
}
