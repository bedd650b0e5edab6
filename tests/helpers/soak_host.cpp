// soak_host: a host application for the soak test. It loads QorLink by name
// and reads one data pipe of an instance on one or more threads, disturbing
// its own connection on purpose as it goes, until a stop file appears; then
// it drains the pipe and ends.
//
//   soak_host --instance I --pipe NAME --out FILE --stop FILE [options]
//     --transport pipe|window   QorLink's transport (default: QorLink's own)
//     --threads N               readers on the pipe (default 1)
//     --open                    the pipe is opened first (a pipe that is not
//                               persistent takes data only while open)
//     --waits MIN-MAX           each read waits a random MIN..MAX ms; short
//                               waits end before the answer (default 1-300)
//     --reopen K                every K reads of thread 1: close and reopen
//     --switch K                every K reads of thread 1: ask another
//                               instance, which replaces the connection object
//     --unload K                every K reads of thread 1: unload QorLink,
//                               load it again (single-threaded hosts only)
//     --verdicts K              every K reads of each thread: ask about a
//                               known terminal (5), an unknown one (6) and the
//                               instance, and compare each verdict
//     --seed S                  random seed
//
// The out file gets "ready" once the pipe is open, then, at the end, one
// line "got <terminal>|<type>|<data>" per message, one line per fault seen
// ("unreachable ...", "wrong ..."), and "done". Exit code 0 when it ran to
// the end, 2 for a bad command line, 3 when QorLink could not be loaded.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/qorlink_module.h"

using namespace qor;

namespace {

struct Options {
  std::string instance, pipe, out, stop, transport;
  int threads = 1;
  bool open = false;
  int wait_min = 1, wait_max = 300;
  int reopen = 0, switch_instance = 0, unload = 0, verdicts = 0;
  unsigned seed = 1;
};

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    std::string name = argv[i];
    if (name == "--open") {
      options.open = true;
      continue;
    }
    if (i + 1 >= argc) return false;
    std::string value = argv[++i];
    if (name == "--instance") options.instance = value;
    else if (name == "--pipe") options.pipe = value;
    else if (name == "--out") options.out = value;
    else if (name == "--stop") options.stop = value;
    else if (name == "--transport") options.transport = value;
    else if (name == "--threads") options.threads = std::atoi(value.c_str());
    else if (name == "--reopen") options.reopen = std::atoi(value.c_str());
    else if (name == "--switch") options.switch_instance = std::atoi(value.c_str());
    else if (name == "--unload") options.unload = std::atoi(value.c_str());
    else if (name == "--verdicts") options.verdicts = std::atoi(value.c_str());
    else if (name == "--seed") options.seed = static_cast<unsigned>(std::atoi(value.c_str()));
    else if (name == "--waits") {
      if (std::sscanf(value.c_str(), "%d-%d", &options.wait_min, &options.wait_max) != 2) return false;
    } else {
      return false;
    }
  }
  return !options.instance.empty() && !options.pipe.empty() && !options.out.empty() && !options.stop.empty() &&
         options.threads >= 1 && options.wait_min >= 1 && options.wait_max >= options.wait_min;
}

class SoakHost {
 public:
  explicit SoakHost(const Options& options) : options_(options) {}

  bool load() {
    if (!options_.transport.empty()) test::choose_transport(options_.transport);
    return link_.load();
  }

  // Opens the pipe when asked to; a refusal is a fault (the instance runs).
  void open_pipe(const char* when) {
    if (!options_.open) return;
    std::int32_t r = link_.open_pipe(".", options_.instance.c_str(), options_.pipe.c_str());
    if (r != QorLink_OK) fault("wrong open " + std::string(when) + " gave " + std::to_string(r));
  }

  void run() {
    std::vector<std::thread> readers;
    for (int n = 1; n < options_.threads; ++n) readers.emplace_back([this, n] { read_until_stopped(n); });
    read_until_stopped(0);
    for (std::thread& reader : readers) reader.join();
  }

  void write_results() {
    std::ofstream out(options_.out, std::ios::app);
    for (const std::string& line : lines_) out << line << "\n";
    out << "done\n";
  }

 private:
  bool stop_asked() const { return std::filesystem::exists(options_.stop); }

  void record(const std::string& line) {
    std::lock_guard<std::mutex> hold(lock_);
    lines_.push_back(line);
  }
  void fault(const std::string& line) { record(line); }

  // One read: 1 a message, 0 nothing came, -1 a fault.
  int read_one(int wait_ms) {
    std::int32_t terminal = -1;
    char type[64];
    std::snprintf(type, sizeof type, "%s", options_.pipe.c_str());
    std::vector<char> data(10240);
    std::int32_t r = link_.wait_data(".", options_.instance.c_str(), &terminal, wait_ms, type, data.data(),
                                     static_cast<std::int32_t>(data.size() - 1));
    if (r > 0) {
      // The data is a text: a message with no data gives 1 and a lone NUL.
      std::size_t length = strnlen(data.data(), static_cast<std::size_t>(r));
      record("got " + std::to_string(terminal) + "|" + type + "|" + std::string(data.data(), length));
      return 1;
    }
    if (r == QorLink_TIMEOUT) return 0;
    fault("unreachable read gave " + std::to_string(r));
    return -1;
  }

  void ask_verdicts() {
    const char* instance = options_.instance.c_str();
    std::int32_t known = link_.check_terminal2(".", instance, 5, 3000);
    if (known != QorLink_OK) fault("wrong verdict for a known terminal: " + std::to_string(known));
    std::int32_t unknown = link_.check_terminal2(".", instance, 6, 3000);
    if (unknown != QorLink_NOT_FOUND) fault("wrong verdict for an unknown terminal: " + std::to_string(unknown));
    std::int32_t up = link_.check(".", instance);
    if (up != QorLink_OK) fault("wrong check of a running instance: " + std::to_string(up));
  }

  // The disturbances of thread 1, each on its own count of reads.
  void disturb(long reads) {
    if (options_.reopen > 0 && reads % options_.reopen == 0) {
      link_.close_pipe(".", options_.instance.c_str(), options_.pipe.c_str());
      open_pipe("after close");
    }
    if (options_.switch_instance > 0 && reads % options_.switch_instance == 0) {
      std::int32_t r = link_.check(".", "QSOAKNONE");
      if (r != QorLink_NOT_STARTED) fault("wrong check of an instance that does not run: " + std::to_string(r));
    }
    if (options_.unload > 0 && reads % options_.unload == 0) {
      link_.unload();
      if (!link_.load()) {
        fault("unreachable: QorLink could not be loaded again");
        return;
      }
      open_pipe("after reload");
    }
  }

  void read_until_stopped(int thread) {
    std::mt19937 random(options_.seed * 977 + static_cast<unsigned>(thread));
    std::uniform_int_distribution<int> wait(options_.wait_min, options_.wait_max);
    long reads = 0;
    while (!stop_asked()) {
      read_one(wait(random));
      ++reads;
      if (options_.verdicts > 0 && reads % options_.verdicts == 0) ask_verdicts();
      if (thread == 0) disturb(reads);
    }
    // Draining: every message still waiting, until three reads find none.
    for (int empty = 0; empty < 3;) {
      int r = read_one(500);
      if (r == 0) ++empty;
      if (r == 1) empty = 0;
      if (r < 0) ++empty;  // a fault is recorded; do not spin on it
    }
  }

  Options options_;
  test::QorLinkModule link_;
  std::mutex lock_;
  std::vector<std::string> lines_;
};

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fprintf(stderr, "soak_host: bad command line (see the top of soak_host.cpp)\n");
    return 2;
  }
  SoakHost host(options);
  if (!host.load()) return 3;
  host.open_pipe("at start");
  { std::ofstream(options.out) << "ready\n"; }
  host.run();
  host.write_results();
  return 0;
}
