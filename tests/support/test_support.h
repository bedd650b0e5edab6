#pragma once
// Small helpers shared by the test executables.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/process.h"

namespace qor::test {

// The folder that holds the deliverables, the helper programs and the tests.
std::string bin_dir();

// Full path of a helper program built from tests/helpers/<name>.cpp
// (with ".exe" on win32).
std::string helper_program(const std::string& name);

// Starts one of our programs from bin/ (`name` without ".exe") with
// `arguments`, through `launcher` when given (e.g. "ip netns exec NAME ").
platform::Process start_program(const std::string& name, const std::string& arguments,
                                const std::string& launcher = "");

// The exit code of a started program, or -1 when it did not end within
// `limit_ms` (it is then killed).
int finish(platform::Process& process, std::uint32_t limit_ms = 40000);

// A name no other test run on this machine uses at the same time, for pipes,
// windows and files: "<prefix>_<pid>_<counter>".
std::string unique_name(const std::string& prefix);

// Runs one of our programs from bin/ (`program` without ".exe") to its end
// through the platform's command interpreter, in `folder` (empty: the
// current one), with `environment` settings ("NAME=value", applied for that
// run only), and gives its standard output and error together in `*output`.
// Returns its exit code; -1 when it could not be run.
int run_captured(const std::string& program, const std::string& arguments, std::string* output,
                 const std::string& folder = "", const std::vector<std::string>& environment = {});

// True on the win32 target (the tests then run under Wine).
constexpr bool on_win32 =
#ifdef _WIN32
    true;
#else
    false;
#endif

}  // namespace qor::test
