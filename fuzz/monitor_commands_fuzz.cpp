// Any bytes as a host's monitor command list, from each monitor state: never
// a crash, the state stays one of the three, and the terminal list never
// holds 0 or a terminal twice.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "pipehost/monitor_commands.h"

using namespace qor::pipehost;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string list(reinterpret_cast<const char*>(data), size);
  for (int before = 0; before <= 2; ++before) {
    int state = before;
    MonitorSettings settings;
    settings.terminals = {1, 2};
    MonitorCommandsResult result = apply_monitor_commands(list, state, settings);
    if (state < 0 || state > 2) std::abort();
    if (result.dropPending && state == 0) std::abort();  // only start and stop drop, and neither leaves 0
    std::vector<int> sorted = settings.terminals;
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) std::abort();
    if (std::find(sorted.begin(), sorted.end(), 0) != sorted.end()) std::abort();
  }
  return 0;
}
