#include "usb/relay.h"

#include "platform/clock.h"
#include "usb/frame_cutter.h"
#include "usb/tcp_message_reader.h"

namespace qor::usb {

using platform::Endpoint;
using platform::invalid_socket;
using platform::SocketError;
using platform::SocketHandle;

namespace {

void CloseIfOpen(SocketHandle& socket) {
  if (socket == invalid_socket) return;
  platform::close_socket(socket);
  socket = invalid_socket;
}

// The client connection as the message reader sees it; remembers whether the
// connection ended, so that the relay lets it go at once.
class ClientSource : public MessageSource {
 public:
  explicit ClientSource(SocketHandle socket) : socket_(socket) {}
  int receive(std::uint8_t* buffer, std::size_t capacity) override {
    int got = platform::receive_bytes(socket_, buffer, static_cast<int>(capacity));
    if (got > 0) return got;
    if (got == 0) {
      ended_ = true;
      return closed;
    }
    if (platform::last_socket_error() == SocketError::would_block) return would_block;
    ended_ = true;
    return failed;
  }
  int wait_readable(std::uint32_t timeout_ms) override { return platform::wait_readable(socket_, timeout_ms); }
  bool ended() const { return ended_; }

 private:
  SocketHandle socket_;
  bool ended_ = false;
};

// Sends every byte or fails: false with `*sent` telling how many went out.
bool SendAll(SocketHandle socket, const std::uint8_t* data, std::size_t length, std::size_t* sent) {
  *sent = 0;
  std::uint32_t start = platform::tick_ms();
  while (*sent < length) {
    int n = platform::send_bytes(socket, data + *sent, static_cast<int>(length - *sent));
    if (n > 0) {
      *sent += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && platform::last_socket_error() != SocketError::would_block) return false;
    std::uint32_t spent = platform::tick_ms() - start;
    if (spent >= kTcpSendLimitMs) return false;
    if (platform::wait_writable(socket, kTcpSendLimitMs - spent) < 0) return false;
  }
  return true;
}

}  // namespace

Relay::Relay(SyncControl& sync) : sync_(sync) {}

Relay::~Relay() {
  CloseRelaySockets();
  CloseTcp();
}

bool Relay::OpenRelaySockets(RelayMode mode, std::uint16_t terminal_port, std::uint16_t server_port) {
  mode_ = mode;
  terminal_port_ = terminal_port;
  bool bound = false;
  terminal_ = platform::open_socket(platform::SocketKind::datagram);
  if (terminal_ != invalid_socket) {
    bound = platform::bind_socket(terminal_, {platform::any_address, terminal_port});
    if (!bound && platform::last_socket_error() == SocketError::address_in_use && sync_.ReleaseUdpPort(terminal_port))
      bound = platform::bind_socket(terminal_, {platform::any_address, terminal_port});
    platform::set_non_blocking(terminal_, true);
    // The subnet broadcast goes out from this socket; both systems refuse a
    // send to a broadcast address (a directed one too) without this option.
    platform::set_broadcast(terminal_, true);
  }
  if (mode == RelayMode::lan) {
    loopback_ = platform::open_socket(platform::SocketKind::datagram);
    if (loopback_ != invalid_socket) platform::set_non_blocking(loopback_, true);
  }
  server_ = {platform::loopback_address, server_port};
  last_server_ = {};
  return bound;
}

void Relay::CloseRelaySockets() {
  CloseIfOpen(loopback_);
  CloseIfOpen(terminal_);
}

bool Relay::OpenTcpListener(std::uint16_t terminal_port) {
  listener_ = platform::open_socket(platform::SocketKind::stream);
  if (listener_ == invalid_socket) return false;
  if (!platform::bind_socket(listener_, {platform::any_address, terminal_port}) ||
      !platform::listen_socket(listener_, platform::max_backlog)) {
    CloseIfOpen(listener_);
    return false;
  }
  platform::set_non_blocking(listener_, true);
  return true;
}

void Relay::CloseClient() {
  if (client_ == invalid_socket) return;
  platform::shutdown_socket(client_);
  CloseIfOpen(client_);
}

void Relay::CloseTcp() {
  CloseClient();
  CloseIfOpen(listener_);
}

Relay::Received Relay::ReceiveDatagram(SocketHandle socket, std::uint8_t* buffer) {
  Received result;
  if (socket == invalid_socket || (socket != terminal_ && socket != loopback_)) return result;
  // A wait set lets its sockets go blocking; a receive here must not wait.
  platform::set_non_blocking(socket, true);
  Endpoint from;
  int got = platform::receive_from(socket, buffer, static_cast<int>(kReceiveBufferSize), &from);
  if (got <= 0) return result;
  result.handled = true;
  // The PC's own address on the device subnet: its own broadcasts come back.
  if (adapter_.address != 0 && from.address == adapter_.address) return result;
  // Our own send coming back: only this socket can send from 127.0.0.1 on
  // the terminal port. A broadcast address on the loopback network (a device
  // subnet played there) is a local address, and what is sent to it arrives
  // here from 127.0.0.1; taken for link server data it would be broadcast
  // again, for ever.
  if (socket == terminal_ && from.address == platform::loopback_address && from.port == terminal_port_) return result;
  if (socket == terminal_) {
    if (adapter_.mask != 0 && (from.address & adapter_.mask) == (adapter_.address & adapter_.mask)) {
      result.count = static_cast<std::size_t>(got);
      result.from_device = true;
    } else if (from.address == platform::loopback_address) {
      last_server_ = from;
      result.count = static_cast<std::size_t>(got);
    }
    return result;
  }
  result.count = static_cast<std::size_t>(got);
  return result;
}

void Relay::SendFrame(const std::uint8_t* data, std::size_t size, const char code[2]) {
  if (mode_ == RelayMode::wan) {
    platform::send_to(terminal_, data, static_cast<int>(size), server_);
  } else if (IsDirectCode(code)) {
    // Before the link server has sent anything this goes to 0.0.0.0:0 and
    // is lost, as the link server cannot be told apart from its answers.
    platform::send_to(terminal_, data, static_cast<int>(size), last_server_);
  } else {
    platform::send_to(loopback_, data, static_cast<int>(size), server_);
  }
}

void Relay::ForwardToServer(const std::uint8_t* data, std::size_t length) {
  if (length == 0) return;
  CutFrames(data, length, [this](const Frame& frame) { SendFrame(frame.data, frame.size, frame.code); });
}

void Relay::BroadcastToSubnet(const std::uint8_t* data, std::size_t length) {
  if (length == 0 || adapter_.broadcast == 0) return;
  platform::send_to(terminal_, data, static_cast<int>(length), {adapter_.broadcast, terminal_port_});
}

Relay::Received Relay::HandleTcpEvent(SocketHandle socket, std::uint8_t* buffer, const std::function<bool()>& give_up) {
  Received result;
  if (socket == invalid_socket) return result;
  if (socket == listener_) {
    platform::set_non_blocking(listener_, true);
    SocketHandle accepted = platform::accept_socket(listener_);
    if (accepted == invalid_socket) return result;
    // The newer connection always replaces the older one.
    CloseClient();
    client_ = accepted;
    platform::set_no_delay(client_, true);
    result.handled = platform::set_non_blocking(client_, true);
    return result;
  }
  if (socket != client_) return result;
  platform::set_non_blocking(client_, true);
  ClientSource source(client_);
  result.handled = true;
  result.count = ReadTcpMessage(source, buffer, kReceiveBufferSize, give_up);
  if (source.ended()) CloseClient();
  return result;
}

bool Relay::SendToTcpClient(const std::uint8_t* data, std::size_t length) {
  if (length == 0 || client_ == invalid_socket) return false;
  platform::set_non_blocking(client_, true);
  std::uint8_t word[kLengthWordSize];
  PutLengthWord(static_cast<std::uint32_t>(length), word);
  std::size_t header_sent = 0, body_sent = 0;
  if (SendAll(client_, word, kLengthWordSize, &header_sent) && SendAll(client_, data, length, &body_sent)) return true;
  // A message cut short leaves the stream unreadable for the client, and a
  // reset one is gone: either way the client is dropped. A send refused
  // before any byte went out keeps it.
  SocketError error = platform::last_socket_error();
  if (header_sent > 0 || error == SocketError::connection_reset || error == SocketError::connection_aborted)
    CloseClient();
  return false;
}

}  // namespace qor::usb
