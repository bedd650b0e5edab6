/*
 * IPv4 sockets over Winsock: thin wrappers that turn SocketHandle into SOCKET and Endpoint into
 * sockaddr_in, with Endpoint holding address and port in host byte order and each call converting
 * them. Failures return false or -1 and leave the reason for last_socket_error() to read. Each
 * opened or accepted socket is made non-inheritable. The two wait helpers run select() on one
 * socket with a millisecond limit.
 */
#include "platform/socket.h"

#include "platform/win32/windows_support.h"

namespace qor::platform {

namespace {

SOCKET to_socket(SocketHandle socket) { return static_cast<SOCKET>(socket); }

sockaddr_in to_sockaddr(Endpoint endpoint) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(endpoint.address);
  address.sin_port = htons(endpoint.port);
  return address;
}

Endpoint from_sockaddr(const sockaddr_in& address) {
  return Endpoint{ntohl(address.sin_addr.s_addr), ntohs(address.sin_port)};
}

// Counts pass through unchanged; a failure becomes -1.
int count_or_failure(int n) { return n == SOCKET_ERROR ? -1 : n; }

}  // namespace

SocketError last_socket_error() { return static_cast<SocketError>(WSAGetLastError()); }

int start_sockets() {
  // Winsock counts its starts and cleanups itself.
  WSADATA data;
  // Asks for Winsock 2.2. Zero on success, else the error WSAStartup returns; each successful
  // start needs its own stop_sockets().
  return WSAStartup(MAKEWORD(2, 2), &data);
}

void stop_sockets() { WSACleanup(); }

SocketHandle open_socket(SocketKind kind) {
  // Any kind other than stream gives a datagram socket.
  SOCKET s = ::socket(AF_INET, kind == SocketKind::stream ? SOCK_STREAM : SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return invalid_socket;
  // Started programs never get our sockets, even one started by code that
  // asks for inherited handles.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  return static_cast<SocketHandle>(s);
}

bool close_socket(SocketHandle socket) { return closesocket(to_socket(socket)) == 0; }

bool set_non_blocking(SocketHandle socket, bool non_blocking) {
  u_long on = non_blocking ? 1 : 0;
  // FIONBIO with 1 makes calls that would wait fail at once instead; 0 makes the socket blocking.
  return ioctlsocket(to_socket(socket), FIONBIO, &on) == 0;
}

bool bind_socket(SocketHandle socket, Endpoint local) {
  sockaddr_in address = to_sockaddr(local);
  return ::bind(to_socket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

bool listen_socket(SocketHandle socket, int backlog) { return ::listen(to_socket(socket), backlog) == 0; }

SocketHandle accept_socket(SocketHandle socket, Endpoint* peer) {
  sockaddr_in address{};
  int size = sizeof address;
  SOCKET s = ::accept(to_socket(socket), reinterpret_cast<sockaddr*>(&address), &size);
  // The peer is written only when a connection was accepted.
  if (s == INVALID_SOCKET) return invalid_socket;
  // Accepted sockets are kept from started programs as well.
  SetHandleInformation(reinterpret_cast<HANDLE>(s), HANDLE_FLAG_INHERIT, 0);
  if (peer) *peer = from_sockaddr(address);
  return static_cast<SocketHandle>(s);
}

bool connect_socket(SocketHandle socket, Endpoint remote) {
  sockaddr_in address = to_sockaddr(remote);
  return ::connect(to_socket(socket), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

// Stops sending and receiving both ways, but the socket stays open: close_socket() is still
// needed.
bool shutdown_socket(SocketHandle socket) { return ::shutdown(to_socket(socket), SD_BOTH) == 0; }

bool local_endpoint(SocketHandle socket, Endpoint* local) {
  sockaddr_in address{};
  int size = sizeof address;
  if (getsockname(to_socket(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return false;
  // Endpoint holds only IPv4; another family is refused with WSAEAFNOSUPPORT, which
  // last_socket_error() then reports.
  if (address.sin_family != AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return false;
  }
  if (local) *local = from_sockaddr(address);
  return true;
}

bool peer_endpoint(SocketHandle socket, Endpoint* peer) {
  sockaddr_in address{};
  int size = sizeof address;
  if (getpeername(to_socket(socket), reinterpret_cast<sockaddr*>(&address), &size) != 0) return false;
  // Same IPv4-only rule as local_endpoint.
  if (address.sin_family != AF_INET) {
    WSASetLastError(WSAEAFNOSUPPORT);
    return false;
  }
  if (peer) *peer = from_sockaddr(address);
  return true;
}

int send_bytes(SocketHandle socket, const void* data, int length) {
  return count_or_failure(::send(to_socket(socket), static_cast<const char*>(data), length, 0));
}

int receive_bytes(SocketHandle socket, void* buffer, int capacity) {
  return count_or_failure(::recv(to_socket(socket), static_cast<char*>(buffer), capacity, 0));
}

int send_to(SocketHandle socket, const void* data, int length, Endpoint to) {
  sockaddr_in address = to_sockaddr(to);
  return count_or_failure(::sendto(to_socket(socket), static_cast<const char*>(data), length, 0,
                                   reinterpret_cast<const sockaddr*>(&address), sizeof address));
}

int receive_from(SocketHandle socket, void* buffer, int capacity, Endpoint* from) {
  sockaddr_in address{};
  int size = sizeof address;
  int n = ::recvfrom(to_socket(socket), static_cast<char*>(buffer), capacity, 0, reinterpret_cast<sockaddr*>(&address),
                     &size);
  if (n == SOCKET_ERROR) return -1;
  // A sender address shorter than sockaddr_in leaves `from` as an empty Endpoint.
  if (from) *from = size >= static_cast<int>(sizeof address) ? from_sockaddr(address) : Endpoint{};
  return n;
}

int wait_readable(SocketHandle socket, std::uint32_t timeout_ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(to_socket(socket), &readable);
  // Milliseconds split into seconds and microseconds: 2500 ms gives 2 s and 500000 µs. The result
  // is 1 when ready, 0 on timeout, -1 on failure.
  timeval limit{static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
  // Winsock ignores the first argument of select().
  int n = select(0, &readable, nullptr, nullptr, &limit);
  if (n == SOCKET_ERROR) return -1;
  return n > 0 ? 1 : 0;
}

int wait_writable(SocketHandle socket, std::uint32_t timeout_ms) {
  // A connection that failed shows in the exception set, not always in the
  // write set: either makes the next send not block.
  fd_set writable, failed;
  FD_ZERO(&writable);
  FD_ZERO(&failed);
  FD_SET(to_socket(socket), &writable);
  FD_SET(to_socket(socket), &failed);
  timeval limit{static_cast<long>(timeout_ms / 1000), static_cast<long>(timeout_ms % 1000) * 1000};
  // Either set counts as ready, so a failed connect ends the wait as well as a writable one.
  int n = select(0, nullptr, &writable, &failed, &limit);
  if (n == SOCKET_ERROR) return -1;
  return n > 0 ? 1 : 0;
}

bool set_no_delay(SocketHandle socket, bool no_delay) {
  BOOL on = no_delay ? TRUE : FALSE;
  // TCP_NODELAY turns off the holding back of small sends to join them into larger segments.
  return setsockopt(to_socket(socket), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

bool set_broadcast(SocketHandle socket, bool broadcast) {
  BOOL on = broadcast ? TRUE : FALSE;
  // SO_BROADCAST must be on before a datagram can be sent to a broadcast address.
  return setsockopt(to_socket(socket), SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) == 0;
}

bool set_receive_buffer(SocketHandle socket, int bytes) {
  // The size asked for may be changed by the system; receive_buffer_size() reads back what it
  // took.
  return setsockopt(to_socket(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&bytes), sizeof bytes) ==
         0;
}

int receive_buffer_size(SocketHandle socket) {
  int bytes = 0;
  int size = sizeof bytes;
  // The buffer size in bytes, or -1 when the option cannot be read.
  return getsockopt(to_socket(socket), SOL_SOCKET, SO_RCVBUF, reinterpret_cast<char*>(&bytes), &size) == 0 ? bytes
                                                                                                          : -1;
}

}  // namespace qor::platform
