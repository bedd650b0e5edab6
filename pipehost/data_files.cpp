#include "pipehost/data_files.h"

#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/path_text.h"

namespace qor::pipehost {

std::string resolve_data_path(const std::string& path, const std::string& default_path) {
  if (path.find(':') != std::string::npos || path.find('\\') != std::string::npos) return path;
  if (default_path.empty() || default_path.back() == '\\') return default_path + path;
  return default_path + "\\" + path;
}

std::vector<std::string> directory_chain(const std::string& path) {
  std::vector<std::string> chain;
  std::size_t last = path.rfind('\\');
  if (last == std::string::npos) return chain;
  std::string folders = path.substr(0, last);
  // Where the first folder to make begins: after "C:" or "C:\", after
  // "\\SERVER\SHARE\" (a share is there or not; it is no folder to make),
  // else at the start, so that "\DIR" keeps its leading "\".
  std::size_t at = 0;
  std::size_t colon = folders.find(':');
  if (colon != std::string::npos) {
    at = colon + 1;
    if (at < folders.size() && folders[at] == '\\') ++at;
  } else if (folders.compare(0, 2, "\\\\") == 0) {
    std::size_t server_end = folders.find('\\', 2);
    std::size_t share_end = server_end == std::string::npos ? server_end : folders.find('\\', server_end + 1);
    if (share_end == std::string::npos) return chain;
    at = share_end + 1;
  }
  // Each folder is the path text up to the end of one more component, taken
  // as written: leading separators and the drive stay in front.
  while (at < folders.size()) {
    std::size_t end = folders.find('\\', at);
    if (end == std::string::npos) end = folders.size();
    if (end > at) chain.push_back(folders.substr(0, end));
    at = end + 1;
  }
  return chain;
}

void create_directory_chain(const std::string& path) {
  for (const std::string& folder : directory_chain(path)) {
    std::error_code ignored;
    std::filesystem::create_directory(platform::native_path(folder), ignored);
  }
}

bool file_exists(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::exists(platform::native_path(path), ignored);
}

bool append_text(const std::string& path, const std::string& text) {
  // Binary mode and our own CR LF, so that both targets store the same bytes.
  std::FILE* file = std::fopen(platform::native_path(path).c_str(), "ab");
  if (!file) return false;
  std::string stored;
  stored.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') stored += '\r';
    stored += c;
  }
  bool written = std::fwrite(stored.data(), 1, stored.size(), file) == stored.size();
  return std::fclose(file) == 0 && written;
}

std::string data_file_line(bool terminal_header, bool type_header, int terminal, const std::string& type,
                           const std::string& data) {
  std::string line;
  if (terminal_header) {
    char code[16];
    std::snprintf(code, sizeof code, "%03d|", terminal);
    line += code;
  }
  if (type_header) line += type + "|";
  return line + data + "\n";
}

}  // namespace qor::pipehost
