#pragma once
// The registry entries of the form control (under HKEY_CLASSES_ROOT), and
// the keys DllUnregisterServer removes.
#include <string>
#include <vector>

#include "dispatch/com_server_win32.h"

namespace qor::webpost::com {

// Every key and value, for the control library at `library_path`.
std::vector<dispatch::com::RegistryEntry> registration_entries(const std::wstring& library_path);

// The keys that hold them (each removed with all below it).
std::vector<std::wstring> registration_keys();

}  // namespace qor::webpost::com
