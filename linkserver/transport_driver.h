#pragma once
// A transport driver (QorUdp.dll, QorTcp.dll) loaded by name, its six
// exports bound by name. Both drivers share one argument list of five
// positions for their packet operations, so the link server treats them
// alike.
#include <string>

#include "platform/export_binder.h"
#include "qor/qortcp.h"
#include "qor/qorudp.h"

namespace qor::linkserver {

class TransportDriver {
 public:
  // `prefix` is "QorUdp" or "QorTcp": the module "<prefix>.dll" and the
  // exports "<prefix>_Init" and so on. Empty error() when all is bound.
  explicit TransportDriver(const std::string& prefix);

  const std::string& error() const { return error_; }
  const std::string& name() const { return prefix_; }

  // QorTcp's exports have the types and short names of QorUdp's: one set of
  // pointers (version, init, tini, wait_packet, send_packet, reply) serves
  // either driver.
  QOR_EXPORT_POINTERS(QORUDP_EXPORTS)

 private:
  std::string prefix_;
  std::string error_;
};

}  // namespace qor::linkserver
