/*
 * Lists the registry entries that register the form control as an in-process COM server. The
 * ProgID key points to the class id, and the class id key points back to the ProgID, to the
 * library, the type library and a version. registration_keys returns only the two roots, ProgID
 * and class key, for removal with everything below them.
 */
#include "webpost/registration_win32.h"

#include "webpost/connect_control_com_win32.h"

namespace qor::webpost::com {

namespace {

const std::wstring kClassName = L"WebPost.ConnectControl";
const std::wstring kProgId = L"WebPost.ConnectControl";

// Both functions build the class key here, so they name the same key.
std::wstring class_key() { return L"CLSID\\" + dispatch::com::guid_text(kClassId); }

}  // namespace

std::vector<dispatch::com::RegistryEntry> registration_entries(const std::wstring& library_path) {
  const std::wstring clsid = dispatch::com::guid_text(kClassId);
  const std::wstring key = class_key();
  return {
      {kProgId, L"", kClassName},
      {kProgId + L"\\CLSID", L"", clsid},
      {key, L"", kClassName},
      {key + L"\\ProgID", L"", kProgId},
      {key + L"\\Programmable", L"", L"", false},
      {key + L"\\InprocServer32", L"", library_path},
      // The control lives on the thread of the host's window that creates it.
      {key + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
      {key + L"\\Control", L"", L"", false},
      {key + L"\\ToolboxBitmap32", L"", library_path + L", 101"},
      {key + L"\\TypeLib", L"", dispatch::com::guid_text(kLibraryId)},
      {key + L"\\Version", L"", L"1.0"},
  };
}

std::vector<std::wstring> registration_keys() { return {kProgId, class_key()}; }

}  // namespace qor::webpost::com
