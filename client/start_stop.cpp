// Checking, starting and stopping a link server instance.
#include <cstring>

#include "client/client_state.h"
#include "client/host_api.h"
#include "client/server_window.h"
#include "link/names.h"
#include "platform/clock.h"
#include "platform/module.h"
#include "platform/process.h"
#include "platform/window.h"

namespace qor::client {

namespace {

// Start waits at most settle_ms plus looks times look_interval_ms, 500 + 40 × 250 = 10500 ms,
// before it gives up on the window.
constexpr std::uint32_t settle_ms = 500;
constexpr std::uint32_t look_interval_ms = 250;
constexpr int looks = 40;

// Only the exact text "." counts as this machine, so Start and Stop refuse any other name.
bool this_machine(const char* machine) { return std::strcmp(machine, ".") == 0; }

}  // namespace

std::int32_t Check(const char* machine, const char* instance) {
  if (!machine || !instance) return QorLink_BAD_PARAMETER;
  Connection connection;
  // The qualified name that select returns is not needed; the call is made to get the connection
  // object and to set the instance's answer pipe name and window title.
  client_state().select(machine, instance, "host", &connection);
  if (!connection) return QorLink_NOT_STARTED;
  return connection->CheckRivo63("host") != 0 ? QorLink_OK : QorLink_NOT_STARTED;
}

std::int32_t Start(const char* machine, const char* instance, std::int32_t mode) {
  if (!machine || !instance || !this_machine(machine)) return QorLink_BAD_PARAMETER;
  // A server window that is already present counts as started, whatever mode was asked for.
  if (FindServerWindow(instance) != platform::no_window) return QorLink_OK;

  // The link server is looked for beside this library.
  std::string folder = platform::folder_of(platform::calling_module_path());
  std::string program = platform::find_executable(server_program(instance), folder);
  if (program.empty()) return QorLink_NOT_STARTED;
  // The switches begin with their own space, so they follow the quoted program path directly.
  std::string command_line = platform::quote_argument(program) + server_switches(instance, mode);
  platform::Process process = platform::start_process(command_line, folder);
  if (!process) return QorLink_NOT_STARTED;

  // Up once the plug-in's message window shows, titled as the instance's
  // server window.
  std::string plugin_window = link::server_window_title(instance);
  platform::sleep_ms(settle_ms);
  for (int look = 0; look < looks; ++look) {
    platform::sleep_ms(look_interval_ms);
    if (platform::find_window(plugin_window) != platform::no_window) return QorLink_OK;
  }
  return QorLink_TIMEOUT;  // the program keeps running
}

std::int32_t Stop(const char* machine, const char* instance) {
  if (!machine || !instance || !this_machine(machine)) return QorLink_BAD_PARAMETER;
  platform::WindowHandle window = FindServerWindow(instance);
  if (window == platform::no_window) return QorLink_NOT_STARTED;
  // Only posts the close message and does not wait for the server to end; OK means the message was
  // posted.
  return platform::post_message(window, platform::msg_close, 0, 0) ? QorLink_OK : QorLink_NOT_STARTED;
}

}  // namespace qor::client
