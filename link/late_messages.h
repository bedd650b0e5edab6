#pragma once
// Messages the server counted delivered that no Receive has returned yet:
// a window-transport read answered after its caller gave up, or a message
// still waiting in a data pipe that is closed on purpose. They belong to the
// process, not to a connection object, and the next Receive of the process
// returns the oldest first, whatever pipe it names.
#include <cstddef>
#include <optional>
#include <string>

namespace qor::link {

void push_late_message(std::string text);
// The oldest late message, taken out.
std::optional<std::string> take_late_message();
// How many wait (a reply thread settles an owed read on its own time).
std::size_t late_message_count();

}  // namespace qor::link
