// wait_quit <ready-file> <done-file>: gives its main thread a message queue,
// creates the ready file, and waits for the quit message. Then it creates
// the done file and ends with exit code 42. Without a quit message within a
// minute it ends with exit code 3. A file name that ends with "\" names a
// folder instead, in which the file is named by the process id, so that
// several copies can be counted.
#include <cstdio>
#include <string>

#include "platform/clock.h"
#include "platform/path_text.h"
#include "platform/process.h"
#include "platform/thread_queue.h"

using namespace qor::platform;

static bool touch(const char* name) {
  std::string path = name;
  if (!path.empty() && path.back() == '\\') path += std::to_string(current_process_id());
  std::FILE* file = std::fopen(native_path(path).c_str(), "wb");
  return file && std::fclose(file) == 0;
}

int main(int argc, char** argv) {
  if (argc < 3 || !create_thread_queue() || !touch(argv[1])) return 2;
  std::uint32_t start = tick_ms();
  while (tick_ms() - start < 60000) {
    if (!wait_message(1000)) continue;
    Message message;
    while (peek_message(message, true)) {
      if (message.id == msg_quit) return touch(argv[2]) ? 42 : 4;
    }
  }
  return 3;
}
