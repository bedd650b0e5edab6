// Native has no window messages and no shell: the device monitor raises the
// device notices, and no window is ever minimised.
#include "usb/event_window.h"

namespace qor::usb {

std::unique_ptr<EventWindow> MakeEventWindow(NoticePoster) { return nullptr; }
std::unique_ptr<EventWindow> MakeEventWindowOver(NoticePoster, DriverSystem&) { return nullptr; }

}  // namespace qor::usb
