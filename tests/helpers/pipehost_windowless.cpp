// pipehost_windowless <instance> <blocker>: a link server whose hidden window
// cannot be made at first. Run it with a runtime folder in which <blocker>
// (a file) stands where the windows' folder belongs. It loads PipeHost by
// name, starts <instance>, whose configuration has the persistent pipe
// PERS, queues terminal data, polls, then removes the blocker and polls
// again, reading the pipe in between. It prints one line per step:
//   init <Pipe_Init>
//   write <Pipe_WriteData>
//   poll <Pipe_WaitData>
//   read <message read from the pipe, or <nothing>>
//   window <1 when this process now has a window titled <instance>>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/clock.h"
#include "platform/export_binder.h"
#include "platform/named_pipe.h"
#include "platform/process.h"
#include "platform/window.h"
#include "qor/pipehost.h"

using namespace qor::platform;

struct PipeHost {
  QOR_BOUND_EXPORTS(PIPEHOST_EXPORTS)
};

namespace {

std::int32_t poll(PipeHost& pipe) {
  void* handle = nullptr;
  std::int32_t terminal = 0;
  char buffer[64];
  std::int32_t n = pipe.wait_data(&handle, &terminal, 0, buffer, sizeof buffer);
  if (n > 0) pipe.ack(&handle);
  return n;
}

// One poll of a data pipe as a host makes it: ENQ, the message, ACK.
std::string read_pipe(const std::string& name) {
  std::unique_ptr<PipeClient> client;
  std::uint32_t start = tick_ms();
  while (!(client = PipeClient::open("\\\\.\\PIPE\\" + name)) && tick_ms() - start < 5000) sleep_ms(10);
  if (!client || !client->write_message("\x05", 1)) return "<no pipe>";
  start = tick_ms();
  for (;;) {
    auto waiting = client->peek();
    if (!waiting) return "<nothing>";
    if (waiting->total > 0) break;
    if (tick_ms() - start > 2000) return "<nothing>";
    sleep_ms(1);
  }
  char buffer[10240];
  auto n = client->read(buffer, sizeof buffer);
  if (!n) return "<nothing>";
  client->write_message("\x06", 1);
  return std::string(buffer, *n);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string instance = argv[1];
  PipeHost pipe;
  if (!pipe.load("PipeHost.dll")) return 3;

  std::printf("init %d\n", pipe.init(instance.c_str()));
  std::printf("write %d\n", pipe.write_data(5, 0, "PER", "kept", 4));
  std::printf("poll %d\n", poll(pipe));
  std::printf("write %d\n", pipe.write_data(6, 0, "PER", "more", 4));
  std::printf("read %s\n", read_pipe(instance + "_PERS").c_str());
  std::remove(argv[2]);
  std::printf("poll %d\n", poll(pipe));
  WindowHandle window = find_window(instance);
  std::printf("window %d\n", window && window_process_id(window) == current_process_id() ? 1 : 0);
  std::printf("read %s\n", read_pipe(instance + "_PERS").c_str());
  pipe.tini();
  return 0;
}
