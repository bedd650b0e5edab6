#include "pipehost/plugin_state.h"

#include "pipehost/cdispatcher.h"
#include "pipehost/endpoint_registry.h"
#include "platform/profile.h"

namespace qor::pipehost {

PluginState& plugin_state() {
  // The registry is made first so that it is destroyed last: at exit the
  // dispatch entries, which point at endpoints, go before the endpoints, as
  // in Pipe_Tini.
  endpoint_registry();
  static PluginState state;
  return state;
}

std::string default_data_path(const PluginState& state) {
  return platform::read_profile_string(state.configPath, "Global Parameters", "Default Path", "C:\\QOR2\\RIVO63\\DATA",
                                       256);
}

}  // namespace qor::pipehost
