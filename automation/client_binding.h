#pragma once
// QorLinkAx's hold on QorLink: loaded at the first method that needs it, by
// name and then from QorLinkAx's own folder, with its eight exports bound by
// name. A missing export leaves its slot empty, so that each method can tell
// a missing library (-100) from a missing export (-101). Once a library is
// loaded the binding is done for good; it is never released.
#include <string>

#include "platform/export_binder.h"
#include "qor/qorlink.h"

// The exports QorLinkAx uses (QORLink_Stop is bound but never called).
#define QORLINKAX_CLIENT_EXPORTS(X)        \
  X(QORLink_Check, check)                  \
  X(QORLink_OpenPipe, open_pipe)           \
  X(QORLink_ClosePipe, close_pipe)         \
  X(QORLink_WaitData, wait_data)           \
  X(QORLink_SendData, send_data)           \
  X(QORLink_CheckTerminal, check_terminal) \
  X(QORLink_Start, start)                  \
  X(QORLink_Stop, stop)

namespace qor::automation {

class ClientBinding {
 public:
  // `module_name` is loaded the platform's way ("QorLink.dll"); failing
  // that, the file of that name beside `own_path` (QorLinkAx's own file).
  ClientBinding(std::string module_name, std::string own_path);

  // Loads the library unless it is loaded already. False: no library.
  bool bind();

  QOR_EXPORT_POINTERS(QORLINKAX_CLIENT_EXPORTS)

 private:
  std::string module_name_;
  std::string own_path_;
  platform::ModuleHandle module_ = nullptr;
};

// The binding of the shipped object: "QorLink.dll", then beside this library.
ClientBinding default_client_binding();

}  // namespace qor::automation
