// demohost: the demo's host application. It loads QorLink by name, waits for
// orders from terminals on its data pipe and answers each terminal, until it
// has handled the number of orders asked for or its time is up.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/clock.h"
#include "platform/export_binder.h"
#include "qor/qorlink.h"

namespace {

const char* usage =
    "Usage: demohost --instance NAME [--pipe P] [--orders N] [--time MS]\n"
    "Waits on the data pipe P (default ORDERS) of the instance for terminal\n"
    "data, prints each order and answers its terminal with \"ACCEPTED <data>\",\n"
    "until N orders (default 1) are handled or MS ms (default 30000) have passed.\n"
    "QorLink is loaded by name: qorlink.dll beside this program (natively\n"
    "libqorlink.so).\n"
    "Exit code 0 when every order was answered and acknowledged, 1 otherwise,\n"
    "2 for a bad command line, 5 when QorLink cannot be loaded.\n";

// Members such as load, wait_data and send_data used below are declared by QOR_BOUND_EXPORTS over
// the QORLINK_EXPORTS list.
struct QorLink {
  QOR_BOUND_EXPORTS(QORLINK_EXPORTS)
};

}  // namespace

int main(int argc, char** argv) {
  std::string instance, pipe = "ORDERS";
  long orders = 1, time_ms = 30000;
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    bool has_value = a + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return 0;
    } else if (arg == "--instance" || arg == "--pipe" || arg == "--orders" || arg == "--time") {
      // The comma operator prints the message first and then makes the return value 2, the
      // bad-command-line code.
      if (!has_value) return std::fprintf(stderr, "demohost: %s needs a value (--help)\n", arg.c_str()), 2;
      std::string value = argv[++a];
      if (arg == "--instance") {
        instance = value;
      } else if (arg == "--pipe") {
        if (value.empty() || value.size() > 60)
          return std::fprintf(stderr, "demohost: --pipe needs a name of 1 to 60 characters\n"), 2;
        pipe = value;
      } else {
        char* end = nullptr;
        long number = std::strtol(value.c_str(), &end, 10);
        // The end pointer must reach the string's end, so "5x" is refused. The upper bound of
        // 86400000 is one day in ms and fits the uint32 used for the deadline comparison.
        if (value.empty() || *end != '\0' || number < 1 || number > 86400000)
          return std::fprintf(stderr, "demohost: %s needs a whole number from 1 to 86400000, not \"%s\"\n",
                              arg.c_str(), value.c_str()),
                 2;
        (arg == "--orders" ? orders : time_ms) = number;
      }
    } else {
      std::fprintf(stderr, "demohost: unexpected argument %s (--help)\n", arg.c_str());
      return 2;
    }
  }
  if (instance.empty()) {
    std::fprintf(stderr, "demohost: --instance is required (--help)\n");
    return 2;
  }

  QorLink q;
  if (!q.load("qorlink.dll")) {
    std::fprintf(stderr, "demohost: QorLink (qorlink.dll, natively libqorlink.so) could not be loaded\n");
    return 5;
  }

  long handled = 0, answered = 0;
  std::uint32_t start = qor::platform::tick_ms();
  // Unsigned subtraction keeps the elapsed time right across a tick wrap. For example, start
  // 4294967000 and now 200 give 496 ms.
  while (handled < orders && qor::platform::tick_ms() - start < static_cast<std::uint32_t>(time_ms)) {
    char type[64];
    // The pipe name is copied into a fresh writable buffer on every pass because wait_data
    // receives it as a buffer, and the printed type is read back from it.
    std::snprintf(type, sizeof type, "%s", pipe.c_str());
    // The buffer is one byte larger than the 1024 offered to wait_data, leaving room for a
    // terminating NUL since data is printed as a C string.
    char data[1025];
    std::int32_t terminal = -1;
    // Each call waits at most one second, so the overall deadline in the loop condition is checked
    // often.
    std::int32_t n = q.wait_data(".", instance.c_str(), &terminal, 1000, type, data, 1024);
    // An instance that is not started adds 200 ms, so an unreachable server is not polled in a
    // tight loop.
    if (n == QorLink_NOT_STARTED) qor::platform::sleep_ms(200);  // not reachable yet: try again shortly
    // Any other non-positive result, including a timeout of the one-second wait, starts the next
    // pass without counting an order.
    if (n <= 0) continue;
    ++handled;
    std::printf("host: order from terminal %d (%s): %s\n", static_cast<int>(terminal), type, data);
    std::string answer = std::string("ACCEPTED ") + data;
    // The answer goes back on the same pipe to the terminal the order came from and waits up to 5
    // s. Only a positive result counts as acknowledged.
    std::int32_t r = q.send_data(".", instance.c_str(), terminal, 5000, pipe.c_str(), answer.c_str(),
                                 static_cast<std::int32_t>(answer.size()));
    if (r > 0) ++answered;
    std::printf("host: answer to terminal %d: %s\n", static_cast<int>(terminal),
                r > 0 ? "acknowledged" : "not acknowledged");
    std::fflush(stdout);
  }
  std::printf("host: %ld orders, %ld answers acknowledged\n", handled, answered);
  // Since handled never exceeds orders, exit 0 means all N orders arrived and each answer was
  // acknowledged. A deadline reached early gives 1.
  return handled == orders && answered == orders ? 0 : 1;
}
