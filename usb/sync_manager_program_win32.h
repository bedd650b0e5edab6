#pragma once
// The synchronisation software's manager program: the process that owns the
// software's hidden "DccMan" window. QorUsb closes it to free a device and
// starts the same program again, as the same user, to hand the device back.
#include <string>

#include "platform/win32/windows_support.h"

namespace qor::usb {

class SyncManagerProgram {
 public:
  // Posts WM_CLOSE to the window of class "DccMan Class" titled "DccMan" and
  // waits up to 5000 ms for its process to end; true only when it ended. The
  // process's image name becomes the program to start again, and its access
  // token is held for that start.
  bool Close();

  // Starts the program (its full path from the machine's App Paths entry of
  // its name, else the name itself) as the user of the held token, or as
  // the current user when there is none or that fails; true when it
  // started. The token is dropped in any case.
  bool Launch();

  // "WCESMgr.exe" until Close found the program.
  const std::wstring& name() const { return name_; }

 private:
  std::wstring name_ = L"WCESMgr.exe";
  platform::win32::ScopedHandle token_;
};

}  // namespace qor::usb
