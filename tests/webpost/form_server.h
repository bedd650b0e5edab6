#pragma once
// A small HTTP/1.1 server on the loopback interface for the form tests: each
// connection on its own thread, keep-alive, bodies by Content-Length, replies
// whole or chunked. It records every request it reads, so that a test can
// check what a client sent byte for byte. It also answers requests in proxy
// form ("GET http://host/path"), recording the full target.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/socket.h"

namespace qor::test {

struct HttpRequest {
  std::string method;
  std::string target;  // as sent: a path, or a full URL through a proxy
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // The value of a header (name in any case); empty when missing.
  std::string header(const std::string& name) const;
  // The target without scheme and host.
  std::string path() const;
};

struct HttpReply {
  int status = 200;
  std::string reason = "OK";
  std::string content_type = "text/html";
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;
  // Sent in chunks of this many bytes (0: with Content-Length).
  std::size_t chunk_size = 0;
};

class FormServer {
 public:
  using Handler = std::function<HttpReply(const HttpRequest&)>;

  explicit FormServer(Handler handler);
  ~FormServer();
  FormServer(const FormServer&) = delete;
  FormServer& operator=(const FormServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>"
  std::string base_url() const;
  std::vector<HttpRequest> requests() const;
  // Waits at most `timeout_ms` until every client has closed its
  // connection (so that the last reply has gone out); true when they have.
  bool wait_until_clients_leave(std::uint32_t timeout_ms);

 private:
  void accept_loop();
  void serve(platform::SocketHandle connection);

  Handler handler_;
  platform::SocketHandle listener_ = platform::invalid_socket;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex lock_;
  std::vector<HttpRequest> requests_;
  std::vector<platform::SocketHandle> connections_;
  std::condition_variable left_;
  std::vector<std::thread> servers_;
};

// A closed loopback port (bound then released).
std::uint16_t closed_port();

}  // namespace qor::test
