/*
 * Drives one form conversation over an HttpClient. start() fetches the form page synchronously and
 * decodes it. post_answer() sends the form-encoded fields and lets the reply arrive through
 * transfer states. Both then spin in wait_for_page() until state_changed() or the time limit
 * clears in_process_. The page text, its charset and the field store are shared state: the charset
 * found for a page is reused to encode the answers posted from it, and fields_ is rebuilt from
 * html_page_ whenever a page is taken in. request_mode_ tells state_changed which end-of-transfer
 * state carries the page.
 */
#include "webpost/net_dialog.h"

#include "platform/clock.h"
#include "webpost/post_body.h"

namespace qor::webpost {

// The digits are ASCII, so widening each char gives the same text; error_text(404, u"Not Found")
// yields u"(404) Not Found", and a negative number keeps its minus sign.
std::u16string error_text(std::int32_t number, const std::u16string& description) {
  std::string digits = std::to_string(number);
  return u"(" + std::u16string(digits.begin(), digits.end()) + u") " + description;
}

const char16_t* status_text(std::int16_t state) {
  switch (state) {
    case state_resolving:
      return u"Looking up the Host ...";
    case state_resolved:
      return u"Host Found";
    case state_connecting:
      return u"Connection to the Host";
    case state_connected:
      return u"Connected to the Host";
    case state_requesting:
      return u"Requesting ...";
    case state_request_sent:
      return u"Request sent successfully";
    case state_receiving:
      return u"Receiving Response ...";
    // Every other state, including the end and error states that state_changed handles itself, has
    // no text and yields an empty string.
    default:
      return u"";
  }
}

void NetDialog::set_proxy(const std::u16string& proxy) {
  // proxy_ stays empty unless a named proxy is chosen, so proxy() returns only what is handed to
  // the client.
  if (proxy == u"-") {
    proxy_.clear();
    access_mode_ = AccessType::system_settings;
  } else if (proxy.empty()) {
    proxy_.clear();
    access_mode_ = AccessType::direct;
  } else {
    proxy_ = proxy;
    access_mode_ = AccessType::named_proxy;
  }
}

void NetDialog::start() {
  error_msg_.clear();
  // Without a client nothing is fetched and in_process_ stays false.
  if (client_ != nullptr) request_page();
}

void NetDialog::request_page() {
  // Access and time-out are set on every request, so a proxy changed between conversations takes
  // effect on the next one.
  client_->set_access(access_mode_, wide_to_utf8(proxy_));
  client_->set_request_timeout(request_timeout_seconds);
  std::uint32_t start_tick = platform::tick_ms();
  // Set before waiting so that wait_for_page runs at least one round and delivers this transfer's
  // states; in connect mode the received state rebuilds the fields from html_page_, which is why
  // the page is decoded before the wait.
  in_process_ = true;
  std::optional<RunTimeError> pending;
  FetchedPage page = client_->open_url(wide_to_utf8(url_));
  if (page.failure) {
    pending = RunTimeError{page.failure->number, page.failure->description};
  } else {
    // The charset is kept because create_post_values encodes the answers to this page in it.
    page_charset_ = charset_of(page.content_type, page.body);
    html_page_ = decode_text(page.body, page_charset_);
  }
  wait_for_page(start_tick, pending);
  report(pending);
}

void NetDialog::post_answer() {
  // The body and the FORM target both come from the current fields, so they are read before
  // fields_.reset() below.
  std::string data = create_post_values();
  std::u16string target = http_address_ + get_value(u"FORM");
  // In reply mode the completed state, not the received one, takes in the reply page.
  request_mode_ = RequestMode::reply;
  html_page_.clear();
  fields_.reset();
  std::uint32_t start_tick = platform::tick_ms();
  std::optional<RunTimeError> pending;
  // In process from the request on, so that a host that polls in_process()
  // never mistakes the time before the reply for its end.
  in_process_ = true;
  if (client_ == nullptr) {
    pending = RunTimeError{error_internal, u"No HTTP client is attached"};
  } else {
    client_->set_access(access_mode_, wide_to_utf8(proxy_));
    client_->set_request_timeout(request_timeout_seconds);
    std::optional<TransferFailure> failure =
        client_->execute(wide_to_utf8(target), "POST", data, form_content_type);
    if (failure) pending = RunTimeError{failure->number, failure->description};
  }
  wait_for_page(start_tick, pending);
  report(pending);
}

void NetDialog::wait_for_page(std::uint32_t start_tick, const std::optional<RunTimeError>& pending) {
  while (in_process_) {
    deliver_pending();
    if (event_pump_) event_pump_();
    // The subtraction is unsigned, so a tick counter that wraps still gives the elapsed time;
    // integer division counts whole seconds, so 59999 ms counts as 59 and the wait goes on, while
    // 60000 ms ends it.
    if ((platform::tick_ms() - start_tick) / 1000 >= wait_seconds || pending || client_ == nullptr) {
      in_process_ = false;
      break;
    }
    // Sleeps on the client only when the states just delivered have not already ended the
    // transfer.
    if (in_process_) client_->wait(10);
  }
}

void NetDialog::report(std::optional<RunTimeError>& pending) {
  // A run-time error from the request outranks everything else and is consumed here.
  if (pending) {
    error_msg_ = error_text(pending->number, pending->description);
    pending.reset();
  }
  // When no error is kept, a nonzero response code of the client and its information become the
  // message.
  if (error_msg_.empty() && client_ != nullptr && client_->response_code() != 0)
    error_msg_ = error_text(client_->response_code(), client_->response_info());
  show_status(error_msg_);
}

void NetDialog::state_changed(std::int16_t state) {
  // The end of a transfer is reported twice (8: received, 12: completed) and
  // only one of them takes the page in. The other says nothing new, and must
  // not clear the error of the page just taken in (a malformed page).
  bool echo = (state == state_response_received && request_mode_ == RequestMode::reply) ||
              (state == state_response_completed && request_mode_ == RequestMode::connect);
  if (echo) return;
  // Each state that is not an echo starts with no error, so error_msg_ holds only what this state
  // finds.
  error_msg_.clear();
  std::optional<RunTimeError> pending;
  switch (state) {
    case state_resolving:
    case state_resolved:
    case state_connecting:
    case state_connected:
    case state_requesting:
    case state_request_sent:
    case state_receiving:
      show_status(status_text(state));
      break;
    case state_response_received:
      if (request_mode_ == RequestMode::connect) {
        // request_page already decoded the page; only the fields are rebuilt here.
        pending = get_data_line();
        in_process_ = false;
        show_status(u"");
      }
      break;
    case state_disconnecting:
      in_process_ = false;
      show_status(u"");
      break;
    case state_error:
      // Without a client the error state still ends the wait, with an empty message.
      if (client_ != nullptr) error_msg_ = error_text(client_->response_code(), client_->response_info());
      in_process_ = false;
      break;
    case state_response_completed:
      if (request_mode_ == RequestMode::reply) take_in_reply(pending);
      break;
    default:
      break;
  }
  if (!error_msg_.empty()) show_status(error_msg_);
  if (pending) {
    // An error found by the state itself is kept over a scan error; either way the wait ends.
    if (error_msg_.empty()) error_msg_ = error_text(pending->number, pending->description);
    in_process_ = false;
  }
}

void NetDialog::take_in_reply(std::optional<RunTimeError>& pending) {
  in_process_ = true;
  html_page_.clear();
  std::string bytes;
  if (client_ != nullptr) {
    // Pieces of up to 1024 bytes are read until an empty one marks the end.
    for (std::string piece = client_->get_chunk(1024); !piece.empty(); piece = client_->get_chunk(1024))
      bytes += piece;
    // The pieces are joined before they become text, so that a character
    // cut between two pieces stays whole.
    page_charset_ = charset_of(client_->content_type(), bytes);
    html_page_ = decode_text(bytes, page_charset_);
  }
  pending = get_data_line();
  in_process_ = false;
  show_status(u"");
}

void NetDialog::terminate() {
  error_msg_.clear();
  // in_process_ is not touched here; it falls when a state that ends the transfer is delivered, or
  // when the wait runs out.
  if (client_ != nullptr) client_->cancel();
}

void NetDialog::deliver_pending() {
  // delivering_ keeps deliveries from nesting: a label callback that calls deliver_pending from
  // inside state_changed returns at once.
  if (client_ == nullptr || delivering_) return;
  delivering_ = true;
  client_->deliver_pending([this](std::int16_t state) { state_changed(state); });
  delivering_ = false;
}

std::optional<RunTimeError> NetDialog::get_data_line() {
  std::optional<ScanError> error = fields_.rebuild(&html_page_);
  if (!error) return std::nullopt;
  return RunTimeError{error->number, error->description};
}

std::string NetDialog::create_post_values() const {
  // With no fields, an empty body is posted.
  return fields_.exists() ? post_body(fields_.post_pairs(), page_charset_) : std::string();
}

void NetDialog::show_status(const std::u16string& text) {
  // Without a label, status texts are dropped.
  if (label_) label_(text);
}

}  // namespace qor::webpost
