// What a deliverable library does when it is loaded and unloaded, stated
// once in its exports.cpp and carried out alike on both targets:
//
//   bool on_load();                                   // false: the load fails
//   void on_unload(qor::platform::UnloadReason why);
//   QOR_MODULE_LIFETIME(on_load, on_unload)
//
// win32: the macro is the library's DllMain. DLL_PROCESS_ATTACH runs on_load
// (false, or an exception, fails the load); DLL_PROCESS_DETACH runs
// on_unload, with library_freed when FreeLibrary unloads the library
// (reserved null) and process_exit when the process ends (reserved set).
//
// Native: the library's constructor runs on_load (a constructor cannot refuse
// a load: its answer is not used, an exception ends the process) and then
// registers the unload work as an exit handler. The OS layer registered its
// own exit clean-up when it was loaded, before any module that links it, and
// exit handlers run in reverse order: at process exit a module's unload work
// (process_exit) runs first, while the layer's windows, pipes and other
// threads' queues are still whole. The exiting thread's own queue is not:
// glibc ends the exiting thread's thread_local objects before any exit
// handler, so unload work on that thread finds it gone (the layer then acts
// as for a thread without a queue). When dlclose unloads the library, its destructor runs the
// unload work (library_freed) before the library's exit handlers; the exit
// handler then finds it done. Either way the unload work runs once.
//
// Threads at unload, one policy: the unload work never waits for a thread
// that cannot run under the loader lock. On win32 DllMain holds the loader
// lock for both reasons: no thread can start, nor finish ending (its
// DLL_THREAD_DETACH waits for the lock), so joining one would hang; and at
// process exit the system has ended the other threads already, without
// letting them run another line. Natively there is no loader lock, and
// exit() leaves the other threads running: they can be joined, and must be
// stopped before the objects they use go. The unload work asks
// unload_may_join_threads and unload_after_threads_ended below instead of
// testing the platform, so that each module has one code path on both
// targets.
//
// No exception leaves the unload work: nothing could be told of it while a
// library or the process goes.
#pragma once

#ifndef _WIN32
#include <atomic>

// The exit handler is registered for this library by its own handle, as the
// C library's atexit does from a library: unloading the library removes it.
// (Called directly, so that a tool that replaces atexit for the whole
// process, as ThreadSanitizer does, cannot leave it behind to be called
// into a library that is gone.)
extern "C" int __cxa_atexit(void (*handler)(void*), void* argument, void* library);
extern "C" void* __dso_handle;
#endif

namespace qor::platform {

enum class UnloadReason {
  library_freed,  // FreeLibrary, dlclose: the process goes on without the library
  process_exit,   // the process ends
};

// Whether the unload work may wait for another thread of the process to end.
constexpr bool unload_may_join_threads([[maybe_unused]] UnloadReason reason) {
#ifdef _WIN32
  return false;
#else
  return true;
#endif
}

// Whether the other threads of the process ended before the unload work
// runs, so that what they held is left to the system rather than taken apart.
constexpr bool unload_after_threads_ended([[maybe_unused]] UnloadReason reason) {
#ifdef _WIN32
  return reason == UnloadReason::process_exit;
#else
  return false;
#endif
}

namespace detail {

template <typename Unload>
void run_unload(Unload unload, UnloadReason reason) noexcept {
  try {
    unload(reason);
  } catch (...) {
  }
}

#ifdef _WIN32

template <typename Load, typename Unload>
int dll_main(unsigned long reason, void* reserved, Load load, Unload unload) noexcept {
  constexpr unsigned long process_detach = 0, process_attach = 1;
  if (reason == process_attach) {
    try {
      return load() ? 1 : 0;
    } catch (...) {
      return 0;
    }
  }
  if (reason == process_detach)
    run_unload(unload, reserved == nullptr ? UnloadReason::library_freed : UnloadReason::process_exit);
  return 1;
}

#else

// Runs the unload work for whichever comes first, the destructor or the exit
// handler. One per library: it lives in the library's own anonymous namespace.
class UnloadOnce {
 public:
  template <typename Unload>
  void run(Unload unload, UnloadReason reason) noexcept {
    if (!done_.exchange(true)) run_unload(unload, reason);
  }

 private:
  std::atomic<bool> done_{false};
};

template <typename Load>
void run_load(Load load) noexcept {
  static_cast<void>(load());
}

#endif

}  // namespace detail

}  // namespace qor::platform

#ifdef _WIN32

#define QOR_MODULE_LIFETIME(on_load, on_unload)                                     \
  extern "C" int __stdcall DllMain(void*, unsigned long reason, void* reserved) {   \
    return ::qor::platform::detail::dll_main(reason, reserved, on_load, on_unload); \
  }

#else

#define QOR_MODULE_LIFETIME(on_load, on_unload)                                                                     \
  namespace {                                                                                                       \
  ::qor::platform::detail::UnloadOnce qor_module_unload_once;                                                       \
  void qor_module_exiting(void*) {                                                                                  \
    qor_module_unload_once.run(on_unload, ::qor::platform::UnloadReason::process_exit);                             \
  }                                                                                                                 \
  __attribute__((constructor)) void qor_module_loaded() {                                                           \
    ::qor::platform::detail::run_load(on_load);                                                                     \
    ::__cxa_atexit(qor_module_exiting, nullptr, &__dso_handle);                                                     \
  }                                                                                                                 \
  __attribute__((destructor)) void qor_module_unloaded() {                                                          \
    qor_module_unload_once.run(on_unload, ::qor::platform::UnloadReason::library_freed);                            \
  }                                                                                                                 \
  }

#endif
