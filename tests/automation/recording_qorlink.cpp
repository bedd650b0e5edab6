// A QorLink that records: see recording_qorlink.h.
#include "tests/automation/recording_qorlink.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "qor/qorlink.h"

namespace {

// Namespace-scope state shared by every export of one build. Recorder_Reset clears all of it.
std::string log_text;
std::map<std::string, int32_t> results;
int32_t message_terminal = 0;
std::string message_type, message_data;

// Null pointers are logged as "(null)", so the log tells a null text from an empty one.
std::string shown(const char* text) { return text ? text : "(null)"; }

// Results come from Recorder_SetResult. A name never set, or cleared by a reset, returns 1.
int32_t result_of(const std::string& name) {
  auto it = results.find(name);
  return it == results.end() ? 1 : it->second;
}

// Appends "name arguments" as one line and returns the chosen result, so each export's return
// value is the test's choice.
int32_t note(const std::string& name, const std::string& arguments) {
  log_text += name + " " + arguments + "\n";
  return result_of(name);
}

std::string setting(const char* machine, const char* instance) { return shown(machine) + ";" + shown(instance); }

}  // namespace

// Copies min(length, size-1) bytes and terminates the copy. It returns the full length, so a
// caller can see the log was cut. A null buffer or a size of 0 or less copies nothing.
QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL Recorder_Log(char* buffer, int32_t size) {
  if (buffer && size > 0) {
    std::size_t n = std::min(log_text.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, log_text.data(), n);
    buffer[n] = '\0';
  }
  return static_cast<int32_t>(log_text.size());
}

QOR_EXTERN_C QOR_EXPORT void QOR_CDECL Recorder_Reset(void) {
  log_text.clear();
  results.clear();
  message_terminal = 0;
  message_type.clear();
  message_data.clear();
}

// Setting the same name again replaces its earlier result.
QOR_EXTERN_C QOR_EXPORT void QOR_CDECL Recorder_SetResult(const char* name, int32_t result) { results[name] = result; }

QOR_EXTERN_C QOR_EXPORT void QOR_CDECL Recorder_SetMessage(int32_t terminal, const char* type, const char* data) {
  message_terminal = terminal;
  message_type = type;
  message_data = data;
}

// Stop is built into all three builds, outside both guards.
QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_Stop(const char* machine, const char* instance) {
  return note("Stop", setting(machine, instance));
}

#ifndef RECORDER_SEND_ONLY
// Check, CheckTerminal, OpenPipe, ClosePipe and WaitData are left out when RECORDER_SEND_ONLY is
// defined.
QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_Check(const char* machine, const char* instance) {
  return note("Check", setting(machine, instance));
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_CheckTerminal(const char* machine, const char* instance,
                                                                  int32_t terminal, int32_t reserved) {
  return note("CheckTerminal", setting(machine, instance) + ";" + std::to_string(terminal) + ";" +
                                   std::to_string(reserved));
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_OpenPipe(const char* machine, const char* instance,
                                                             const char* pipe) {
  return note("OpenPipe", setting(machine, instance) + ";" + shown(pipe));
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_ClosePipe(const char* machine, const char* instance,
                                                              const char* pipe) {
  return note("ClosePipe", setting(machine, instance) + ";" + shown(pipe));
}

// Notes the pipe name it was given and the size of the buffer, then, with a
// positive result, writes a whole message back as QorLink does: the type
// (cut to 63 bytes) into the type buffer, the data (cut to bufferSize) into
// the buffer. A positive chosen result is the number of data bytes.
QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_WaitData(const char* machine, const char* instance,
                                                             int32_t* terminal, int32_t waitMs, char* type,
                                                             char* buffer, int32_t bufferSize) {
  // shown(type) logs what the caller put in the type buffer, which is the pipe name it waits on.
  int32_t rc = note("WaitData", setting(machine, instance) + ";" + std::to_string(waitMs) + ";" + shown(type) +
                                    ";" + std::to_string(bufferSize));
  if (rc <= 0) {
    // A failed wait that scribbles must not reach the host.
    if (terminal) *terminal = -77;
    if (type) std::strcpy(type, "ZZ");
    if (buffer) std::strcpy(buffer, "junk");
    return rc;
  }
  *terminal = message_terminal;
  std::string t = message_type.substr(0, 63);
  // At most 63 bytes plus the terminator, so the type buffer needs 64 bytes.
  std::memcpy(type, t.c_str(), t.size() + 1);
  std::string d = message_data.substr(0, static_cast<std::size_t>(bufferSize));
  std::memcpy(buffer, d.data(), d.size());
  // The terminator goes one past the copied data, so a full cut needs bufferSize+1 bytes.
  buffer[d.size()] = '\0';
  // A chosen 1 becomes the data length, so "HELLO|WORLD" gives 11. Any other positive result is
  // returned unchanged.
  return rc == 1 ? static_cast<int32_t>(d.size()) : rc;
}
#endif

#ifndef RECORDER_PARTIAL
// Left out when RECORDER_PARTIAL is defined, along with Start. The length is logged as given and
// is never checked against the data.
QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_SendData(const char* machine, const char* instance,
                                                             int32_t terminal, int32_t waitMs, const char* type,
                                                             const char* data, int32_t length) {
  return note("SendData", setting(machine, instance) + ";" + std::to_string(terminal) + ";" +
                              std::to_string(waitMs) + ";" + shown(type) + ";" + shown(data) + ";" +
                              std::to_string(length));
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_Start(const char* machine, const char* instance, int32_t mode) {
  return note("Start", setting(machine, instance) + ";" + std::to_string(mode));
}
#endif
