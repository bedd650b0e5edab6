#pragma once
// The HTTP client behind the form exchange: one interface, one
// implementation per target (http_client_win32.cpp over WinINet,
// http_client_posix.cpp over libcurl).
//
// Contract, the same on both targets:
//   - open_url fetches a page synchronously and gives its whole body; a
//     failure to reach the server comes back as a TransferFailure. An HTTP
//     error status is no failure of the call: the body is given, and
//     response_code() / response_info() tell the status.
//   - execute starts a request and returns at once; its reply is read in
//     pieces with get_chunk once the transfer has reported it complete.
//   - Every transfer reports its states (transfer_state.h) in order, once
//     each: 1 to 8 and then 12 when it succeeds; the stages it reached and
//     then 11 when it fails or the server answers with an error status
//     (400 and above); 9 and 10 when cancel() ends it early.
//   - States are handed to the host only on the thread that calls
//     deliver_pending: the win32 client queues them from WinINet's threads,
//     the native client runs its transfers from deliver_pending and wait
//     themselves. A host that never calls them never sees a state.
//   - response_code() is 0 while nothing failed, the HTTP status of an error
//     reply, or the TransferError number of a failed transfer;
//     response_info() is the status text or the failure's description.
//   - Redirects are followed (a POST answered by 301, 302 or 303 goes on as
//     a GET), chunked replies are joined, and a reply that ends before its
//     announced length is a failure, never a shorter page.
//   - The request time-out bounds connecting and every wait for the server
//     to send or take more; a reply that keeps arriving is never cut.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "webpost/transfer_error.h"
#include "webpost/transfer_state.h"

namespace qor::webpost {

// How the client reaches servers.
enum class AccessType : std::int16_t {
  system_settings = 0,  // the system's proxy settings (win32: Internet settings; native: http_proxy and friends)
  direct = 1,           // never through a proxy
  named_proxy = 2,      // through the proxy given ("host:port")
};

struct FetchedPage {
  std::string body;
  // The reply's Content-Type value.
  std::string content_type;
  std::optional<TransferFailure> failure;
};

class HttpClient {
 public:
  using StateListener = std::function<void(std::int16_t state)>;

  virtual ~HttpClient() = default;

  virtual void set_access(AccessType access, const std::string& proxy) = 0;
  virtual void set_request_timeout(std::uint32_t seconds) = 0;

  // Synchronous GET.
  virtual FetchedPage open_url(const std::string& url) = 0;
  // Starts a request with a body; a failure to start it comes back at once.
  virtual std::optional<TransferFailure> execute(const std::string& url, const std::string& method,
                                                 const std::string& body, const std::string& content_type) = 0;
  // The next piece (at most `max_bytes`) of the completed reply; empty when
  // all of it has been read.
  virtual std::string get_chunk(std::size_t max_bytes) = 0;
  // The Content-Type value of the latest reply.
  virtual std::string content_type() const = 0;
  // Ends the transfer under way, if any (states 9 and 10 follow).
  virtual void cancel() = 0;

  virtual std::int32_t response_code() const = 0;
  virtual std::u16string response_info() const = 0;

  // Hands the states reported so far to `listener`, on the calling thread.
  virtual void deliver_pending(const StateListener& listener) = 0;
  // Waits at most `timeout_ms` for a state to deliver (native: runs the
  // transfer meanwhile).
  virtual void wait(std::uint32_t timeout_ms) = 0;
};

// The client of the target being built.
std::unique_ptr<HttpClient> make_http_client();

// True while a transfer of any client still runs on a thread of its own
// (win32 posts do, and a cancelled one until the server answers or the
// time-out ends it): the module must not be unloaded then.
bool transfers_running();

}  // namespace qor::webpost
