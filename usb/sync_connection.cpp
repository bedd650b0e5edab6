/*
 * Holds the reported connection flag; Report sets the manual-reset event only on a change, and
 * Take resets it before reading.
 */
#include "usb/sync_connection.h"

namespace qor::usb {

SyncConnection::SyncConnection() : event_(true, false) {}

void SyncConnection::Report(bool connected) {
  if (connected_.exchange(connected) != connected) event_.set();
}

bool SyncConnection::Take(bool* connected) {
  if (!event_.wait(0)) return false;
  event_.reset();
  *connected = connected_.load();
  return true;
}

}  // namespace qor::usb
