#pragma once
// The form exchange: fetch a form page, expose its fields, post the answers
// to the form's action, take in the reply page as the next set of fields.
//
// A conversation: set the URL, the base address (and the proxy), start(),
// read and change the fields, post_answer(), read the reply's fields,
// post_answer() again for the next form, and so on; terminate() ends a
// transfer under way.
//
// Everything runs on the host's thread. The HTTP client reports the states
// of its transfers (transfer_state.h); they reach state_changed() whenever
// the dialog delivers them: while start() and post_answer() wait, and when
// the host calls deliver_pending(). Both waits end when the page has been
// taken in, on an error or a disconnect, or after 60 seconds; while they
// wait they also run the host's own event pump, if one was given, so that a
// host's window stays alive and can call terminate().
//
// Status texts go to the label (the control's status line); errors are kept
// as "(" number ") " description in error_msg(), from the transfer's
// response code and information or from a run-time error (a failed request,
// a malformed page).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "webpost/field_store.h"
#include "webpost/http_client.h"
#include "webpost/page_charset.h"

namespace qor::webpost {

// A failure that interrupts a step: a number and a description.
struct RunTimeError {
  std::int32_t number = 0;
  std::u16string description;
};

std::u16string error_text(std::int32_t number, const std::u16string& description);

// The status text of a transfer state, for the states that show one.
const char16_t* status_text(std::int16_t state);

class NetDialog {
 public:
  using Label = std::function<void(const std::u16string& caption)>;
  using EventPump = std::function<void()>;

  // How long start() and post_answer() wait for the page, in whole seconds,
  // and the time-out given to the HTTP client.
  static constexpr std::uint32_t wait_seconds = 60;
  static constexpr std::uint32_t request_timeout_seconds = 120;

  NetDialog() = default;
  NetDialog(const NetDialog&) = delete;
  NetDialog& operator=(const NetDialog&) = delete;

  void set_url(std::u16string url) { url_ = std::move(url); }
  void set_http_address(std::u16string address) { http_address_ = std::move(address); }
  // "-": the system's proxy settings; empty text: no proxy; any other text:
  // that proxy ("host:port").
  void set_proxy(const std::u16string& proxy);
  void set_label(Label label) { label_ = std::move(label); }
  // The HTTP client; the dialog does nothing on start() until it has one.
  void set_inet(HttpClient* client) { client_ = client; }
  void set_event_pump(EventPump pump) { event_pump_ = std::move(pump); }

  const std::u16string& proxy() const { return proxy_; }
  AccessType access_mode() const { return access_mode_; }

  const std::u16string& html_page() const { return html_page_; }
  void set_html_page(std::u16string page) { html_page_ = std::move(page); }
  bool in_process() const { return in_process_; }
  const std::u16string& error_msg() const { return error_msg_; }
  std::int32_t nbr_field() const { return fields_.count(); }

  void start();
  void post_answer();
  void state_changed(std::int16_t state);
  void terminate();
  void clear_error() { error_msg_.clear(); }

  // Hands the client's pending states to state_changed(). Does nothing
  // when called from inside a delivery.
  void deliver_pending();

  // The field store: get_data_line rebuilds it from the page.
  std::optional<RunTimeError> get_data_line();
  std::u16string get_field_name(std::int32_t index) const { return fields_.name(index); }
  std::u16string get_value(std::u16string_view name) const { return fields_.value(name); }
  std::u16string get_tag(std::u16string_view name) const { return fields_.tag(name); }
  void update_value(std::u16string_view name, std::u16string_view value) { fields_.update_value(name, value); }
  // The body post_answer() sends for the current fields.
  std::string create_post_values() const;

 private:
  enum class RequestMode { connect, reply };

  void request_page();
  // Delivers states and runs the host's events while in_process_, until
  // the wait's end; `pending` ends it at once after one round.
  void wait_for_page(std::uint32_t start_tick, const std::optional<RunTimeError>& pending);
  void report(std::optional<RunTimeError>& pending);
  void take_in_reply(std::optional<RunTimeError>& pending);
  void show_status(const std::u16string& text);

  HttpClient* client_ = nullptr;
  Label label_;
  EventPump event_pump_;

  std::u16string url_;
  std::u16string http_address_;
  std::u16string proxy_;
  AccessType access_mode_ = AccessType::system_settings;
  std::u16string html_page_;
  PageCharset page_charset_ = PageCharset::ansi;
  bool in_process_ = false;
  RequestMode request_mode_ = RequestMode::connect;
  std::u16string error_msg_;
  FieldStore fields_;
  bool delivering_ = false;
};

}  // namespace qor::webpost
