#pragma once
// The terminal frame relay: carries frames between the cradle terminals and
// the link server's UDP transport on 127.0.0.1.
//
// Towards the link server every complete frame goes out as one datagram:
// in WAN mode all from the terminal socket to the server address; in LAN
// mode frames with a direct code ("KA", "SB", "KN", "JR") from the terminal
// socket to the address the link server last sent from, all others from the
// loopback socket to the server address. Towards the terminals everything
// the link server sends goes to the device subnet's broadcast address and to
// the one TCP client (and, through the worker, to the device links).
//
// Sockets:
//   - terminal socket: UDP, 0.0.0.0:terminalPort; takes datagrams from the
//     device subnet (terminal data) and from 127.0.0.1 (link server data);
//     datagrams from anywhere else, and from the PC's own adapter address,
//     are dropped;
//   - loopback socket (LAN mode): UDP, unbound until its first send; takes
//     what the link server sends back to it;
//   - TCP listener on 0.0.0.0:terminalPort and at most one client; a newer
//     connection replaces the older one.
//
// Only the worker uses a Relay after it has been opened. The worker waits on
// the sockets (socket accessors below) in a wait set, lets the set go, and
// then calls the operation for the socket that woke it; the relay keeps its
// sockets non-blocking itself, so an operation never blocks on a socket that
// has nothing after all (except the TCP message read, which waits for a
// started message's rest).
#include <cstddef>
#include <cstdint>
#include <functional>

#include "platform/socket.h"
#include "usb/adapter_address.h"
#include "usb/sync_control.h"

namespace qor::usb {

// Every datagram, device read and TCP message lands in a buffer this big.
constexpr std::size_t kReceiveBufferSize = 6169;

enum class RelayMode { lan, wan };

// The longest the relay waits to hand a message to a TCP client that is
// slow to read. A message cut short would leave the stream unreadable, so a
// client that takes longer is dropped.
constexpr std::uint32_t kTcpSendLimitMs = 2000;
// Waits of the message reader in a row without a byte after which a client
// with an unfinished message counts as stalled and is let go (5 s).
constexpr int kStalledReadWaits = 10;

class Relay {
 public:
  struct Received {
    bool handled = false;
    std::size_t count = 0;     // 0 for a datagram that was ignored
    bool from_device = false;  // from the device subnet (else the link server)
  };

  // `sync` releases the terminal port when a service holds it.
  explicit Relay(SyncControl& sync);
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  // False only when the terminal socket could not be bound, also after one
  // attempt to have the port released.
  bool OpenRelaySockets(RelayMode mode, std::uint16_t terminal_port, std::uint16_t server_port);
  void CloseRelaySockets();
  bool OpenTcpListener(std::uint16_t terminal_port);
  void CloseTcp();

  // One datagram of `socket` (the terminal or the loopback socket), into a
  // buffer of kReceiveBufferSize bytes.
  Received ReceiveDatagram(platform::SocketHandle socket, std::uint8_t* buffer);
  // Sends every complete frame of the bytes to the link server.
  void ForwardToServer(const std::uint8_t* data, std::size_t length);
  // One datagram to the device subnet's broadcast address, when there is one.
  void BroadcastToSubnet(const std::uint8_t* data, std::size_t length);
  // A connection waiting on the listener, or a message (or the end) of the
  // client. The message read gives up (count 0) when `give_up` says so.
  Received HandleTcpEvent(platform::SocketHandle socket, std::uint8_t* buffer,
                          const std::function<bool()>& give_up = {});
  // One message to the TCP client; true when it went out whole.
  bool SendToTcpClient(const std::uint8_t* data, std::size_t length);

  platform::SocketHandle terminal_socket() const { return terminal_; }
  platform::SocketHandle loopback_socket() const { return loopback_; }
  platform::SocketHandle tcp_listener() const { return listener_; }
  platform::SocketHandle tcp_client() const { return client_; }

  AdapterAddress& adapter() { return adapter_; }
  RelayMode mode() const { return mode_; }
  platform::Endpoint last_server_address() const { return last_server_; }

 private:
  void CloseClient();
  void SendFrame(const std::uint8_t* data, std::size_t size, const char code[2]);

  SyncControl& sync_;
  RelayMode mode_ = RelayMode::lan;
  std::uint16_t terminal_port_ = 0;
  platform::SocketHandle terminal_ = platform::invalid_socket;
  platform::SocketHandle loopback_ = platform::invalid_socket;
  platform::SocketHandle listener_ = platform::invalid_socket;
  platform::SocketHandle client_ = platform::invalid_socket;
  platform::Endpoint server_;
  platform::Endpoint last_server_;
  AdapterAddress adapter_;
};

}  // namespace qor::usb
