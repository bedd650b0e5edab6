// The exports of QorUsb, and what the library does when it is unloaded: an
// unload that was not preceded by Stop stops the manager first.
#include "platform/module_lifetime.h"
#include "qor/qorusb.h"
#include "usb/usb_manager.h"

using qor::usb::UsbManager;

namespace {

// One manager per loaded library, made at first use and gone at unload,
// whatever order the C++ run time destroys its statics in.
UsbManager* state = nullptr;

UsbManager& manager() {
  if (!state) state = new UsbManager;
  return *state;
}

bool on_load() { return true; }

// Under the Windows loader lock the worker cannot finish ending: it is told
// to stop and let go once it has done its last step. Once the other threads
// have ended (win32 process exit) nothing is torn down.
void on_unload(qor::platform::UnloadReason reason) {
  if (qor::platform::unload_after_threads_ended(reason) || !state) return;
  if (qor::platform::unload_may_join_threads(reason))
    state->Stop();
  else
    state->StopUnjoined();
  delete state;
  state = nullptr;
}

}  // namespace

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL Start(const char* mode, int32_t terminalPort, int32_t serverPort) {
  return manager().Start(mode, terminalPort, serverPort);
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_CDECL Stop(void) { return manager().Stop(); }

QOR_MODULE_LIFETIME(on_load, on_unload)
