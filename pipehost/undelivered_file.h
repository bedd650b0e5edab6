#pragma once
// Undelivered messages: when an endpoint ends with messages still queued
// for its hosts, they are appended to "<Error Path>\<endpoint name>.PIP",
// one line each, so that nothing a terminal sent is silently lost. The
// Error Path is that of ".\Rivo63.ini", read at every dump.
#include <string>

#include "pipehost/tcpip_message.h"

namespace qor::pipehost {

// The folder of the undelivered-message files, ending with "\": the Error
// Path of ".\Rivo63.ini" (".\ERROR" when unset), read now.
std::string undelivered_folder();

// The file of the endpoint named `endpointName` in `folder`.
std::string undelivered_file(const std::string& folder, const std::string& endpointName);

// The line of one message: its number as "%03d|", its text and "\n".
std::string undelivered_line(const CTcpipMessage& message);

}  // namespace qor::pipehost
