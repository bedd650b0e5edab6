// The exports of PipeHost, and what the library does when it is loaded and
// unloaded.
#include "link/protocol.h"
#include "pipehost/endpoint_registry.h"
#include "pipehost/plugin.h"
#include "pipehost/plugin_state.h"
#include "platform/module_lifetime.h"
#include "platform/socket.h"
#include "qor/pipehost.h"

using namespace qor::pipehost;
using qor::link::Verdict;

namespace {

std::uint8_t byte_of(Verdict verdict) { return static_cast<std::uint8_t>(verdict); }

// Loading starts the sockets layer; a failure fails the load where a load
// can fail (win32).
bool on_load() { return qor::platform::start_sockets() == 0; }

// Unloading stops the plug-in. Once the other threads have ended (win32
// process exit) nothing is torn down.
void on_unload(qor::platform::UnloadReason reason) {
  if (qor::platform::unload_after_threads_ended(reason)) return;
  // A pipe thread that cannot finish ending under the loader lock is
  // stopped and let go, not joined.
  if (!qor::platform::unload_may_join_threads(reason)) endpoint_registry().joinStoppedThreads = false;
  PipeTini(plugin_state());
  // A freed library gives its memory back; at process exit it stays (other
  // threads of the link server may still run natively).
  if (reason == qor::platform::UnloadReason::library_freed) release_plugin_state();
  qor::platform::stop_sockets();
}

}  // namespace

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL Pipe_Init(const char* name) { return PipeInit(plugin_state(), name); }
QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL Pipe_Tini(void) { return PipeTini(plugin_state()); }
QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL Pipe_Idle(uint32_t milliseconds) { return PipeIdle(milliseconds); }

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL Pipe_WaitData(void** handle, int32_t* terminal, int32_t reserved,
                                                          char* buffer, int32_t size) {
  return PipeWaitData(plugin_state(), handle, terminal, reserved, buffer, size);
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL Pipe_Ack(void** handle) { return PipeVerdict(handle, byte_of(Verdict::ack)); }
QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL Pipe_Nack(void** handle) { return PipeVerdict(handle, byte_of(Verdict::nak)); }
QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL Pipe_Reject(void** handle) {
  return PipeVerdict(handle, byte_of(Verdict::reject));
}
QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL Pipe_Busy(void** handle) { return PipeVerdict(handle, byte_of(Verdict::busy)); }
QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL Pipe_Timeout(void** handle) {
  return PipeVerdict(handle, byte_of(Verdict::timeout));
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL Pipe_WriteData(int32_t terminal, int32_t reserved, const char* packetType,
                                                           const char* data, int32_t length) {
  return PipeWriteData(plugin_state(), terminal, reserved, packetType, data, length);
}

QOR_MODULE_LIFETIME(on_load, on_unload)
