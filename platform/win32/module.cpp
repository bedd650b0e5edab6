#include "platform/module.h"

#include "platform/win32/windows_support.h"

namespace qor::platform {

ModuleHandle load_module(const std::string& name) { return reinterpret_cast<ModuleHandle>(LoadLibraryA(name.c_str())); }

void* find_symbol(ModuleHandle module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}

void unload_module(ModuleHandle module) {
  if (module) FreeLibrary(static_cast<HMODULE>(module));
}

std::string native_module_name(const std::string& name) { return name; }

static std::string module_file_name(HMODULE module) {
  char buffer[MAX_PATH];
  DWORD n = GetModuleFileNameA(module, buffer, sizeof buffer);
  return std::string(buffer, n < sizeof buffer ? n : 0);
}

std::string executable_path() { return module_file_name(nullptr); }

__attribute__((noinline)) std::string calling_module_path() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     static_cast<LPCSTR>(__builtin_return_address(0)), &module);
  return module_file_name(module);
}

std::string module_path_of(const void* address) {
  HMODULE module = nullptr;
  if (!address || !GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                      static_cast<LPCSTR>(address), &module))
    return std::string();
  return module_file_name(module);
}

ModuleHold& ModuleHold::operator=(ModuleHold&& other) noexcept {
  if (this != &other) {
    release();
    module_ = other.module_;
    other.module_ = nullptr;
  }
  return *this;
}

namespace {

// The loader lock, taken only when it is free: ntdll's own entry points,
// found while this library loads (finding them later would take the lock).
using LockLoader = LONG(NTAPI*)(ULONG flags, ULONG* disposition, ULONG_PTR* cookie);
using UnlockLoader = LONG(NTAPI*)(ULONG flags, ULONG_PTR cookie);
constexpr ULONG lock_try_only = 2, lock_acquired = 1;

template <typename Entry>
Entry ntdll_entry(const char* name) {
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  return ntdll ? reinterpret_cast<Entry>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, name))) : nullptr;
}

const LockLoader lock_loader = ntdll_entry<LockLoader>("LdrLockLoaderLock");
const UnlockLoader unlock_loader = ntdll_entry<UnlockLoader>("LdrUnlockLoaderLock");

}  // namespace

bool ModuleHold::try_take(ModuleHold& out) {
  out.release();
  if (!lock_loader || !unlock_loader) return false;
  ULONG disposition = 0;
  ULONG_PTR cookie = 0;
  if (lock_loader(lock_try_only, &disposition, &cookie) != 0 || disposition != lock_acquired) return false;
  // The lock is this thread's now (it is re-entrant): counting the
  // reference cannot wait.
  HMODULE module = nullptr;
  if (GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCSTR>(&ModuleHold::try_take),
                         &module))
    out.module_ = module;
  unlock_loader(0, cookie);
  return out.module_ != nullptr;
}

void ModuleHold::release() noexcept {
  if (!module_) return;
  // FreeLibrary has a thread routine's shape (one pointer-sized argument,
  // stdcall, a 32-bit result), so the system's own code runs the release.
  auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(reinterpret_cast<void (*)()>(&FreeLibrary));
  HANDLE releaser = CreateThread(nullptr, 0, routine, module_, 0, nullptr);
  // Without a thread the reference stays: the library is never unloaded,
  // which is safe, where releasing it here might not be.
  if (releaser) CloseHandle(releaser);
  module_ = nullptr;
}

std::string folder_of(const std::string& path) {
  auto cut = path.find_last_of("\\/");
  return cut == std::string::npos ? std::string(".") : path.substr(0, cut);
}

}  // namespace qor::platform
