// The exports of QorUdp, and what the library does when it is loaded and
// unloaded: the socket layer is started at load and stopped at unload.
#include <cstring>

#include "platform/module_lifetime.h"
#include "qor/qorudp.h"
#include "transports/udp/udp_driver.h"

using qor::transports::udp::UdpDriver;

namespace {

// One state per loaded library, made at load and gone at unload (its sockets
// closed), whatever order the C++ run time destroys its statics in.
UdpDriver* state = nullptr;

UdpDriver& driver() {
  if (!state) state = new UdpDriver;
  return *state;
}

bool on_load() {
  qor::platform::start_sockets();
  driver();
  return true;
}

// Once the other threads have ended (win32 process exit) the sockets go
// with the process.
void on_unload(qor::platform::UnloadReason reason) {
  if (qor::platform::unload_after_threads_ended(reason)) return;
  delete state;
  state = nullptr;
  qor::platform::stop_sockets();
}

}  // namespace

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL QorUdp_Version(char* buffer) {
  if (buffer) std::memcpy(buffer, UdpDriver::version_text, sizeof UdpDriver::version_text);
  return 0;
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL QorUdp_Init(int32_t port) { return driver().init(port); }

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL QorUdp_Tini(void) { return driver().tini(); }

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL QorUdp_WaitPacket(int32_t, int32_t, char* address, int32_t length,
                                                            char* buffer) {
  return driver().wait_packet(address, length, buffer);
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL QorUdp_SendPacket(int32_t, int32_t port, char* address, int32_t length,
                                                            char* buffer) {
  return driver().send_packet(port, address, length, buffer);
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL QorUdp_Reply(int32_t, int32_t, char*, int32_t length, char* buffer) {
  return driver().reply(length, buffer);
}

QOR_MODULE_LIFETIME(on_load, on_unload)
