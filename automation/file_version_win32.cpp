/*
 * Reads a version value on win32 from the file's version resource: the ANSI path is widened, the
 * resource block is loaded, and the key is queried with VerQueryValueW.
 */
#include <windows.h>

#include <vector>

#include "automation/file_version.h"

namespace qor::automation {

std::optional<std::u16string> file_version_value(const std::string& path, const std::u16string& key) {
  // The first call only measures; with length -1, n includes the terminating NUL, so wide_path
  // holds it too.
  int n = MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, nullptr, 0);
  if (n <= 0) return std::nullopt;
  std::wstring wide_path(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide_path.data(), n);
  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(wide_path.c_str(), &handle);
  if (size == 0) return std::nullopt;
  std::vector<char> block(size);
  if (!GetFileVersionInfoW(wide_path.c_str(), 0, size, block.data())) return std::nullopt;
  std::wstring wide_key(key.begin(), key.end());
  void* value = nullptr;
  UINT length = 0;
  // A query that succeeds but yields a null value also counts as no value.
  if (!VerQueryValueW(block.data(), wide_key.c_str(), &value, &length) || !value) return std::nullopt;
  const auto* text = static_cast<const char16_t*>(value);
  std::u16string result(text, length);
  // The length counts the NUL on some systems; the text ends at it.
  std::size_t nul = result.find(u'\0');
  if (nul != std::u16string::npos) result.resize(nul);
  return result;
}

}  // namespace qor::automation
