/*
 * Win32 has no runtime folder here: both calls return empty strings.
 */
#include "platform/runtime_folder.h"

namespace qor::platform {

std::string runtime_folder() { return std::string(); }

std::string runtime_folder_problem(const std::string&) { return std::string(); }

}  // namespace qor::platform
