/*
 * Turns one ClassRegistration into the list of registry writes and the list of top-level keys that
 * remove them again. register_server writes the entries, then registers the type library, and on a
 * failure at either step deletes the keys again. unregister_server runs both removals whatever the
 * first one returns.
 */
#include "dispatch/class_registration_win32.h"

#include <olectl.h>

namespace qor::dispatch::com {

namespace {

std::wstring class_key(const ClassRegistration& cls) { return L"CLSID\\" + guid_text(cls.clsid); }

}  // namespace

// The ProgID keys come first and the CLSID subtree after. With prog_id "A.B.1" and independent
// "A.B", the entry "A.B\CurVer" holds "A.B.1". Entries built with value_set false (Programmable,
// Control, Insertable) only create their key.
std::vector<RegistryEntry> registration_entries(const ClassRegistration& cls, const std::wstring& library_path) {
  const std::wstring clsid = guid_text(cls.clsid);
  const std::wstring key = class_key(cls);
  const std::wstring prog_id = cls.prog_id;
  std::vector<RegistryEntry> entries = {
      {prog_id, L"", cls.class_name},
      {prog_id + L"\\CLSID", L"", clsid},
  };
  if (cls.independent_prog_id) {
    const std::wstring independent = cls.independent_prog_id;
    entries.push_back({independent, L"", cls.class_name});
    entries.push_back({independent + L"\\CLSID", L"", clsid});
    entries.push_back({independent + L"\\CurVer", L"", prog_id});
  }
  entries.push_back({key, L"", cls.class_name});
  entries.push_back({key + L"\\ProgID", L"", prog_id});
  if (cls.independent_prog_id) entries.push_back({key + L"\\VersionIndependentProgID", L"", cls.independent_prog_id});
  entries.push_back({key + L"\\Programmable", L"", L"", false});
  entries.push_back({key + L"\\InprocServer32", L"", library_path});
  if (cls.threading_model) entries.push_back({key + L"\\InprocServer32", L"ThreadingModel", cls.threading_model});
  entries.push_back({key + L"\\Control", L"", L"", false});
  if (cls.insertable) entries.push_back({key + L"\\Insertable", L"", L"", false});
  // Every server of ours keeps its toolbox bitmap as resource 101.
  entries.push_back({key + L"\\ToolboxBitmap32", L"", library_path + L", 101"});
  if (cls.misc_status) {
    entries.push_back({key + L"\\MiscStatus", L"", L"0"});
    entries.push_back({key + L"\\MiscStatus\\1", L"", cls.misc_status});
  }
  entries.push_back({key + L"\\TypeLib", L"", guid_text(cls.library)});
  entries.push_back({key + L"\\Version", L"", L"1.0"});
  return entries;
}

// Only the roots are listed: each is deleted with its subtree, so InprocServer32, MiscStatus and
// the rest go with the CLSID key.
std::vector<std::wstring> registration_keys(const ClassRegistration& cls) {
  std::vector<std::wstring> keys = {cls.prog_id};
  if (cls.independent_prog_id) keys.push_back(cls.independent_prog_id);
  keys.push_back(class_key(cls));
  return keys;
}

// An empty module path stops the call before anything is written. A type library failure also
// removes the keys just written.
HRESULT register_server(const ClassRegistration& cls) {
  const std::wstring path = own_module_path();
  if (path.empty()) return SELFREG_E_CLASS;
  HRESULT hr = write_registry(registration_entries(cls, path));
  if (FAILED(hr)) {
    delete_registry_trees(registration_keys(cls));
    return hr;
  }
  hr = register_type_library(path);
  if (FAILED(hr)) delete_registry_trees(registration_keys(cls));
  return hr;
}

// Both removals always run; a key failure takes precedence over the type library's result.
HRESULT unregister_server(const ClassRegistration& cls) {
  HRESULT keys = delete_registry_trees(registration_keys(cls));
  HRESULT library = unregister_type_library(cls.library, 1, 0);
  return FAILED(keys) ? keys : library;
}

}  // namespace qor::dispatch::com
