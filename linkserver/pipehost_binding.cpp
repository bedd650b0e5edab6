/*
 * Loads PipeHost.dll and binds its exports, reporting failure as text.
 */
#include "linkserver/pipehost_binding.h"

namespace qor::linkserver {

// The message is empty when loading and binding succeeded.
std::string bind_pipehost(PipeHostExports& exports) { return exports.load("PipeHost.dll").message(); }

}  // namespace qor::linkserver
