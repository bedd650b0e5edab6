#pragma once
// The form control as hosts use it: the object model of the control on a
// host form, without any component plumbing, so that the COM control and the
// native dispatch object are both thin adapters over this class.
//
// Members, in the order (and with the meaning) hosts know them:
//   connect()            fetches the first page, once both http_address and
//                        url have been given (before that it does nothing)
//   terminate()          ends a transfer under way
//   get_field_name(i)    the name of field i (1 to nbr_field()), else ""
//   get_value(name)      the value of the last field with that name
//   get_tag(name)        its tag text
//   update_value(n, v)   changes that value
//   post_answer()        posts the fields to the base address + the form's
//                        action, and waits for the reply's fields
//   get_data_line()      rebuilds the fields from html_page(); the error of
//                        a malformed page is the call's error
//   clear_text()         empties the status line (the error stays)
//   clear_error()        empties the error (the status line stays)
//   set_http_address / set_proxy / set_url      write-only properties
//   nbr_field / html_page / in_process / err_message   read-only properties
//
// The control's face is its status line: the texts of the transfer's states
// and its errors. Hosts (and tests) read it with status_line() or watch it
// with on_status_line().
//
// Hosts that never pump messages: post_answer() waits for the reply as
// connect() waits for the page, and reading nbr_field, html_page,
// in_process or err_message first delivers the states that have arrived
// since, so a script that only calls members and reads properties sees
// every reply and every late error.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "webpost/http_client.h"
#include "webpost/net_dialog.h"

namespace qor::webpost {

class ConnectControl {
 public:
  // With the target's HTTP client.
  ConnectControl();
  explicit ConnectControl(std::unique_ptr<HttpClient> client);
  ConnectControl(const ConnectControl&) = delete;
  ConnectControl& operator=(const ConnectControl&) = delete;

  void connect();
  void terminate() { dialog_.terminate(); }
  std::u16string get_field_name(std::int32_t index) const { return dialog_.get_field_name(index); }
  std::u16string get_value(std::u16string_view name) const { return dialog_.get_value(name); }
  std::u16string get_tag(std::u16string_view name) const { return dialog_.get_tag(name); }
  void update_value(std::u16string_view name, std::u16string_view value) { dialog_.update_value(name, value); }
  void post_answer() { dialog_.post_answer(); }
  std::optional<RunTimeError> get_data_line() { return dialog_.get_data_line(); }
  void clear_text() { set_status(u""); }
  void clear_error() { dialog_.clear_error(); }

  void set_http_address(std::u16string address);
  void set_proxy(const std::u16string& proxy) { dialog_.set_proxy(proxy); }
  void set_url(std::u16string url);

  std::int32_t nbr_field();
  std::u16string html_page();
  bool in_process();
  std::u16string err_message();

  // The status line.
  const std::u16string& status_line() const { return status_line_; }
  void on_status_line(std::function<void(const std::u16string&)> watcher) { status_watcher_ = std::move(watcher); }

  // The host's event pump, run while connect() and post_answer() wait
  // (a host with windows keeps them alive there, and may call terminate()).
  void set_event_pump(NetDialog::EventPump pump) { dialog_.set_event_pump(std::move(pump)); }

 private:
  void set_status(const std::u16string& text);

  std::unique_ptr<HttpClient> client_;
  NetDialog dialog_;
  std::u16string status_line_;
  std::function<void(const std::u16string&)> status_watcher_;
  bool http_address_set_ = false;
  bool url_set_ = false;
};

}  // namespace qor::webpost
