/*
 * Serves HTTP on the loopback interface for tests. The constructor binds a system-chosen port and
 * starts an accept thread, which gives each connection its own serve thread. Each serve thread
 * parses requests one after another on its connection, records them under lock_, and writes back
 * whatever the handler returns. The destructor sets stopping_ and closes the listener to end the
 * accept loop. It then closes the connections still open, waking their blocked receives, and joins
 * every thread.
 */
#include "tests/webpost/form_server.h"

#include <algorithm>
#include <cctype>
#include <chrono>

namespace qor::test {

namespace {

std::string lower(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127; only ASCII letters
  // change.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

bool send_all(platform::SocketHandle socket, const std::string& data) {
  std::size_t sent = 0;
  // A send may take only part of the data, so it repeats from where it stopped. A zero or negative
  // result gives up with false.
  while (sent < data.size()) {
    int n = platform::send_bytes(socket, data.data() + sent, static_cast<int>(data.size() - sent));
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Reads from a connection into a buffer, for the request parser.
class Reader {
 public:
  explicit Reader(platform::SocketHandle socket) : socket_(socket) {}

  // A line without its CR LF; false when the connection ended first.
  bool line(std::string* out) {
    // Bytes past the line stay in buffer_, so headers, the body and the next keep-alive request
    // are read from what was already received.
    for (;;) {
      std::size_t end = buffer_.find("\r\n");
      if (end != std::string::npos) {
        *out = buffer_.substr(0, end);
        buffer_.erase(0, end + 2);
        return true;
      }
      if (!fill()) return false;
    }
  }

  // Reads exactly `count` bytes, filling as needed. Extra bytes remain buffered for the next
  // request, and false means the connection ended first.
  bool bytes(std::size_t count, std::string* out) {
    while (buffer_.size() < count)
      if (!fill()) return false;
    *out = buffer_.substr(0, count);
    buffer_.erase(0, count);
    return true;
  }

 private:
  bool fill() {
    char chunk[4096];
    int n = platform::receive_bytes(socket_, chunk, sizeof(chunk));
    if (n <= 0) return false;
    buffer_.append(chunk, static_cast<std::size_t>(n));
    return true;
  }

  platform::SocketHandle socket_;
  std::string buffer_;
};

// With chunk_size 4, a 10-byte body goes as chunks "4", "4" and "2", each followed by CR LF, then
// a terminating "0" chunk. The size digits are lowercase hex built from the lowest nibble up, so
// 26 gives "1a".
std::string reply_text(const HttpReply& reply) {
  std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
  if (!reply.content_type.empty()) head += "Content-Type: " + reply.content_type + "\r\n";
  for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
  if (reply.chunk_size == 0) {
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
    return head + reply.body;
  }
  head += "Transfer-Encoding: chunked\r\n\r\n";
  static constexpr char hex[] = "0123456789abcdef";
  for (std::size_t at = 0; at < reply.body.size(); at += reply.chunk_size) {
    std::size_t size = std::min(reply.chunk_size, reply.body.size() - at);
    std::string digits;
    for (std::size_t n = size; n > 0; n >>= 4) digits.insert(digits.begin(), hex[n & 0xF]);
    head += digits + "\r\n" + reply.body.substr(at, size) + "\r\n";
  }
  return head + "0\r\n\r\n";
}

}  // namespace

std::string HttpRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (lower(key) == lower(name)) return value;
  return {};
}

std::string HttpRequest::path() const {
  std::size_t scheme = target.find("://");
  if (scheme == std::string::npos) return target;
  std::size_t slash = target.find('/', scheme + 3);
  return slash == std::string::npos ? "/" : target.substr(slash);
}

FormServer::FormServer(Handler handler) : handler_(std::move(handler)) {
  platform::start_sockets();
  listener_ = platform::open_socket(platform::SocketKind::stream);
  // Port 0 lets the system pick a free port, which is read back and kept in port_.
  platform::bind_socket(listener_, {platform::loopback_address, 0});
  platform::listen_socket(listener_);
  platform::Endpoint local;
  platform::local_endpoint(listener_, &local);
  port_ = local.port;
  acceptor_ = std::thread([this] { accept_loop(); });
}

FormServer::~FormServer() {
  // stopping_ is set before the listener closes, so an accept that still returns a connection
  // closes it instead of serving it.
  stopping_ = true;
  platform::close_socket(listener_);
  acceptor_.join();
  {
    // Closing wakes the threads blocked on their connections, which clients
    // may keep open for their next request long after this test.
    std::lock_guard<std::mutex> hold(lock_);
    for (platform::SocketHandle connection : connections_) platform::close_socket(connection);
    connections_.clear();
  }
  // The serve threads are joined only after their sockets are closed; otherwise a client that
  // keeps its connection open would block the join.
  for (std::thread& server : servers_) server.join();
  platform::stop_sockets();
}

std::string FormServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<HttpRequest> FormServer::requests() const {
  std::lock_guard<std::mutex> hold(lock_);
  return requests_;
}

void FormServer::accept_loop() {
  for (;;) {
    platform::SocketHandle connection = platform::accept_socket(listener_);
    // Closing the listener in the destructor makes accept fail, which ends this loop.
    if (connection == platform::invalid_socket) return;
    std::lock_guard<std::mutex> hold(lock_);
    // The check runs under lock_, so the destructor's close loop either finds this connection or
    // it is closed here. A connection is never left unclosed in between.
    if (stopping_) {
      platform::close_socket(connection);
      return;
    }
    connections_.push_back(connection);
    servers_.emplace_back([this, connection] { serve(connection); });
  }
}

void FormServer::serve(platform::SocketHandle connection) {
  Reader reader(connection);
  std::string line;
  // Blank lines between keep-alive requests are skipped rather than parsed as a request line.
  while (!stopping_ && reader.line(&line)) {
    if (line.empty()) continue;
    HttpRequest request;
    std::size_t first = line.find(' ');
    // "POST /app/post.asp HTTP/1.1" gives method "POST" and target "/app/post.asp"; the line is
    // not checked further.
    std::size_t second = line.find(' ', first + 1);
    request.method = line.substr(0, first);
    request.target = line.substr(first + 1, second - first - 1);
    while (reader.line(&line) && !line.empty()) {
      std::size_t colon = line.find(':');
      // A header line without a colon becomes a header with the whole line as its name and an
      // empty value. Leading blanks of a value are dropped.
      std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
      value.erase(0, value.find_first_not_of(' '));
      request.headers.emplace_back(line.substr(0, colon), value);
    }
    std::string length = request.header("Content-Length");
    // Without Content-Length the body stays empty. If the connection ends before the whole body
    // arrives, the request is neither recorded nor answered.
    if (!length.empty() && !reader.bytes(std::stoul(length), &request.body)) break;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // The request is recorded before the handler runs, so requests() shows it even while the
      // reply is still being made.
      requests_.push_back(request);
    }
    HttpReply reply = handler_(request);
    if (!send_all(connection, reply_text(reply))) break;
  }
  std::lock_guard<std::mutex> hold(lock_);
  auto mine = std::find(connections_.begin(), connections_.end(), connection);
  // Unless the server's end closed it already.
  if (mine != connections_.end()) {
    connections_.erase(mine);
    platform::close_socket(connection);
  }
  // Wakes wait_until_clients_leave, which rechecks whether connections_ is empty.
  left_.notify_all();
}

bool FormServer::wait_until_clients_leave(std::uint32_t timeout_ms) {
  std::unique_lock<std::mutex> hold(lock_);
  // The predicate makes the wait return true at once when no connection is open, and it guards
  // against spurious wakes.
  return left_.wait_for(hold, std::chrono::milliseconds(timeout_ms), [this] { return connections_.empty(); });
}

// The socket is bound but never listens and is closed at once, so connecting to the port it had is
// refused.
std::uint16_t closed_port() {
  platform::start_sockets();
  platform::SocketHandle socket = platform::open_socket(platform::SocketKind::stream);
  platform::bind_socket(socket, {platform::loopback_address, 0});
  platform::Endpoint local;
  platform::local_endpoint(socket, &local);
  platform::close_socket(socket);
  platform::stop_sockets();
  return local.port;
}

}  // namespace qor::test
