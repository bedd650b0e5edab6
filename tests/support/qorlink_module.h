#pragma once
// QorLink loaded by name with its exports bound by name, as a host does it.
#include <cstdlib>
#include <string>

#include "platform/export_binder.h"
#include "qor/qorlink.h"

namespace qor::test {

struct QorLinkModule {
  QOR_BOUND_EXPORTS(QORLINK_EXPORTS)

  // False when the library or one of its exports is missing.
  bool load() { return load("qorlink.dll").ok(); }
};

// Picks QorLink's transport on this machine for connection objects made from
// now on: "pipe", "window", or "" for the default.
inline void choose_transport(const std::string& transport) {
#ifdef _WIN32
  std::string setting = "QORLINK_TRANSPORT=" + transport;  // an empty value removes it
  _putenv(setting.c_str());
#else
  if (transport.empty())
    unsetenv("QORLINK_TRANSPORT");
  else
    setenv("QORLINK_TRANSPORT", transport.c_str(), 1);
#endif
}

}  // namespace qor::test
