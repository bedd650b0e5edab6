#pragma once
// A port for the benchmarks' servers.
#include <cstdint>

#include "platform/socket.h"

namespace qor::bench {

// A port the system just handed out for a socket of this kind (another
// program may take it before the server does: callers retry the start).
inline std::uint16_t free_port(platform::SocketKind kind = platform::SocketKind::stream) {
  platform::SocketHandle s = platform::open_socket(kind);
  if (s == platform::invalid_socket) return 0;
  platform::Endpoint local;
  std::uint16_t port = 0;
  if (platform::bind_socket(s, {platform::any_address, 0}) && platform::local_endpoint(s, &local)) port = local.port;
  platform::close_socket(s);
  return port;
}

}  // namespace qor::bench
