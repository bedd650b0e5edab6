// The native HTTP client: libcurl's multi interface, run from the host's
// thread whenever the host delivers or waits, so that no thread of ours ever
// calls back into the host.
#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "webpost/http_client.h"
#include "webpost/page_charset.h"

namespace qor::webpost {

namespace {

// Each libcurl result the form exchange tells apart gets its own TransferError number; any other
// code, such as a TLS failure, falls to error_internal.
std::int32_t transfer_error_of(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return error_name_not_resolved;
    case CURLE_COULDNT_CONNECT:
      return error_cannot_connect;
    case CURLE_OPERATION_TIMEDOUT:
      return error_timed_out;
    case CURLE_URL_MALFORMAT:
      return error_invalid_url;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return error_unsupported_scheme;
    case CURLE_PARTIAL_FILE:
      return error_connection_aborted;
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
      return error_connection_reset;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY:
      return error_invalid_response;
    default:
      return error_internal;
  }
}

// Only the catch-all error_internal gets libcurl's own text appended, so its description still
// says which libcurl error it was; mapped numbers keep the plain description from
// transfer_failure.
TransferFailure failure_of(CURLcode code) {
  std::int32_t number = transfer_error_of(code);
  TransferFailure failure = transfer_failure(number);
  if (number == error_internal) failure.description += u": " + utf8_to_wide(curl_easy_strerror(code));
  return failure;
}

// `prefix` must be written in lower case: each byte of `text` is lowered and compared with it as
// it stands. A text shorter than the prefix gives false.
bool starts_with_ignoring_case(const std::string& text, const char* prefix) {
  for (std::size_t i = 0; prefix[i] != 0; ++i) {
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

// Strips blanks, tabs, CR and LF from both ends; an empty or all-blank text gives an empty string.
// Example: " text/html\r\n" gives "text/html".
std::string trimmed(const std::string& text) {
  std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r\n");
  return text.substr(start, end - start + 1);
}

class CurlClient final : public HttpClient {
 public:
  CurlClient() {
    static std::once_flag once;
    // curl_global_init must run once before any handle is made; call_once keeps it to one run even
    // when clients are built on several threads.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    multi_ = curl_multi_init();
    // One handle for every transfer: it keeps its connections and its
    // cookies (a form's session) from one transfer to the next.
    easy_ = curl_easy_init();
    // The cookie engine, on for the handle's life: a form's session cookie
    // goes back with its post.
    if (easy_) curl_easy_setopt(easy_, CURLOPT_COOKIEFILE, "");
  }

  // stop_transfer detaches the easy handle from the multi handle while both still exist, before
  // either is cleaned up.
  ~CurlClient() override {
    stop_transfer();
    curl_easy_cleanup(easy_);
    curl_multi_cleanup(multi_);
  }

  void set_access(AccessType access, const std::string& proxy) override {
    access_ = access;
    proxy_ = proxy;
  }

  void set_request_timeout(std::uint32_t seconds) override { timeout_seconds_ = seconds; }

  // Made synchronous by driving the multi handle in 100 ms polls until finish clears active_; a
  // failure to start skips the loop.
  FetchedPage open_url(const std::string& url) override {
    FetchedPage page;
    page.failure = start(url, "GET", "", "");
    while (!page.failure && active_) drive(100);
    // Only a libcurl failure sets transport_failure_; an HTTP error status leaves it empty, so an
    // error page's body comes back with no failure and response_code() tells the status.
    if (!page.failure) page.failure = transport_failure_;
    // The reply stays readable in pieces too, as after execute.
    page.body = reply_;
    page.content_type = content_type_;
    return page;
  }

  std::optional<TransferFailure> execute(const std::string& url, const std::string& method, const std::string& body,
                                         const std::string& content_type) override {
    return start(url, method, body, content_type);
  }

  // read_ is the offset already handed out, reset by start. Example: a 10-byte reply read with
  // max_bytes 4 gives 4, 4, 2 bytes, then empty pieces.
  std::string get_chunk(std::size_t max_bytes) override {
    std::size_t count = std::min(max_bytes, reply_.size() - read_);
    std::string piece = reply_.substr(read_, count);
    read_ += count;
    return piece;
  }

  std::string content_type() const override { return content_type_; }

  // Does nothing when no transfer is active, so a finished or never started transfer gets no
  // states 9 and 10. The handle is detached first, so no data or stage of the cancelled transfer
  // follows them.
  void cancel() override {
    if (!active_) return;
    stop_transfer();
    states_.push(transfer_, state_disconnecting);
    states_.push(transfer_, state_disconnected);
  }

  std::int32_t response_code() const override { return response_code_; }
  std::u16string response_info() const override { return response_info_; }

  // drive(0) runs libcurl once without waiting, so whatever the transfer reached since the last
  // call is queued before the queue is emptied into the listener.
  void deliver_pending(const StateListener& listener) override {
    if (active_) drive(0);
    for (std::int16_t state : states_.take()) listener(state);
  }

  // While a transfer is active, the wait is spent inside curl_multi_poll, so the transfer moves on
  // meanwhile; otherwise only the state queue is waited on.
  void wait(std::uint32_t timeout_ms) override {
    if (active_)
      drive(timeout_ms);
    else
      states_.wait(timeout_ms);
  }

 private:
  // Any transfer under way is stopped first, and every field of the previous reply is reset, so
  // nothing of an earlier reply can be read as part of this one.
  std::optional<TransferFailure> start(const std::string& url, const std::string& method, const std::string& body,
                                       const std::string& content_type) {
    stop_transfer();
    transfer_ = states_.begin();
    reply_.clear();
    read_ = 0;
    content_type_.clear();
    status_text_.clear();
    response_code_ = 0;
    response_info_.clear();
    transport_failure_.reset();
    // CURLOPT_POSTFIELDS keeps only a pointer, so the body is copied into a member that lives
    // through the transfer rather than into the caller's string.
    request_body_ = body;
    uploaded_ = 0;

    // A failed curl_easy_init in the constructor leaves easy_ null, and every start then fails
    // this way.
    if (easy_ == nullptr) return transfer_failure(error_out_of_handles);
    // Every option a transfer depends on is set here (no curl_easy_reset:
    // in this libcurl a reset leaks the cookie engine's pending file list,
    // and it would switch the engine off between the requests of a form).
    curl_easy_setopt(easy_, CURLOPT_URL, url.c_str());
    // Keeps libcurl from installing or raising signals in the host's process.
    curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy_, CURLOPT_MAXREDIRS, 20L);
    curl_easy_setopt(easy_, CURLOPT_USERAGENT, "WebPost");
    curl_easy_setopt(easy_, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeout_seconds_));
    // Not a limit on the whole transfer: a large reply that keeps coming is
    // never cut, one that stalls for the time-out is.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_LIMIT, 1L);
    // Example: with the default 120 seconds, a reply that moves less than 1 byte per second for
    // 120 seconds is aborted with CURLE_OPERATION_TIMEDOUT, reported as error_timed_out.
    curl_easy_setopt(easy_, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeout_seconds_));
    // An empty proxy turns proxies off, the environment's included; a null pointer gives back
    // libcurl's default of reading the proxy from the environment.
    if (access_ == AccessType::direct) curl_easy_setopt(easy_, CURLOPT_PROXY, "");
    else if (access_ == AccessType::named_proxy) curl_easy_setopt(easy_, CURLOPT_PROXY, proxy_.c_str());
    else curl_easy_setopt(easy_, CURLOPT_PROXY, static_cast<char*>(nullptr));  // the environment's
    // The static callbacks receive `this` as their user pointer, which is how they reach the
    // client's members.
    curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlClient::on_body);
    curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlClient::on_header);
    curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
    // Without progress reporting on_progress never runs, uploaded_ stays 0, and a request with a
    // body would never reach state_request_sent.
    curl_easy_setopt(easy_, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy_, CURLOPT_XFERINFOFUNCTION, &CurlClient::on_progress);
    curl_easy_setopt(easy_, CURLOPT_XFERINFODATA, this);
    // Options persist on the one handle, so the previous transfer's method, custom verb and header
    // list are undone here; that header list was already freed by stop_transfer and must not stay
    // set.
    curl_easy_setopt(easy_, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, static_cast<char*>(nullptr));
    curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    // Every method other than GET sends the body the way a POST does; for another verb, such as
    // PUT, only the request line's method name changes.
    if (method != "GET") {
      curl_easy_setopt(easy_, CURLOPT_POST, 1L);
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDS, request_body_.c_str());
      curl_easy_setopt(easy_, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request_body_.size()));
      if (method != "POST") curl_easy_setopt(easy_, CURLOPT_CUSTOMREQUEST, method.c_str());
      // The whole body goes at once, without waiting for "100 Continue".
      headers_ = curl_slist_append(headers_, "Expect:");
      if (!content_type.empty()) headers_ = curl_slist_append(headers_, ("Content-Type: " + content_type).c_str());
      curl_easy_setopt(easy_, CURLOPT_HTTPHEADER, headers_);
    }
    states_.advance(transfer_, state_resolving);
    // active_ is still false here, so stop_transfer only frees the header list.
    if (curl_multi_add_handle(multi_, easy_) != CURLM_OK) {
      stop_transfer();
      return transfer_failure(error_internal);
    }
    active_ = true;
    return std::nullopt;
  }

  void stop_transfer() {
    if (active_) curl_multi_remove_handle(multi_, easy_);
    active_ = false;
    curl_slist_free_all(headers_);
    headers_ = nullptr;
  }

  // Runs the transfer for at most `timeout_ms` and reports what it reached.
  void drive(std::uint32_t timeout_ms) {
    int running = 0;
    // Only a positive time-out polls, so deliver_pending's drive(0) never blocks; the poll returns
    // early when a socket is ready.
    if (timeout_ms > 0) curl_multi_poll(multi_, nullptr, 0, static_cast<int>(timeout_ms), nullptr);
    curl_multi_perform(multi_, &running);
    if (active_) report_stages();
    int left = 0;
    // A completion counts only for the current handle while its transfer is active, so a message
    // left by a transfer already stopped is ignored.
    while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
      if (message->msg == CURLMSG_DONE && active_ && message->easy_handle == easy_) finish(message->data.result);
    }
  }

  // Stages come from libcurl's timing info: each time stays 0 until its stage is reached. Example:
  // after a connect but before the request goes out, lookup and connect are non-zero, giving
  // state_resolved and state_connected.
  void report_stages() {
    curl_off_t lookup = 0, connect = 0, pretransfer = 0, first_byte = 0;
    curl_easy_getinfo(easy_, CURLINFO_NAMELOOKUP_TIME_T, &lookup);
    curl_easy_getinfo(easy_, CURLINFO_CONNECT_TIME_T, &connect);
    curl_easy_getinfo(easy_, CURLINFO_PRETRANSFER_TIME_T, &pretransfer);
    curl_easy_getinfo(easy_, CURLINFO_STARTTRANSFER_TIME_T, &first_byte);
    if (lookup > 0) states_.advance(transfer_, state_resolved);
    if (connect > 0) states_.advance(transfer_, state_connected);
    if (pretransfer > 0) {
      states_.advance(transfer_, state_requesting);
      // The request counts as sent only once on_progress has seen every body byte uploaded; a
      // GET's empty body counts as sent at once.
      if (uploaded_ >= static_cast<curl_off_t>(request_body_.size())) states_.advance(transfer_, state_request_sent);
    }
    if (first_byte > 0) states_.advance(transfer_, state_receiving);
  }

  // The status is read before stop_transfer detaches the handle. Example: "HTTP/1.1 404 Not Found"
  // gives response_code 404 and response_info "Not Found", then states 7 and 11.
  void finish(CURLcode result) {
    long status = 0;
    curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
    stop_transfer();
    if (result != CURLE_OK) {
      transport_failure_ = failure_of(result);
      response_code_ = transport_failure_->number;
      response_info_ = transport_failure_->description;
      states_.push(transfer_, state_error);
    } else if (status >= 400) {
      response_code_ = static_cast<std::int32_t>(status);
      // A status line with no reason text, as in "HTTP/2 404", leaves status_text_ empty and gives
      // "HTTP error".
      response_info_ = utf8_to_wide(status_text_.empty() ? "HTTP error" : status_text_);
      states_.advance(transfer_, state_receiving);
      states_.push(transfer_, state_error);
    } else {
      states_.advance(transfer_, state_response_received);
      states_.push(transfer_, state_response_completed);
    }
  }

  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self) {
    // Returning the full byte count accepts every piece; returning less would make libcurl abort
    // the transfer.
    static_cast<CurlClient*>(self)->reply_.append(data, size * count);
    return size * count;
  }

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self_pointer) {
    auto* self = static_cast<CurlClient*>(self_pointer);
    std::string line(data, size * count);
    // Example: "HTTP/1.1 404 Not Found\r\n" has its first blank at 8 and its second at 12, so
    // status_text_ is "Not Found" once the line break is trimmed.
    if (starts_with_ignoring_case(line, "http/")) {
      // A new reply (after a redirect or an interim 1xx): its status text.
      std::size_t code = line.find(' ');
      std::size_t text = code == std::string::npos ? code : line.find(' ', code + 1);
      self->status_text_ = text == std::string::npos ? std::string() : trimmed(line.substr(text + 1));
      self->content_type_.clear();
      // Dropping the body of each earlier reply leaves only the final reply's body in reply_.
      self->reply_.clear();
    } else if (starts_with_ignoring_case(line, "content-type:")) {
      // 13 is the length of "content-type:".
      self->content_type_ = trimmed(line.substr(13));
    }
    return size * count;
  }

  static int on_progress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) {
    // Only the uploaded byte count is kept; returning 0 lets the transfer go on.
    static_cast<CurlClient*>(self)->uploaded_ = uploaded;
    return 0;
  }

  CURLM* multi_ = nullptr;
  CURL* easy_ = nullptr;
  bool active_ = false;
  // Owned by the client: built in start for a request with a body, freed by stop_transfer.
  curl_slist* headers_ = nullptr;
  StateQueue states_;
  // The number states_.begin() gave the current transfer; every state of it is queued under this
  // number.
  std::uint32_t transfer_ = 0;

  AccessType access_ = AccessType::system_settings;
  std::string proxy_;
  std::uint32_t timeout_seconds_ = 120;

  std::string request_body_;
  curl_off_t uploaded_ = 0;
  std::string reply_;
  // Offset in reply_ of the next byte get_chunk hands out.
  std::size_t read_ = 0;
  std::string content_type_;
  std::string status_text_;
  std::int32_t response_code_ = 0;
  std::u16string response_info_;
  std::optional<TransferFailure> transport_failure_;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client() { return std::make_unique<CurlClient>(); }

// Every transfer runs on the host's thread.
bool transfers_running() { return false; }

}  // namespace qor::webpost
