#pragma once
// What the driver tests share: the driver library loaded by name with its
// exports bound by name (as a link server binds them), sockets that close
// themselves, and free ports.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/clock.h"
#include "platform/export_binder.h"
#include "platform/socket.h"
#include "qor/qortcp.h"
#include "qor/qorudp.h"

namespace qor::test {

// Far longer than anything on the loopback interface takes; only a fault
// makes a test wait this long.
constexpr std::uint32_t generous_ms = 8000;

class Socket {
 public:
  explicit Socket(platform::SocketKind kind) : handle_(platform::open_socket(kind)) {}
  ~Socket() { close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;

  platform::SocketHandle get() const { return handle_; }
  void close() {
    if (handle_ != platform::invalid_socket) platform::close_socket(handle_);
    handle_ = platform::invalid_socket;
  }
  std::uint16_t port() const {
    platform::Endpoint local;
    return platform::local_endpoint(handle_, &local) ? local.port : 0;
  }
  bool bind_loopback() { return platform::bind_socket(handle_, {platform::loopback_address, 0}); }

 private:
  platform::SocketHandle handle_;
};

// A port that nobody on this machine used a moment ago: the system picks it
// for a socket bound to port 0, which is then closed again. Another run may
// still take it before the driver does, so callers retry their start.
inline std::uint16_t free_port(platform::SocketKind kind) {
  Socket probe(kind);
  if (!platform::bind_socket(probe.get(), {platform::any_address, 0})) return 0;
  return probe.port();
}

// A driver library with its exports bound by name (QorUdp's or QorTcp's
// list), under the same short names for both.
template <typename Exports>
struct Driver : Exports {
  // Loads `dll` and binds every export of the list.
  ::testing::AssertionResult load(const std::string& dll) {
    platform::BindResult bound = Exports::load(dll);
    if (!bound) return ::testing::AssertionFailure() << bound.message();
    return ::testing::AssertionSuccess();
  }
};

struct QorUdpExports {
  QOR_BOUND_EXPORTS(QORUDP_EXPORTS)
};
struct QorTcpExports {
  QOR_BOUND_EXPORTS(QORTCP_EXPORTS)
};
using UdpDriver = Driver<QorUdpExports>;
using TcpDriver = Driver<QorTcpExports>;

}  // namespace qor::test
