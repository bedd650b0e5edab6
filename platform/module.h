#pragma once
// Loadable modules (DLLs / shared objects) and the paths of running code.
#include <string>

namespace qor::platform {

using ModuleHandle = void*;

// Loads a module. A name without a folder is searched the platform's way:
// on win32 LoadLibrary's order (the program's folder first); on native the
// program's folder, then the dynamic loader's own search. On native a
// Windows module name maps to the native file name: "PipeHost.dll" ->
// "libpipehost.so" (see native_module_name). Null when it cannot be loaded.
ModuleHandle load_module(const std::string& name);

// Address of an exported symbol, or null.
void* find_symbol(ModuleHandle module, const char* name);

void unload_module(ModuleHandle module);

// "QorTools.dll" -> "libqortools.so"; names that do not end in ".dll" (any
// case) are returned as they are.
std::string native_module_name(const std::string& name);

// Full path of the running program's executable file.
std::string executable_path();

// Full path of the module (library or program) whose code called this
// function.
std::string calling_module_path();

// Full path of the module (library or program) that holds `address`, for
// example an export bound from a loaded library; empty when none does.
std::string module_path_of(const void* address);

// Folder part of a path, without the trailing separator.
std::string folder_of(const std::string& path);

// A counted reference on the library this code is built into, for a thread
// the library makes, from the moment it is made until it runs. On win32 a
// thread made just before an unload takes the loader lock cannot run until
// the unload is over: without the reference its first step would be into
// code that is gone. While one is held, freeing the library gives back only
// the caller's reference and unloads nothing.
//
// The thread gives it back with release() once it runs. That release may be
// the last reference: it is then made by a thread of the system's own that
// runs FreeLibrary, so that the library is unloaded there and none of its
// code runs afterwards on the releasing thread. Natively nothing is held:
// every thread can start during an unload, which waits for the threads
// (module_lifetime.h).
class ModuleHold {
 public:
  ModuleHold() = default;  // holds nothing
  ModuleHold(ModuleHold&& other) noexcept : module_(other.module_) { other.module_ = nullptr; }
  ModuleHold& operator=(ModuleHold&& other) noexcept;
  ~ModuleHold() { release(); }

  // A reference on this library into `out`, without waiting: false while
  // another thread loads or unloads a library (win32), when asking for the
  // reference would wait for that thread, which may be an unload waiting
  // for the caller. Natively true, holding nothing.
  static bool try_take(ModuleHold& out);
  void release() noexcept;

 private:
  void* module_ = nullptr;
};

}  // namespace qor::platform
