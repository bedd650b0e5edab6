/*
 * Reports the runtime folder and checks whether it can hold the Unix socket paths the program
 * makes below it. runtime_folder_problem returns an empty string when the folder is usable;
 * otherwise it returns a message that states the length limit or the access failure.
 */
#include "platform/runtime_folder.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>

#include "platform/posix/pipe_protocol.h"
#include "platform/posix/runtime_dir.h"

namespace qor::platform {

namespace {

// A window's socket, "<folder>/windows/<16 hex digits>": every program that
// serves a window or a pipe needs one.
constexpr std::size_t window_entry = sizeof("/windows/") - 1 + 16;

}  // namespace

std::string runtime_folder() { return posix::runtime_dir(); }

std::string runtime_folder_problem(const std::string& pipe_name) {
  const std::string& folder = posix::runtime_dir();
  const std::size_t limit = sizeof(sockaddr_un::sun_path) - 1;
  std::size_t entry = window_entry;
  // Worked example: with a sun_path of 108 bytes, as on Linux, the limit is 107. A window entry is
  // 9 + 16 = 25 characters, so a folder of up to 82 characters passes unless the pipe's entry is
  // longer.
  if (!pipe_name.empty()) entry = std::max(entry, sizeof("/pipes/") - 1 + posix::pipe_file_name(pipe_name).size());
  if (folder.size() + entry > limit)
    return "the runtime folder " + folder + " is " + std::to_string(folder.size()) +
           " characters long; the socket paths below it must fit in " + std::to_string(limit) +
           " bytes, so use a folder of at most " + std::to_string(limit - entry) +
           " characters (QOR_RUNTIME_DIR)";
  if (access(folder.c_str(), W_OK | X_OK) != 0)
    return "the runtime folder " + folder + " cannot be created or written (QOR_RUNTIME_DIR)";
  return std::string();
}

}  // namespace qor::platform
