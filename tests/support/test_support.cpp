/*
 * Finds helper programs beside the running test executable and runs them. start_program launches
 * one without waiting, optionally behind a launcher prefix, and finish then waits with a limit.
 * run_captured runs one to its end through the shell, sending both output streams into a file
 * beside the executable, which it reads back and deletes. unique_name names that file, so
 * concurrent runs never share it.
 */
#include "tests/support/test_support.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/module.h"
#include "platform/process.h"

namespace qor::test {

std::string bin_dir() { return platform::folder_of(platform::executable_path()); }

std::string helper_program(const std::string& name) {
  // For "probe" this gives "<bin_dir>/probe" natively and "<bin_dir>\probe.exe" on win32.
  return bin_dir() + (on_win32 ? "\\" + name + ".exe" : "/" + name);
}

platform::Process start_program(const std::string& name, const std::string& arguments, const std::string& launcher) {
  return platform::start_process(launcher + platform::quote_argument(helper_program(name)) + " " + arguments, "");
}

int finish(platform::Process& process, std::uint32_t limit_ms) {
  std::uint32_t code = 0;
  if (!process.wait(limit_ms, &code)) {
    // A program that overruns is killed, so a hung helper does not outlive the test.
    process.kill();
    return -1;
  }
  return static_cast<int>(code);
}

std::string unique_name(const std::string& prefix) {
  // The static atomic keeps names distinct across threads of one process, and the pid keeps them
  // distinct across processes; the first call gives "<prefix>_<pid>_1".
  static std::atomic<unsigned> counter{0};
  return prefix + "_" + std::to_string(platform::current_process_id()) + "_" + std::to_string(++counter);
}

int run_captured(const std::string& program, const std::string& arguments, std::string* output,
                 const std::string& folder, const std::vector<std::string>& environment) {
  std::string capture = platform::folder_of(platform::executable_path()) + (on_win32 ? "\\" : "/") +
                        unique_name("captured") + ".txt";
  std::string command;
  if (on_win32) {
    // cmd /c drops the outer quotes of a line that starts with one.
    if (!folder.empty()) command += "cd /d \"" + folder + "\" && ";
    for (const std::string& setting : environment) command += "set \"" + setting + "\" && ";
    command += "\"" + helper_program(program) + "\" " + arguments + " > \"" + capture + "\" 2>&1";
    command = "\"" + command + "\"";
  } else {
    if (!folder.empty()) command += "cd " + platform::quote_argument(folder) + " && ";
    for (const std::string& setting : environment) command += "export " + platform::quote_argument(setting) + " && ";
    command += platform::quote_argument(helper_program(program)) + " " + arguments + " > " +
               platform::quote_argument(capture) + " 2>&1";
  }
  int status = std::system(command.c_str());
  std::ifstream file(capture, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  file.close();
  // The capture file is removed before any status check, so it never stays behind.
  std::remove(capture.c_str());
  if (output) *output = text.str();
  if (status == -1) return -1;
  if (on_win32) return status;
  // The native shell reports a wait status: the low 7 bits name a signal
  // that ended it, the second byte is the exit code.
  if ((status & 0x7F) != 0) return -1;
  // Exit code 3 gives status 0x0300: the low bits are 0, and (0x300 >> 8) & 0xFF is 3.
  return (status >> 8) & 0xFF;
}

}  // namespace qor::test
