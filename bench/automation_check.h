#pragma once
// Check made through QorLinkAx the way a host of this platform makes it:
// natively through the dispatch surface of libqorlinkax.so, on Windows
// through the COM object's IDispatch, created by QorLinkAx.dll's class
// factory (automation_check_win32.cpp / automation_check_posix.cpp).
#include <cstdint>
#include <string>

namespace qor::bench {

class AutomationCheck {
 public:
  AutomationCheck();
  // Creates the object and sets its Instance. False: QorLinkAx is missing.
  bool open(const std::string& instance);
  // Check by its fixed DISPID; by name, the DISPID asked for first.
  std::int32_t by_dispid();
  std::int32_t by_name();
  ~AutomationCheck();
  AutomationCheck(const AutomationCheck&) = delete;
  AutomationCheck& operator=(const AutomationCheck&) = delete;

 private:
  static constexpr std::int32_t kInstance = 2, kCheck = 4;
  struct Object;
  Object* object_;
};

}  // namespace qor::bench
