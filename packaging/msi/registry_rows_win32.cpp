// qorregrows MODULE FILE_ID FOLDER_ID: the registry rows of a COM server for
// the installer package, as WiX elements on standard output.
//
// The rows are not written down a second time: the module's own
// DllRegisterServer runs with HKEY_CLASSES_ROOT redirected to an empty
// scratch key of this process, and every key and value it leaves there
// (its classes, ProgIDs, and what the type library registration adds under
// TypeLib and Interface) becomes a row. The module's full path is written as
// [#FILE_ID] and its folder as [FOLDER_ID], so the rows name the installed
// file. The keys named by the server's own identifiers (its ProgIDs, and
// its classes, type libraries, interfaces and application ids one level
// below CLSID, TypeLib, Interface and AppID) are removed whole on
// uninstall; in a component category it owns only its values. A server
// that writes under any other top-level key is refused: that key is shared
// with other programs.
//
// Exits 0 on success; 1 with a message on standard error otherwise.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

struct Row {
  std::wstring key;
  std::wstring name;  // empty: the key's default value
  DWORD type = REG_NONE;
  std::wstring value;
  bool value_set = false;  // false: the key alone, without values
};

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::string xml_text(const std::wstring& text) {
  std::string out;
  for (char c : utf8(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Formatted-text escapes of the installer: a literal '[' or ']' in a value
// is written as [\[] or [\]], so that only our own references expand.
std::wstring formatted_literal(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text) {
    if (c == L'[' || c == L']') {
      out += L"[\\";
      out += c;
      out += L']';
    } else {
      out += c;
    }
  }
  return out;
}

bool equal_ignoring_case(const std::wstring& a, std::size_t at, const std::wstring& b) {
  if (at + b.size() > a.size()) return false;
  return CompareStringOrdinal(a.data() + at, static_cast<int>(b.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// The value with the module's path and folder replaced by references to the
// installed file and folder (paths compare without regard to case, as on
// the file system they name).
std::wstring installed_value(const std::wstring& value, const std::wstring& path, const std::wstring& folder,
                             const std::wstring& file_id, const std::wstring& folder_id) {
  std::wstring out, literal;
  for (std::size_t at = 0; at < value.size();) {
    const std::wstring* reference = nullptr;
    std::size_t length = 0;
    // The type library registration may name the file by its long-path
    // form (\\?\C:\...): the installed rows take the plain path.
    const std::wstring long_path_prefix = L"\\\\?\\";
    std::size_t skip = 0;
    if (equal_ignoring_case(value, at, long_path_prefix) &&
        (equal_ignoring_case(value, at + long_path_prefix.size(), path) ||
         equal_ignoring_case(value, at + long_path_prefix.size(), folder)))
      skip = long_path_prefix.size();
    at += skip;
    if (equal_ignoring_case(value, at, path)) {
      reference = &file_id;
      length = path.size();
    } else if (equal_ignoring_case(value, at, folder)) {
      reference = &folder_id;
      length = folder.size();
      // [FOLDER] ends with a backslash; the registered text may not.
      if (at + length < value.size() && value[at + length] == L'\\') ++length;
    }
    if (reference) {
      out += formatted_literal(literal);
      literal.clear();
      out += (reference == &file_id ? L"[#" : L"[") + *reference + L"]";
      at += length;
    } else {
      literal += value[at++];
    }
  }
  return out + formatted_literal(literal);
}

// Every key below `parent` (named relative to the scratch root), depth
// first, its values in the order the registry gives them.
bool collect(HKEY parent, const std::wstring& name, std::vector<Row>& rows) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(parent, name.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  bool any_value = false;
  for (DWORD index = 0;; ++index) {
    wchar_t value_name[16384];
    DWORD name_length = 16384, type = 0, size = 0;
    if (RegEnumValueW(key, index, value_name, &name_length, nullptr, &type, nullptr, &size) != ERROR_SUCCESS) break;
    std::vector<BYTE> data(size + 2 * sizeof(wchar_t), 0);
    name_length = 16384;
    if (RegEnumValueW(key, index, value_name, &name_length, nullptr, &type, data.data(), &size) != ERROR_SUCCESS) {
      RegCloseKey(key);
      return false;
    }
    Row row{name, value_name, type, {}, true};
    const wchar_t* text = reinterpret_cast<const wchar_t*>(data.data());
    // The installer reads a text that starts with '#' as a number.
    if ((type == REG_SZ || type == REG_EXPAND_SZ) && text[0] != L'#') {
      row.value = text;
    } else if (type == REG_DWORD) {
      row.value = std::to_wstring(*reinterpret_cast<const DWORD*>(data.data()));
    } else {
      std::fprintf(stderr, "qorregrows: %s\\%s has a value (type %lu) the rows do not carry\n", utf8(name).c_str(),
                   utf8(value_name).c_str(), static_cast<unsigned long>(type));
      RegCloseKey(key);
      return false;
    }
    rows.push_back(row);
    any_value = true;
  }
  std::vector<std::wstring> children;
  for (DWORD index = 0;; ++index) {
    wchar_t child[256];
    DWORD length = 256;
    if (RegEnumKeyExW(key, index, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    children.push_back(child);
  }
  RegCloseKey(key);
  // A key with neither values nor subkeys is made for its own sake
  // (Programmable, Control, ...): it needs a row of its own.
  if (!any_value && children.empty() && !name.empty()) rows.push_back(Row{name, {}, REG_NONE, {}, false});
  for (const std::wstring& child : children) {
    if (!collect(parent, name.empty() ? child : name + L"\\" + child, rows)) return false;
  }
  return true;
}

bool same_name(const std::wstring& a, const wchar_t* b) {
  return CompareStringOrdinal(a.c_str(), -1, b, -1, TRUE) == CSTR_EQUAL;
}

// The top-level keys of the classes root that every COM server writes into,
// and what a server owns in each: the keys one level down are named by the
// server's own identifiers (its class, type library, interface and
// application ids), so they are the server's; a component category is
// shared by every server that implements it, so the server owns no key
// there, only the values it writes.
struct SharedKey {
  const wchar_t* name;
  bool owns_subkeys;
};
constexpr SharedKey shared_keys[] = {
    {L"CLSID", true}, {L"TypeLib", true}, {L"Interface", true}, {L"AppID", true}, {L"Component Categories", false},
};

// A ProgID (Vendor.Component, Vendor.Component.1) is a key of the server's
// own: a dot inside the name, not in front (a file extension) and not
// alone.
bool looks_like_prog_id(const std::wstring& name) {
  std::size_t dot = name.find(L'.');
  return dot != std::wstring::npos && dot > 0 && dot + 1 < name.size();
}

// The keys the server owns, removed whole on uninstall. False, with a
// message, when the server wrote under a top-level key that other programs
// share and that has no known owner below it (a file extension, MIME, ...):
// removing it whole would remove theirs too, so the rows are refused
// rather than guessed.
bool owned_keys(HKEY root, std::vector<std::wstring>& keys) {
  for (DWORD index = 0;; ++index) {
    wchar_t child[256];
    DWORD length = 256;
    if (RegEnumKeyExW(root, index, child, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
    const std::wstring top = child;
    const SharedKey* shared = nullptr;
    for (const SharedKey& candidate : shared_keys) {
      if (same_name(top, candidate.name)) shared = &candidate;
    }
    if (!shared) {
      if (!looks_like_prog_id(top)) {
        std::fprintf(stderr,
                     "qorregrows: the server writes under HKEY_CLASSES_ROOT\\%s, a key shared with other programs; "
                     "the rows cannot tell which part of it is the server's\n",
                     utf8(top).c_str());
        return false;
      }
      keys.push_back(top);
      continue;
    }
    if (!shared->owns_subkeys) continue;
    HKEY parent = nullptr;
    if (RegOpenKeyExW(root, child, 0, KEY_READ, &parent) != ERROR_SUCCESS) continue;
    for (DWORD inner = 0;; ++inner) {
      wchar_t grandchild[256];
      DWORD inner_length = 256;
      if (RegEnumKeyExW(parent, inner, grandchild, &inner_length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
        break;
      keys.push_back(top + L"\\" + grandchild);
    }
    RegCloseKey(parent);
  }
  return true;
}

const char* wix_type(DWORD type) {
  switch (type) {
    case REG_DWORD: return "integer";
    case REG_EXPAND_SZ: return "expandable";
    default: return "string";
  }
}

void print_rows(const std::vector<Row>& rows, const std::vector<std::wstring>& owned, const std::wstring& path,
                const std::wstring& folder, const std::wstring& file_id, const std::wstring& folder_id) {
  std::printf("<?xml version=\"1.0\" encoding=\"utf-8\"?>\n");
  std::printf("<!-- Made by qorregrows from %s's own DllRegisterServer: do not edit. -->\n",
              xml_text(path.substr(path.find_last_of(L'\\') + 1)).c_str());
  std::printf("<Include xmlns=\"http://schemas.microsoft.com/wix/2006/wi\">\n");
  // A row named "*" without a value makes the key on install and removes it
  // with everything below it on uninstall; "+" only makes the key.
  for (const std::wstring& key : owned)
    std::printf("  <RegistryValue Root=\"HKCR\" Key=\"%s\" Name=\"*\" Type=\"string\" Value=\"\"/>\n",
                xml_text(formatted_literal(key)).c_str());
  for (const Row& row : rows) {
    if (!row.value_set) {
      std::printf("  <RegistryValue Root=\"HKCR\" Key=\"%s\" Name=\"+\" Type=\"string\" Value=\"\"/>\n",
                  xml_text(formatted_literal(row.key)).c_str());
      continue;
    }
    std::printf("  <RegistryValue Root=\"HKCR\" Key=\"%s\"", xml_text(formatted_literal(row.key)).c_str());
    if (!row.name.empty()) std::printf(" Name=\"%s\"", xml_text(formatted_literal(row.name)).c_str());
    std::printf(" Type=\"%s\" Value=\"%s\"/>\n", wix_type(row.type),
                xml_text(row.type == REG_DWORD ? row.value : installed_value(row.value, path, folder, file_id, folder_id))
                    .c_str());
  }
  std::printf("</Include>\n");
}

std::wstring full_path(const std::wstring& path) {
  wchar_t buffer[MAX_PATH * 4];
  DWORD length = GetFullPathNameW(path.c_str(), MAX_PATH * 4, buffer, nullptr);
  return length && length < MAX_PATH * 4 ? std::wstring(buffer, length) : path;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: qorregrows MODULE FILE_ID FOLDER_ID\n");
    return 1;
  }
  const std::wstring module_path = full_path(argv[1]);
  const std::wstring file_id = argv[2], folder_id = argv[3];

  // A scratch key of this process, removed at the end (not volatile: the
  // server's keys below it must be ordinary ones).
  const std::wstring scratch_name = L"Software\\QorRegRows\\" + std::to_wstring(GetCurrentProcessId());
  HKEY scratch = nullptr;
  if (RegCreateKeyExW(HKEY_CURRENT_USER, scratch_name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                      nullptr, &scratch, nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "qorregrows: cannot create the scratch key\n");
    return 1;
  }
  int status = 1;
  if (RegOverridePredefKey(HKEY_CLASSES_ROOT, scratch) != ERROR_SUCCESS) {
    std::fprintf(stderr, "qorregrows: cannot redirect HKEY_CLASSES_ROOT\n");
  } else {
    HMODULE module = LoadLibraryW(module_path.c_str());
    auto reg = module ? reinterpret_cast<HRESULT(WINAPI*)()>(
                            reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")))
                      : nullptr;
    // The type library registration goes through COM's own libraries.
    HRESULT init = CoInitialize(nullptr);
    HRESULT hr = reg ? reg() : E_FAIL;
    if (SUCCEEDED(init)) CoUninitialize();
    RegOverridePredefKey(HKEY_CLASSES_ROOT, nullptr);
    if (!module || !reg) {
      std::fprintf(stderr, "qorregrows: %s is not a COM server that registers itself\n", utf8(module_path).c_str());
    } else if (FAILED(hr)) {
      std::fprintf(stderr, "qorregrows: DllRegisterServer failed (0x%08lx)\n", static_cast<unsigned long>(hr));
    } else {
      std::vector<Row> rows;
      std::vector<std::wstring> owned;
      if (collect(scratch, L"", rows) && owned_keys(scratch, owned)) {
        std::wstring folder = module_path.substr(0, module_path.find_last_of(L'\\'));
        print_rows(rows, owned, module_path, folder, file_id, folder_id);
        status = 0;
      }
    }
    if (module) FreeLibrary(module);
  }
  RegCloseKey(scratch);
  RegDeleteTreeW(HKEY_CURRENT_USER, scratch_name.c_str());
  // The parent goes too once no other run of this program holds a key in it.
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\QorRegRows");
  return status;
}
