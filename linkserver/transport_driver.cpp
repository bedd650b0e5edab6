/*
 * Loads the named driver's module and binds its exports; any prefix other than the two drivers
 * sets an error and binds nothing.
 */
#include "linkserver/transport_driver.h"

namespace qor::linkserver {

TransportDriver::TransportDriver(const std::string& prefix) : prefix_(prefix) {
  if (prefix != "QorUdp" && prefix != "QorTcp") {
    error_ = prefix + " is not a transport driver";
    return;
  }
  platform::ExportBinder binder(prefix + ".dll");
  if (prefix == "QorUdp")
    QOR_BIND_EXPORT_LIST(binder, QORUDP_EXPORTS);
  else
    QOR_BIND_EXPORT_LIST(binder, QORTCP_EXPORTS);
  error_ = binder.result().message();
}

}  // namespace qor::linkserver
