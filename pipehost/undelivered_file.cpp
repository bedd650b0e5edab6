/*
 * Builds the parts of an undelivered-message dump: the folder read from a fixed profile file, each
 * endpoint's file name in it, and one line per message.
 */
#include "pipehost/undelivered_file.h"

#include <cstdint>
#include <cstdio>

#include "platform/profile.h"

namespace qor::pipehost {

namespace {

// Where undelivered messages go: "Error Path" of this fixed file.
constexpr const char* error_profile = ".\\Rivo63.ini";
constexpr const char* error_section = "Global Parameters";
constexpr const char* error_key = "Error Path";
constexpr const char* error_default = ".\\ERROR";
constexpr std::uint32_t error_path_size = 255;

}  // namespace

std::string undelivered_folder() {
  std::string folder =
      platform::read_profile_string(error_profile, error_section, error_key, error_default, error_path_size);
  // Ensures a trailing backslash so undelivered_file can append the name directly; an empty read
  // becomes "\".
  if (folder.empty() || folder.back() != '\\') folder += '\\';
  return folder;
}

std::string undelivered_file(const std::string& folder, const std::string& endpointName) {
  return folder + endpointName + ".PIP";
}

std::string undelivered_line(const CTcpipMessage& message) {
  char number[16];
  // Pads to three digits: 7 gives "007|", 1234 gives "1234|"; 16 bytes holds any int, the bar and
  // the NUL.
  std::snprintf(number, sizeof number, "%03d|", message.number);
  return number + message.text + '\n';
}

}  // namespace qor::pipehost
