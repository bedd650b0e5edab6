#include "pipehost/plugin_state.h"

#include "pipehost/cdispatcher.h"
#include "pipehost/endpoint_registry.h"
#include "platform/profile.h"

namespace qor::pipehost {

namespace {

// Not a static object: the library's unload work (Pipe_Tini at process exit
// natively) may run after the library's static destructors, and a link
// server that ends without Pipe_Tini leaves endpoints whose threads must
// never be waited for at exit. Only the unload of a freed library releases
// it (release_plugin_state); at process exit it goes with the process.
PluginState* the_state = nullptr;

}  // namespace

PluginState& plugin_state() {
  if (!the_state) {
    endpoint_registry();  // made first, so that it is released last
    the_state = new PluginState;
  }
  return *the_state;
}

void release_plugin_state() {
  delete the_state;
  the_state = nullptr;
  release_endpoint_registry();
}

std::string default_data_path(const PluginState& state) {
  return platform::read_profile_string(state.configPath, "Global Parameters", "Default Path", "C:\\QOR2\\RIVO63\\DATA",
                                       256);
}

}  // namespace qor::pipehost
