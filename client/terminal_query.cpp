// Whether the link server knows a terminal.
#include <string>

#include "client/client_state.h"
#include "client/host_api.h"
#include "link/connection_texts.h"
#include "link/names.h"
#include "platform/profile.h"

namespace qor::client {

namespace {

constexpr std::int32_t default_host_id = 99;

}  // namespace

std::int32_t CheckTerminal2(const char* machine, const char* instance, std::int32_t terminal, std::int32_t wait_ms) {
  if (terminal < 0 || terminal > 255 || !machine || !instance) return QorLink_BAD_PARAMETER;
  std::int32_t r = Check(machine, instance);
  if (r < 1) return r;

  // This call's own instance and connection object: another thread may
  // select another instance meanwhile.
  std::string title = link::server_window_title(instance).substr(0, link::max_window_title_length);
  if (!link::equals_ignoring_case(title, "Rivo63")) {
    // A data message of type "CT" to the link server's own host id, which the
    // host reads from .\<instance>.ini.
    std::int32_t host_id = platform::read_profile_int(".\\" + title + ".ini", "QORLINK", "Host", default_host_id);
    std::string data = std::to_string(terminal);
    r = SendData(machine, instance, host_id, wait_ms, "CT", data.c_str(), static_cast<std::int32_t>(data.size()));
    return r > 0 ? QorLink_OK : QorLink_NOT_FOUND;
  }
  // The legacy instance has a request of its own: 1 acknowledged, -8 not.
  Connection connection;
  client_state().select(machine, instance, "host", &connection);
  if (!connection) return QorLink_NOT_STARTED;
  return connection->CheckTerminal(terminal) == 1 ? QorLink_OK : QorLink_NOT_IN_DATABASE;
}

}  // namespace qor::client
