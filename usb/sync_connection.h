#pragma once
// The software's device connection as its event sinks report it: one flag
// and one manual-reset event that is set on every change of the flag. The
// sinks report on the software's threads; the worker takes the change.
#include <atomic>

#include "platform/event.h"

namespace qor::usb {

class SyncConnection {
 public:
  SyncConnection();

  // Sets the flag; the event is set only when the flag changed, so a second
  // report of the same state is no change.
  void Report(bool connected);

  // False while the event is not set. Otherwise resets the event, gives the
  // flag and returns true. The event is reset before the flag is read: a
  // report racing with the taking then sets the event again and is taken
  // next time, instead of being lost between the read and the reset.
  bool Take(bool* connected);

  platform::Event& event() { return event_; }

 private:
  std::atomic<bool> connected_{false};
  platform::Event event_;
};

}  // namespace qor::usb
