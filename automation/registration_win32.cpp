/*
 * Produces the registry entries that register the QorLink class under a versioned ProgID, a
 * version-independent ProgID and its CLSID key, and the root keys of all of them. The CLSID and
 * the type library GUID are written as text by guid_text.
 */
#include "automation/registration_win32.h"

#include "automation/iqorlink_win32.h"

namespace qor::automation::com {

namespace {

const std::wstring kClassName = L"QorLink Class";
const std::wstring kProgId = L"QorTechnologies.QorLink.1";
const std::wstring kIndependentProgId = L"QorTechnologies.QorLink";

// Shared by both functions so that they name the same key.
std::wstring class_key() { return L"CLSID\\" + dispatch::com::guid_text(kClassId); }

}  // namespace

std::vector<dispatch::com::RegistryEntry> registration_entries(const std::wstring& library_path) {
  const std::wstring clsid = dispatch::com::guid_text(kClassId);
  const std::wstring key = class_key();
  // The version-independent ProgID points through CurVer at the versioned one, and the class key
  // points back at both, so either name leads to the CLSID.
  return {
      {kProgId, L"", kClassName},
      {kProgId + L"\\CLSID", L"", clsid},
      {kIndependentProgId, L"", kClassName},
      {kIndependentProgId + L"\\CLSID", L"", clsid},
      {kIndependentProgId + L"\\CurVer", L"", kProgId},
      {key, L"", kClassName},
      {key + L"\\ProgID", L"", kProgId},
      {key + L"\\VersionIndependentProgID", L"", kIndependentProgId},
      {key + L"\\Programmable", L"", L"", false},
      // No ThreadingModel: every object lives in the main single-threaded apartment.
      {key + L"\\InprocServer32", L"", library_path},
      {key + L"\\Control", L"", L"", false},
      {key + L"\\Insertable", L"", L"", false},
      {key + L"\\ToolboxBitmap32", L"", library_path + L", 101"},
      {key + L"\\MiscStatus", L"", L"0"},
      {key + L"\\MiscStatus\\1", L"", L"132497"},
      {key + L"\\TypeLib", L"", dispatch::com::guid_text(kLibraryId)},
      {key + L"\\Version", L"", L"1.0"},
  };
}

// Every entry above lies under one of these three keys.
std::vector<std::wstring> registration_keys() { return {kProgId, kIndependentProgId, class_key()}; }

}  // namespace qor::automation::com
