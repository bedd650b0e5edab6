// The exports of QorLink, and what the library does when it is loaded and
// unloaded. No exception leaves an export.
#include <new>

#include "client/client_state.h"
#include "client/host_api.h"
#include "link/cqornet_pipe.h"
#include "link/reply_threads.h"
#include "platform/module_lifetime.h"
#include "qor/qorlink.h"

namespace {

using qor::client::client_state;
using qor::platform::UnloadReason;

bool on_load() {
  client_state().create_initial();
  return true;
}

void on_unload(UnloadReason reason) {
  // From here on nothing starts a thread (under the loader lock it could not
  // start, and the caller would wait for ever), and replaced connection
  // objects go without their second's pause.
  qor::link::library_unloading = true;
  if (qor::platform::unload_after_threads_ended(reason)) {
    // The other threads are gone, the reply threads with them: the pipes'
    // close requests still go out, without waiting for answers.
    qor::link::reply_threads().mark_threads_gone();
    client_state().close_all_pipes_at_exit(true);
    return;
  }
  qor::link::reply_threads().stop_starting();
  if (reason == UnloadReason::process_exit) {
    // The other threads still run and may be in the middle of a call (on
    // the connection object, waiting for a verdict): the close requests do
    // not wait for them.
    client_state().close_all_pipes_at_exit(false);
  } else {
    client_state().close_all_pipes();
    client_state().drop_connection();
  }
  // A reply thread that cannot finish ending under the loader lock is let
  // go once its loop has ended, not joined.
  qor::link::reply_threads().end_all(qor::platform::unload_may_join_threads(reason));
}

template <typename Call>
std::int32_t guarded(Call call) {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    return QorLink_NOT_ENOUGH_MEMORY;
  } catch (...) {
    return QorLink_UNDEFINED;
  }
}

}  // namespace

using namespace qor::client;

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_Check(const char* machine, const char* instance) {
  return guarded([&] { return Check(machine, instance); });
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_Start(const char* machine, const char* instance, int32_t mode) {
  return guarded([&] { return Start(machine, instance, mode); });
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_Stop(const char* machine, const char* instance) {
  return guarded([&] { return Stop(machine, instance); });
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_CheckTerminal(const char* machine, const char* instance,
                                                                  int32_t terminal, int32_t) {
  return guarded([&] { return CheckTerminal2(machine, instance, terminal, 12000); });
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_WaitData(const char* machine, const char* instance,
                                                             int32_t* terminal, int32_t waitMs,
                                                             char* pipeNameAndType, char* buffer,
                                                             int32_t bufferSize) {
  return guarded([&] { return WaitData(machine, instance, terminal, waitMs, pipeNameAndType, buffer, bufferSize); });
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_SendData(const char* machine, const char* instance,
                                                             int32_t terminal, int32_t waitMs, const char* type,
                                                             const char* data, int32_t length) {
  return guarded([&] { return SendData(machine, instance, terminal, waitMs, type, data, length); });
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_OpenPipe(const char* machine, const char* instance,
                                                             const char* pipeName) {
  return guarded([&] { return OpenPipe(machine, instance, pipeName); });
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_ClosePipe(const char* machine, const char* instance,
                                                              const char* pipeName) {
  return guarded([&] { return ClosePipe(machine, instance, pipeName); });
}

QOR_EXTERN_C QOR_EXPORT int32_t QOR_STDCALL QORLink_CheckTerminal2(const char* machine, const char* instance,
                                                                   int32_t terminal, int32_t waitMs) {
  return guarded([&] { return CheckTerminal2(machine, instance, terminal, waitMs); });
}

QOR_MODULE_LIFETIME(on_load, on_unload)
