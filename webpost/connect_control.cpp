/*
 * Ties the HTTP client to the dialog that uses it and turns the dialog's captions into the status
 * line and its watcher. Each read-only property first delivers the states that are pending.
 */
#include "webpost/connect_control.h"

namespace qor::webpost {

ConnectControl::ConnectControl() : ConnectControl(make_http_client()) {}

ConnectControl::ConnectControl(std::unique_ptr<HttpClient> client) : client_(std::move(client)) {
  dialog_.set_inet(client_.get());
  // The lambda captures this. dialog_ is destroyed before client_, so the client outlives the
  // dialog that holds it.
  dialog_.set_label([this](const std::u16string& caption) { set_status(caption); });
}

void ConnectControl::connect() {
  // If only one of the two has been set, nothing starts.
  if (http_address_set_ && url_set_) dialog_.start();
}

void ConnectControl::set_http_address(std::u16string address) {
  dialog_.set_http_address(std::move(address));
  http_address_set_ = true;
}

void ConnectControl::set_url(std::u16string url) {
  dialog_.set_url(std::move(url));
  url_set_ = true;
}

std::int32_t ConnectControl::nbr_field() {
  dialog_.deliver_pending();
  return dialog_.nbr_field();
}

std::u16string ConnectControl::html_page() {
  dialog_.deliver_pending();
  return dialog_.html_page();
}

bool ConnectControl::in_process() {
  dialog_.deliver_pending();
  return dialog_.in_process();
}

std::u16string ConnectControl::err_message() {
  dialog_.deliver_pending();
  return dialog_.error_msg();
}

void ConnectControl::set_status(const std::u16string& text) {
  status_line_ = text;
  if (status_watcher_) status_watcher_(text);
}

}  // namespace qor::webpost
