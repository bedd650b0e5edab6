#pragma once
// The stream driver's state and operations, one object per loaded library.
//
// A listening IPv4 stream socket, an accept thread and one current
// connection. The accept thread makes every newly accepted connection the
// current one and shuts the older one down. The hand-over is safe: the
// current connection sits in a slot under a lock, and a packet operation
// holds a reference to the connection it started on, so a replaced
// connection's socket is closed only when the last operation using it has
// let go (it fails, as on a closed connection, and never touches the socket
// of another). Packet operations are meant for one caller thread at a time.
//
// The accept thread shares only the slot and its own run with the driver,
// never the driver itself: a thread that a stop gave up waiting for may go on
// after the driver is gone, and once stopped it never installs a connection.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/event.h"
#include "platform/socket.h"
#include "transports/tcp/frame_reader.h"

namespace qor::transports::tcp {

class TcpDriver {
 public:
  // Waits for data are cut into slices of this many milliseconds, after each
  // of which the wait looks whether its connection has been replaced.
  static constexpr std::uint32_t slice_ms = 50;
  // How long tini waits for the accept thread to end.
  static constexpr std::uint32_t stop_wait_ms = 1000;
  // Once WaitPacket's time-out has passed, bytes that are already there are
  // read on for at most this long, so that a poll (time-out 0) still takes a
  // frame that has arrived whole, and a terminal that never stops streaming
  // cannot hold the call.
  static constexpr std::uint32_t read_on_ms = 10;
  // The longest a send may take. A terminal that has not taken the frame by
  // then has stopped reading: the send fails and the connection is dropped.
  static constexpr std::uint32_t send_limit_ms = 2000;
  // The receive buffer asked for on the terminal connection.
  static constexpr int receive_buffer_bytes = 1 << 20;

  // `before_install`, when given, runs on the accept thread between taking
  // a connection and making it the current one (tests hold the thread there).
  explicit TcpDriver(std::function<void()> before_install = {});
  ~TcpDriver();
  TcpDriver(const TcpDriver&) = delete;
  TcpDriver& operator=(const TcpDriver&) = delete;

  // 1 on success, 0 on failure.
  std::int32_t init(std::int32_t port);
  // 0.
  std::int32_t tini();
  // Stops as tini does but never joins the accept thread, for an unload
  // under the Windows loader lock (where a thread cannot finish ending).
  void stop_unjoined();

  std::int32_t wait_packet(std::int32_t timeout_ms, char* address, std::int32_t length, char* buffer);
  std::int32_t send_packet(std::int32_t length, const char* buffer);

 private:
  struct Connection;
  struct Slot;
  struct AcceptRun;

  static void accept_loop(const std::shared_ptr<AcceptRun>& run);
  void stop(bool join);
  // 1 readable, 0 time-out or the connection was replaced, -1 failure.
  static int wait_readable(Connection& connection, std::uint32_t timeout_ms);

  const std::shared_ptr<Slot> slot_;
  std::shared_ptr<AcceptRun> run_;
  std::thread accept_thread_;
  std::function<void()> before_install_;
};

}  // namespace qor::transports::tcp
