#include "pipehost/plugin_state.h"

#include "pipehost/cdispatcher.h"
#include "pipehost/endpoint_registry.h"
#include "platform/profile.h"

namespace qor::pipehost {

PluginState& plugin_state() {
  // Never destroyed: the library's unload work (Pipe_Tini at process exit
  // natively) may run after the static destructors of the library, and a
  // link server that ends without Pipe_Tini leaves endpoints whose threads
  // must never be waited for at exit. The unload work tears down what needs
  // it; the memory goes with the process.
  static PluginState* state = new PluginState;
  return *state;
}

std::string default_data_path(const PluginState& state) {
  return platform::read_profile_string(state.configPath, "Global Parameters", "Default Path", "C:\\QOR2\\RIVO63\\DATA",
                                       256);
}

}  // namespace qor::pipehost
