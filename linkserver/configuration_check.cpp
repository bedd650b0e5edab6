/*
 * Checks the instance's .ini the way PipeHost reads it and returns one printable line per problem.
 * It first requires <instance>.ini in the folder, and if it is missing, also names any file there
 * whose name differs only in case. For each DISPATCHER key, it flags keys outside Dispatch_000 to
 * Dispatch_255, values that split into fewer than four fields, and entries whose first field is
 * neither pipe nor file.
 */
#include "linkserver/configuration_check.h"

#include <cctype>
#include <filesystem>
#include <system_error>

#include "platform/profile.h"

namespace qor::linkserver {

namespace {

std::string lower(std::string text) {
  // The char is cast to unsigned char first, since tolower is undefined for negative values other
  // than EOF.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// "Dispatch_" and three digits from 000 to 255, the keys PipeHost reads.
bool is_read_dispatch_key(const std::string& key) {
  const std::string prefix = "dispatch_";
  // The length must be exactly the prefix plus three, so Dispatch_1 and Dispatch_0001 both fail;
  // the prefix is compared without regard to case.
  if (key.size() != prefix.size() + 3 || lower(key.substr(0, prefix.size())) != prefix) return false;
  int number = 0;
  for (std::size_t i = prefix.size(); i < key.size(); ++i) {
    if (!std::isdigit(static_cast<unsigned char>(key[i]))) return false;
    number = number * 10 + (key[i] - '0');
  }
  // Three digits can reach 999; for example, Dispatch_256 builds 256 and is refused.
  return number <= 255;
}

// The fields as PipeHost splits them: runs of "|" separate, empty fields
// are skipped.
std::vector<std::string> fields_of(const std::string& value) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  // For example, "|pipe||A|" yields pipe and A: leading, trailing and repeated bars make no empty
  // field.
  while ((at = value.find_first_not_of('|', at)) != std::string::npos) {
    std::size_t end = value.find('|', at);
    // With no bar left, npos takes the rest of the value, and at becomes npos, which ends the
    // loop.
    fields.push_back(value.substr(at, end == std::string::npos ? std::string::npos : end - at));
    at = end;
  }
  return fields;
}

}  // namespace

std::vector<std::string> check_configuration(const std::string& folder, const std::string& instance) {
  std::vector<std::string> problems;
  const std::string name = instance + ".ini";
  std::error_code error;
  std::filesystem::path path = std::filesystem::path(folder) / name;
  // The error_code overload reports false for a missing or unreadable path instead of throwing.
  if (!std::filesystem::is_regular_file(path, error)) {
    std::string line = "no " + name + " in " + folder +
                       ": PipeHost reads the instance's configuration from the link server's current folder, so no "
                       "DISPATCHER entry is served (no host data pipe, no data file)";
    // If the folder cannot be listed, this loop runs zero times and only the missing-file line is
    // reported.
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      std::string other = entry.path().filename().string();
      if (other != name && lower(other) == lower(name))
        line += "; " + other + " is there, but the name must match the instance exactly";
    }
    problems.push_back(line);
    return problems;
  }
  const std::string file = path.string();
  for (const std::string& key : platform::read_profile_keys(file, "DISPATCHER")) {
    if (!key.empty() && key[0] == ';') continue;  // a comment to its writer
    if (!is_read_dispatch_key(key)) {
      problems.push_back(name + " [DISPATCHER] " + key +
                         ": ignored; PipeHost reads only the keys Dispatch_000 to Dispatch_255");
      continue;
    }
    std::string value = platform::read_profile_string(file, "DISPATCHER", key, "", 1024);
    std::vector<std::string> fields = fields_of(value);
    // For example, "pipe|NAME|TYPES" has three fields and is reported as ignored.
    if (fields.size() < 4) {
      problems.push_back(name + " [DISPATCHER] " + key + "=" + value +
                         ": ignored; an entry needs at least four fields: pipe|NAME|TYPES|TERMINALS or "
                         "file|PATH|TYPES|TERMINALS");
      continue;
    }
    std::string kind = lower(fields[0]);
    // fields[1] in the message exists because four fields were required above.
    if (kind != "pipe" && kind != "file")
      problems.push_back(name + " [DISPATCHER] " + key + ": the kind \"" + fields[0] +
                         "\" is not \"pipe\", so the entry is a data file named \"" + fields[1] + "\"");
  }
  return problems;
}

}  // namespace qor::linkserver
