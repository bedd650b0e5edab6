// pipehost_unload <instance> <rounds>: a link server that unloads PipeHost
// while its pipe threads are starting. Each round loads PipeHost by name,
// calls Pipe_Init(<instance>) and unloads the library without Pipe_Tini:
// even rounds at once after Pipe_Init, odd rounds while clients keep
// connecting to the answer pipe and to the data pipe <instance>_ORDERS (the
// test writes the entry into <instance>.ini), so that the connections keep
// starting new pipe threads as the library goes.
//
// Between rounds it pumps its messages, as a link server does, until the
// last round's window has gone: an unload may be left to the moment a pipe
// thread made as the library was freed has run, and then the window is
// closed at this thread's pump.
//
// Exit code 0 once every round has unloaded; 3 when PipeHost cannot be
// loaded, 4 when a window outlives its library. An unload that waits for a
// thread that cannot start never returns.
#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "link/names.h"
#include "platform/clock.h"
#include "platform/named_pipe.h"
#include "platform/thread_queue.h"
#include "platform/window.h"
#include "tests/support/raw_host.h"

using namespace qor;

namespace {

// Connects to `pipe` over and over until told to stop, sometimes saying a
// word first, as hosts that come and go do.
void keep_connecting(const std::string& pipe, const std::atomic<bool>& stop, std::atomic<int>& connections) {
  const std::string path = link::pipe_path(".", pipe);
  while (!stop.load()) {
    std::unique_ptr<platform::PipeClient> client = platform::PipeClient::open(path);
    if (!client) {
      platform::sleep_ms(1);
      continue;
    }
    if (connections.fetch_add(1) % 2) client->write_message(&link::ENQ, 1);
  }
}

void pump() {
  platform::Message message;
  while (platform::peek_message(message, true)) platform::dispatch_message(message);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string instance = argv[1];
  const int rounds = std::atoi(argv[2]);

  for (int round = 0; round < rounds; ++round) {
    if (round > 0 && !test::eventually([&] {
          pump();
          return !platform::find_window(instance);
        }))
      return 4;
    test::PipeHostModule pipe;
    if (!pipe.load()) return 3;
    pipe.init(instance.c_str());

    std::atomic<bool> stop{false};
    std::atomic<int> connections{0};
    std::vector<std::thread> clients;
    if (round % 2) {
      for (const std::string& name : {instance, instance, instance + "_ORDERS"})
        clients.emplace_back(keep_connecting, name, std::cref(stop), std::ref(connections));
      // Unloaded once connections are coming in (or, should none come,
      // after a while all the same).
      test::eventually([&] { return connections.load() >= 6; }, 5000);
    }
    pipe.unload();
    stop = true;
    for (std::thread& client : clients) client.join();
  }
  return 0;
}
