#pragma once
// PipeHost.dll loaded by name, its exports bound by name.
#include <string>

#include "platform/export_binder.h"
#include "qor/pipehost.h"

namespace qor::linkserver {

struct PipeHostExports {
  QOR_BOUND_EXPORTS(PIPEHOST_EXPORTS)
};

// Loads PipeHost.dll and binds all its exports. Empty text on success, else
// what went wrong.
std::string bind_pipehost(PipeHostExports& exports);

}  // namespace qor::linkserver
