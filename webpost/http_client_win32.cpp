// The win32 HTTP client: WinINet, used synchronously. A page fetch runs on
// the caller's thread; a request started with execute runs on a thread of
// its own. WinINet's status callbacks (on whichever thread does the work)
// only queue states; the host's thread takes them in deliver_pending.
#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "webpost/http_client.h"
#include "webpost/page_charset.h"

namespace qor::webpost {

namespace {

// Transfers running on threads of their own, a cancelled one included until
// the server answers or the time-out ends it: the module's code is in use.
std::atomic<long> background_transfers{0};

// Goes through UTF-16 and copies each unit into a wchar_t, which is 16 bits on Windows.
std::wstring wide(const std::string& utf8) {
  std::u16string text = utf8_to_wide(utf8);
  return std::wstring(text.begin(), text.end());
}

// Reads up to the first NUL and converts the UTF-16 units to UTF-8.
std::string utf8(const wchar_t* text) {
  std::u16string wide_text;
  for (; *text != 0; ++text) wide_text.push_back(static_cast<char16_t>(*text));
  return wide_to_utf8(wide_text);
}

// Copied into each transfer when it starts, so later calls to set_access or set_request_timeout
// leave a running transfer as it was.
struct Settings {
  AccessType access = AccessType::system_settings;
  std::string proxy;
  std::uint32_t timeout_seconds = 120;
};

// One transfer: shared by the host's thread and the thread doing it, which
// may outlive the client when it is cancelled while the server is silent.
struct Transfer {
  // Shared with the client, so the queue outlives a client destroyed while this transfer's thread
  // still runs.
  std::shared_ptr<StateQueue> states;
  std::uint32_t id = 0;

  // Guards the three handles and the cancelled and done flags.
  std::mutex lock;
  HINTERNET session = nullptr;
  HINTERNET connection = nullptr;
  HINTERNET request = nullptr;
  bool cancelled = false;
  bool done = false;

  // Written by the transfer before `done`, read by the host after.
  std::string body;
  std::string content_type;
  std::int32_t response_code = 0;
  std::u16string response_info;
  std::optional<TransferFailure> failure;

  // Keeps a handle unless the transfer was cancelled; then closes it.
  bool keep(HINTERNET* slot, HINTERNET handle) {
    std::lock_guard<std::mutex> hold(lock);
    // Testing `cancelled` and storing the handle under one lock means a cancel between the
    // handle's creation and its storing cannot miss it: the handle is closed here instead.
    if (cancelled) {
      if (handle != nullptr) InternetCloseHandle(handle);
      return false;
    }
    *slot = handle;
    return handle != nullptr;
  }

  // Handles are taken and their slots nulled under the lock, then closed outside it; a second
  // call, from cancel and then from run, finds only nulls and closes nothing twice.
  void close_handles() {
    HINTERNET handles[3];
    {
      std::lock_guard<std::mutex> hold(lock);
      handles[0] = request;
      handles[1] = connection;
      handles[2] = session;
      request = connection = session = nullptr;
    }
    for (HINTERNET handle : handles)
      if (handle != nullptr) InternetCloseHandle(handle);
  }
};

// Both receiving statuses give state_receiving; statuses not listed give state_none, which
// on_status drops.
std::int16_t state_of_status(DWORD status) {
  switch (status) {
    case INTERNET_STATUS_RESOLVING_NAME:
      return state_resolving;
    case INTERNET_STATUS_NAME_RESOLVED:
      return state_resolved;
    case INTERNET_STATUS_CONNECTING_TO_SERVER:
      return state_connecting;
    case INTERNET_STATUS_CONNECTED_TO_SERVER:
      return state_connected;
    case INTERNET_STATUS_SENDING_REQUEST:
      return state_requesting;
    case INTERNET_STATUS_REQUEST_SENT:
      return state_request_sent;
    case INTERNET_STATUS_RECEIVING_RESPONSE:
    case INTERNET_STATUS_RESPONSE_RECEIVED:
      return state_receiving;
    default:
      return state_none;
  }
}

// Runs on whichever thread WinINet uses and only queues states. The context is the Transfer given
// to InternetConnectW and HttpOpenRequestW; a callback without one carries 0 and is dropped.
void CALLBACK on_status(HINTERNET, DWORD_PTR context, DWORD status, LPVOID, DWORD) {
  auto* transfer = reinterpret_cast<Transfer*>(context);
  std::int16_t state = state_of_status(status);
  if (transfer != nullptr && state != state_none) transfer->states->advance(transfer->id, state);
}

std::wstring query_text(HINTERNET request, DWORD what) {
  wchar_t buffer[1024];
  // The length is in bytes both ways; a value that does not fit the buffer makes the query fail
  // and gives an empty text.
  DWORD length = sizeof(buffer);
  if (!HttpQueryInfoW(request, what, buffer, &length, nullptr)) return {};
  return std::wstring(buffer, length / sizeof(wchar_t));
}

// The same number serves as the failure and as response_code, as the header's contract asks.
void fail(Transfer& transfer, std::int32_t number) {
  transfer.failure = transfer_failure(number);
  transfer.response_code = number;
  transfer.response_info = transfer.failure->description;
}

// Runs one transfer to its end; the last failing call's error, if any,
// becomes the transfer's failure.
void perform(Transfer& transfer, const Settings& settings, const std::string& url, const std::string& method,
             const std::string& body, const std::string& content_type) {
  auto context = reinterpret_cast<DWORD_PTR>(&transfer);
  transfer.states->advance(transfer.id, state_resolving);
  std::wstring wide_url = wide(url);
  wchar_t host[INTERNET_MAX_HOST_NAME_LENGTH + 1] = {};
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof(parts);
  parts.lpszHostName = host;
  parts.dwHostNameLength = INTERNET_MAX_HOST_NAME_LENGTH;
  // A non-zero length with a null pointer asks InternetCrackUrlW for pointers into wide_url
  // instead of copies.
  parts.dwUrlPathLength = 1;
  parts.dwExtraInfoLength = 1;
  parts.dwSchemeLength = 1;
  if (!InternetCrackUrlW(wide_url.c_str(), 0, 0, &parts)) return fail(transfer, error_invalid_url);
  if (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)
    return fail(transfer, error_unsupported_scheme);
  std::wstring path(parts.lpszUrlPath ? std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) : L"");
  if (parts.lpszExtraInfo) path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  if (path.empty()) path = L"/";

  DWORD access = settings.access == AccessType::direct        ? INTERNET_OPEN_TYPE_DIRECT
                 : settings.access == AccessType::named_proxy ? INTERNET_OPEN_TYPE_PROXY
                                                              : INTERNET_OPEN_TYPE_PRECONFIG;
  std::wstring proxy = wide(settings.proxy);
  HINTERNET session =
      InternetOpenW(L"WebPost", access, access == INTERNET_OPEN_TYPE_PROXY ? proxy.c_str() : nullptr, nullptr, 0);
  // WinINet errors are reported under their own GetLastError numbers.
  if (session == nullptr) return fail(transfer, static_cast<std::int32_t>(GetLastError()));
  // A false return after a cancel ends the transfer with no failure; run then sees the cancelled
  // flag and reports nothing more.
  if (!transfer.keep(&transfer.session, session)) return;
  // Handles opened from this session report through the same callback, each with the context given
  // when it was opened.
  InternetSetStatusCallbackW(session, &on_status);
  DWORD timeout_ms = settings.timeout_seconds * 1000;
  for (DWORD option : {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT})
    InternetSetOptionW(session, option, &timeout_ms, sizeof(timeout_ms));

  HINTERNET connection =
      InternetConnectW(session, host, parts.nPort, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, context);
  if (connection == nullptr) return fail(transfer, static_cast<std::int32_t>(GetLastError()));
  if (!transfer.keep(&transfer.connection, connection)) return;

  // Every request goes to the network, nothing is written to the cache, the connection is kept for
  // reuse, and WinINet shows no dialogs.
  DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_PRAGMA_NOCACHE |
                INTERNET_FLAG_KEEP_CONNECTION | INTERNET_FLAG_NO_UI;
  if (parts.nScheme == INTERNET_SCHEME_HTTPS) flags |= INTERNET_FLAG_SECURE;
  std::wstring verb = wide(method);
  const wchar_t* accept[] = {L"*/*", nullptr};
  HINTERNET request = HttpOpenRequestW(connection, verb.c_str(), path.c_str(), nullptr, nullptr, accept, flags, context);
  if (request == nullptr) return fail(transfer, static_cast<std::int32_t>(GetLastError()));
  if (!transfer.keep(&transfer.request, request)) return;

  std::wstring headers = content_type.empty() ? L"" : L"Content-Type: " + wide(content_type) + L"\r\n";
  if (!HttpSendRequestW(request, headers.empty() ? nullptr : headers.c_str(), static_cast<DWORD>(headers.size()),
                        body.empty() ? nullptr : const_cast<char*>(body.data()), static_cast<DWORD>(body.size())))
    return fail(transfer, static_cast<std::int32_t>(GetLastError()));

  DWORD status = 0;
  DWORD length = sizeof(status);
  HttpQueryInfoW(request, HTTP_QUERY_STATUS_CODE | HTTP_QUERY_FLAG_NUMBER, &status, &length, nullptr);
  std::wstring type = query_text(request, HTTP_QUERY_CONTENT_TYPE);
  transfer.content_type = utf8(type.c_str());
  DWORD announced = 0;
  length = sizeof(announced);
  // False when the reply announces no length, as with a chunked reply; the body is then taken as
  // it ends.
  bool has_length =
      HttpQueryInfoW(request, HTTP_QUERY_CONTENT_LENGTH | HTTP_QUERY_FLAG_NUMBER, &announced, &length, nullptr);

  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!InternetReadFile(request, buffer, sizeof(buffer), &read))
      return fail(transfer, static_cast<std::int32_t>(GetLastError()));
    // A successful read of 0 bytes marks the end of the reply.
    if (read == 0) break;
    transfer.body.append(buffer, read);
  }
  // A reply that ends before its announced length is a broken transfer, not
  // a shorter page.
  if (has_length && transfer.body.size() < announced) return fail(transfer, error_connection_aborted);
  // The body of an error reply stays in transfer.body and is readable like any other.
  if (status >= 400) {
    transfer.response_code = static_cast<std::int32_t>(status);
    std::wstring text = query_text(request, HTTP_QUERY_STATUS_TEXT);
    transfer.response_info = text.empty() ? u"HTTP error" : std::u16string(text.begin(), text.end());
  }
}

// Runs a transfer and reports its end.
void run(const std::shared_ptr<Transfer>& transfer, const Settings& settings, const std::string& url,
         const std::string& method, const std::string& body, const std::string& content_type) {
  // Handles are closed on every path out of perform. Setting done and reading cancelled under one
  // lock means either cancel sees done and pushes no 9 and 10, or run sees cancelled and pushes
  // nothing: never both.
  perform(*transfer, settings, url, method, body, content_type);
  transfer->close_handles();
  bool cancelled;
  {
    std::lock_guard<std::mutex> hold(transfer->lock);
    transfer->done = true;
    cancelled = transfer->cancelled;
  }
  if (cancelled) return;
  if (transfer->failure || transfer->response_code >= 400) {
    // An error reply was received, so it reaches state_receiving before state_error, as a failure
    // of the connection does not.
    if (!transfer->failure) transfer->states->advance(transfer->id, state_receiving);
    transfer->states->push(transfer->id, state_error);
  } else {
    transfer->states->advance(transfer->id, state_response_received);
    transfer->states->push(transfer->id, state_response_completed);
  }
}

class WinInetClient final : public HttpClient {
 public:
  // A running thread keeps its own reference to the Transfer and the state queue, so they outlive
  // the client.
  ~WinInetClient() override { cancel(); }

  void set_access(AccessType access, const std::string& proxy) override {
    settings_.access = access;
    settings_.proxy = proxy;
  }

  void set_request_timeout(std::uint32_t seconds) override { settings_.timeout_seconds = seconds; }

  // Runs on the caller's thread; its states are still only queued, for deliver_pending.
  FetchedPage open_url(const std::string& url) override {
    std::shared_ptr<Transfer> transfer = begin();
    run(transfer, settings_, url, "GET", "", "");
    FetchedPage page;
    page.body = transfer->body;
    page.content_type = transfer->content_type;
    page.failure = transfer->failure;
    return page;
  }

  std::optional<TransferFailure> execute(const std::string& url, const std::string& method, const std::string& body,
                                         const std::string& content_type) override {
    std::shared_ptr<Transfer> transfer = begin();
    // Counted before the thread starts, so transfers_running is true from the moment execute
    // returns.
    ++background_transfers;
    try {
      // The lambda copies the settings and every argument, so the thread never touches the client,
      // which may be gone before it ends.
      std::thread([transfer, settings = settings_, url, method, body, content_type] {
        run(transfer, settings, url, method, body, content_type);
        --background_transfers;
      }).detach();
    } catch (const std::system_error&) {
      --background_transfers;
      // No thread was started, so nothing races on the flag; marking it done keeps a later cancel
      // from reporting states 9 and 10.
      transfer->done = true;
      return transfer_failure(error_out_of_handles);
    }
    return std::nullopt;
  }

  std::string get_chunk(std::size_t max_bytes) override {
    // Empty while the transfer runs and after a cancel; reading starts at read_, which begin
    // resets.
    if (!finished()) return {};
    std::size_t count = std::min(max_bytes, current_->body.size() - read_);
    std::string piece = current_->body.substr(read_, count);
    read_ += count;
    return piece;
  }

  std::string content_type() const override { return finished() ? current_->content_type : std::string(); }

  // Nothing happens when there is no transfer, when it already ended, or when it was already
  // cancelled.
  void cancel() override {
    if (current_ == nullptr) return;
    {
      std::lock_guard<std::mutex> hold(current_->lock);
      if (current_->done || current_->cancelled) return;
      current_->cancelled = true;
    }
    // Closing the handles ends the calls blocked on them.
    current_->close_handles();
    states_->push(current_->id, state_disconnecting);
    states_->push(current_->id, state_disconnected);
    states_->close(current_->id);
  }

  std::int32_t response_code() const override { return finished() ? current_->response_code : 0; }
  std::u16string response_info() const override { return finished() ? current_->response_info : std::u16string(); }

  void deliver_pending(const StateListener& listener) override {
    for (std::int16_t state : states_->take()) listener(state);
  }

  void wait(std::uint32_t timeout_ms) override { states_->wait(timeout_ms); }

 private:
  // The previous transfer is cancelled before it is replaced; its thread keeps the Transfer alive
  // through its own shared_ptr.
  std::shared_ptr<Transfer> begin() {
    cancel();
    current_ = std::make_shared<Transfer>();
    current_->states = states_;
    current_->id = states_->begin();
    read_ = 0;
    return current_;
  }

  // A cancelled transfer never counts as finished, so its reply, status and type stay hidden.
  bool finished() const {
    if (current_ == nullptr) return false;
    std::lock_guard<std::mutex> hold(current_->lock);
    return current_->done && !current_->cancelled;
  }

  Settings settings_;
  std::shared_ptr<StateQueue> states_ = std::make_shared<StateQueue>();
  std::shared_ptr<Transfer> current_;
  std::size_t read_ = 0;
};

}  // namespace

std::unique_ptr<HttpClient> make_http_client() { return std::make_unique<WinInetClient>(); }

// Counts execute threads still running, cancelled ones included until their blocked call returns.
bool transfers_running() { return background_transfers != 0; }

}  // namespace qor::webpost
