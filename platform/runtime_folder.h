#pragma once
// Natively every socket that stands in for a named pipe, a window or a
// thread queue lives below one runtime folder ($QOR_RUNTIME_DIR, else
// /tmp/qor; docs/native-mapping.md), and programs see each other only when
// they share it. These calls let a program tell its user which folder it
// uses and why it cannot work there. On win32 the services need no folder.
#include <string>

namespace qor::platform {

// The runtime folder; empty on win32.
std::string runtime_folder();

// Why the runtime folder cannot hold the sockets, or empty when it can: it
// cannot be created or written, or its path is too long for the socket
// paths below it to fit a Unix socket address (107 bytes): a window's, and
// the pipe `pipe_name`'s when one is given. Always empty on win32.
std::string runtime_folder_problem(const std::string& pipe_name = "");

}  // namespace qor::platform
