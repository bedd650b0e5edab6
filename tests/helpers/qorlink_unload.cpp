// qorlink_unload MODE INSTANCE...: a host that opens the data pipe ORDERS on
// every instance given, then, with MODE "unload", unloads QorLink and prints
// how many milliseconds that took; with MODE "exit" it ends without closing
// anything, leaving QorLink's unload to the end of the process; with MODE
// "exit-busy" it ends the same way while a second thread is in the middle of
// a SendData for terminal 7 on the first instance (a server that never
// answers it keeps that thread's locks taken). It prints the millisecond
// clock as it leaves main.
// Exit codes: 0 done, 1 an open was refused, 2 QorLink could not be loaded,
// 3 bad arguments.
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>

#include "platform/clock.h"
#include "tests/support/qorlink_module.h"

int main(int argc, char** argv) {
  if (argc < 3) return 3;
  bool unload = std::strcmp(argv[1], "unload") == 0;
  bool busy = std::strcmp(argv[1], "exit-busy") == 0;
  if (!unload && !busy && std::strcmp(argv[1], "exit") != 0) return 3;
  qor::test::QorLinkModule q;
  if (!q.load()) return 2;
  for (int i = 2; i < argc; ++i)
    if (q.open_pipe(".", argv[i], "ORDERS") != QorLink_OK) return 1;
  std::printf("opened\n");
  std::fflush(stdout);
  if (busy) {
    // Ended by the process's end wherever it is; the pause only gives it
    // time to be inside the call (were it not yet, nothing would be held).
    std::thread([&q, instance = std::string(argv[2])] {
      q.send_data(".", instance.c_str(), 7, 20000, "ORDERS", "x", 1);
    }).detach();
    qor::platform::sleep_ms(500);
  }
  if (unload) {
    std::uint32_t start = qor::platform::tick_ms();
    q.unload();
    std::printf("unloaded in %u ms\n", static_cast<unsigned>(qor::platform::tick_ms() - start));
  }
  // The clock is the system's: the caller compares it with the moment the
  // process had ended.
  std::printf("leaving at %u\n", static_cast<unsigned>(qor::platform::tick_ms()));
  return 0;
}
