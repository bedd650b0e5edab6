#pragma once
// One class served by an in-process COM server, as DllRegisterServer writes
// it under HKEY_CLASSES_ROOT and DllUnregisterServer removes it: the ProgIDs,
// the class key with its server path, threading model, control flags and
// toolbox bitmap, and the module's embedded type library (version 1.0).
#include <windows.h>

#include <string>
#include <vector>

#include "dispatch/com_server_win32.h"

namespace qor::dispatch::com {

struct ClassRegistration {
  CLSID clsid;
  GUID library;
  const wchar_t* class_name;
  const wchar_t* prog_id;
  // A version-independent ProgID whose CurVer names prog_id; null: none.
  const wchar_t* independent_prog_id = nullptr;
  // InprocServer32's ThreadingModel; null: none (the main apartment).
  const wchar_t* threading_model = nullptr;
  // MiscStatus\1 (MiscStatus itself "0"); null: none.
  const wchar_t* misc_status = nullptr;
  bool insertable = false;
};

// Every key and value, for the server at `library_path`, in the order they
// are written.
std::vector<RegistryEntry> registration_entries(const ClassRegistration& cls, const std::wstring& library_path);

// The keys that hold them (each removed with all below it).
std::vector<std::wstring> registration_keys(const ClassRegistration& cls);

// DllRegisterServer of the module that holds this code: the class's entries
// and the embedded type library; on a failure, nothing is left behind.
HRESULT register_server(const ClassRegistration& cls);

// DllUnregisterServer: the class's keys and the type library's registration.
HRESULT unregister_server(const ClassRegistration& cls);

}  // namespace qor::dispatch::com
