// The exports of QorTcp, and what the library does when it is loaded and
// unloaded: the socket layer is started at load and stopped at unload, and an
// unload that was not preceded by QorTcp_Tini stops the driver first.
#include "platform/module_lifetime.h"
#include "qor/qortcp.h"
#include "transports/tcp/tcp_driver.h"

using qor::transports::tcp::TcpDriver;

namespace {

// One state per loaded library, made at load and gone at unload, whatever
// order the C++ run time destroys its statics in.
TcpDriver* state = nullptr;

TcpDriver& driver() {
  if (!state) state = new TcpDriver;
  return *state;
}

bool on_load() {
  qor::platform::start_sockets();
  driver();
  return true;
}

// Where the accept thread cannot be joined (under the loader lock) it is told
// to stop and let go. Once the other threads have ended (win32 process exit)
// nothing is torn down.
void on_unload(qor::platform::UnloadReason reason) {
  if (qor::platform::unload_after_threads_ended(reason)) return;
  if (state && !qor::platform::unload_may_join_threads(reason)) state->stop_unjoined();
  delete state;
  state = nullptr;
  qor::platform::stop_sockets();
}

}  // namespace

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL QorTcp_Version(char*) { return 0; }

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL QorTcp_Init(int32_t port) { return driver().init(port); }

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL QorTcp_Tini(void) { return driver().tini(); }

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL QorTcp_WaitPacket(int32_t timeoutMs, int32_t, char* address, int32_t length,
                                                            char* buffer) {
  return driver().wait_packet(timeoutMs, address, length, buffer);
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL QorTcp_SendPacket(int32_t, int32_t, char*, int32_t length, char* buffer) {
  return driver().send_packet(length, buffer);
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL QorTcp_Reply(int32_t, int32_t, char*, int32_t length, char* buffer) {
  return driver().send_packet(length, buffer);
}

QOR_MODULE_LIFETIME(on_load, on_unload)
