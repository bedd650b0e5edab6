#pragma once
// What the stand-in tells its user at start about the instance's
// configuration file: PipeHost reads ".\<instance>.ini" silently and serves
// nothing it cannot read, so a missing file or an entry it passes over
// would otherwise show only as data that never arrives.
#include <string>
#include <vector>

namespace qor::linkserver {

// One line per problem, each ready to print: the file missing from `folder`
// (naming a file there whose name differs only in case), DISPATCHER keys
// that PipeHost never reads (anything but Dispatch_000 to Dispatch_255, in
// any case), and values it passes over (fewer than four fields) or reads
// otherwise than their writer likely meant (a kind other than "pipe" or
// "file" is a data file). Empty when all is well.
std::vector<std::string> check_configuration(const std::string& folder, const std::string& instance);

}  // namespace qor::linkserver
