// What the automation layer adds to a call: QORLink_Check against the
// stand-in link server called directly, against the same call made through
// QorLinkAx (natively its dispatch surface, libqorlinkax.so; on Windows the
// COM object's IDispatch, created through QorLinkAx.dll's class factory) by
// DISPID, and by name: the name looked up on every call as a late-bound
// script host does. One run, rounds of the three interleaved so that the
// server's drift falls on all alike.
//
//   qorlinkax_bench [ROUNDS]      (default 400)
//
// No assertions. The goal: the dispatch layer adds less than 10% to a
// Check round trip.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/automation_check.h"
#include "bench/latency.h"
#include "platform/clock.h"
#include "platform/export_binder.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/window.h"
#include "qor/qorlink.h"
#include "qor/qorlinkax.h"

using namespace qor;
using bench::AutomationCheck;
using bench::Clock;

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 400;
  const std::string bin = platform::folder_of(platform::executable_path());
  const std::string instance = "QAXB" + std::to_string(platform::current_process_id());
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / instance;
  std::filesystem::create_directories(folder);
  platform::Process server =
      platform::start_process(platform::quote_argument(bin + "/qorlink") + " --instance " + instance, folder.string());
  std::uint32_t start = platform::tick_ms();
  while (platform::find_window(instance) == platform::no_window && platform::tick_ms() - start < 10500)
    platform::sleep_ms(10);

  struct {
    QOR_BOUND_EXPORTS(QORLINK_EXPORTS)
  } qorlink;
  bool loaded = qorlink.load("qorlink.dll").ok();
  AutomationCheck ax;
  if (!loaded || !ax.open(instance)) {
    std::fprintf(stderr, "qorlinkax_bench: QorLink or QorLinkAx could not be loaded\n");
    platform::ask_to_quit(server.main_thread());
    server.wait(5000);
    std::filesystem::remove_all(folder);
    return 1;
  }

  std::vector<double> direct, by_dispid, by_name;
  int failures = 0;
  for (int i = 0; i < rounds; ++i) {
    auto t = Clock::now();
    if (qorlink.check(".", instance.c_str()) != 1) ++failures;
    direct.push_back(bench::since(t));

    t = Clock::now();
    std::int32_t rc = ax.by_dispid();
    by_dispid.push_back(bench::since(t));
    if (rc != 1) ++failures;

    t = Clock::now();
    rc = ax.by_name();
    by_name.push_back(bench::since(t));
    if (rc != 1) ++failures;
  }
  platform::ask_to_quit(server.main_thread());
  server.wait(5000);
  std::filesystem::remove_all(folder);

  std::printf("Check round trip against the stand-in, %d rounds each (%d failed)\n", rounds, failures);
  std::printf("%-34s %8s %10s %10s %10s %9s\n", "", "n", "p50 us", "p99 us", "mean us", "vs direct");
  bench::Figures base = bench::figures(direct);
  bench::row("QORLink_Check directly", direct, base);
  bench::row("QorLinkAx Check by DISPID", by_dispid, base);
  bench::row("QorLinkAx Check by name", by_name, base);
  bench::Figures name = bench::figures(by_name);
  std::printf("added by the dispatch layer (by name, median): %+.1f%%\n",
              base.p50 > 0 ? 100.0 * (name.p50 - base.p50) / base.p50 : 0.0);
  return 0;
}
