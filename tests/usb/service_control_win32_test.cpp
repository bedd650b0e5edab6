// Service start and stop against a real service created in the Wine prefix
// for the test (tests/usb/programs/test_service_win32.cpp) and deleted again.
#include <gtest/gtest.h>

#include <string>

#include "platform/win32/windows_support.h"
#include "tests/support/test_support.h"
#include "usb/service_control.h"

using qor::usb::ServiceIsRunning;
using qor::usb::ServicePollIntervalMs;
using qor::usb::ServiceStart;
using qor::usb::ServiceStop;

namespace {

// A demand-start service of its own process, deleted (and stopped) at the
// end whatever the test did.
class TestService {
 public:
  explicit TestService(const std::string& name) : name_(name.begin(), name.end()) {
    manager_ = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    if (!manager_) return;
    std::string program = qor::test::helper_program("test_service");
    std::wstring path = L"\"" + std::wstring(program.begin(), program.end()) + L"\"";
    service_ =
        CreateServiceW(manager_, Name(), Name(), SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START,
                       SERVICE_ERROR_IGNORE, path.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
    created_error_ = service_ ? 0 : GetLastError();
  }
  ~TestService() {
    if (service_) {
      SERVICE_STATUS status{};
      ControlService(service_, SERVICE_CONTROL_STOP, &status);
      DeleteService(service_);
      CloseServiceHandle(service_);
    }
    if (manager_) CloseServiceHandle(manager_);
  }

  DWORD created_error() const { return service_ ? 0 : (manager_ ? created_error_ : GetLastError()); }
  const wchar_t* Name() const { return name_.c_str(); }
  std::u16string Name16() const { return std::u16string(name_.begin(), name_.end()); }

 private:
  std::wstring name_;
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
  DWORD created_error_ = 0;
};

TEST(ServiceControl, StartsAndStopsOnlyWhatItChanged) {
  TestService service(qor::test::unique_name("QorUsbTestService"));
  ASSERT_EQ(service.created_error(), 0u) << "the service could not be created";
  const std::u16string name = service.Name16();

  EXPECT_FALSE(ServiceIsRunning(name));
  // Stopped already: false, but it tells that it was not running.
  bool was_running = true;
  EXPECT_FALSE(ServiceStop(name, &was_running));
  EXPECT_FALSE(was_running);

  EXPECT_TRUE(ServiceStart(name));
  EXPECT_TRUE(ServiceIsRunning(name));
  // Running already: this call started nothing.
  EXPECT_FALSE(ServiceStart(name));

  was_running = false;
  EXPECT_TRUE(ServiceStop(name, &was_running));
  EXPECT_TRUE(was_running);
  EXPECT_FALSE(ServiceIsRunning(name));
  // Without the flag too.
  EXPECT_TRUE(ServiceStart(name));
  EXPECT_TRUE(ServiceStop(name));
}

TEST(ServiceControl, UnknownServiceFailsQuietly) {
  const std::u16string name = u"QorUsbNoSuchService";
  bool was_running = true;
  EXPECT_FALSE(ServiceIsRunning(name));
  EXPECT_FALSE(ServiceStart(name));
  EXPECT_FALSE(ServiceStop(name, &was_running));
  // Not read, so not reported.
  EXPECT_TRUE(was_running);
}

TEST(ServiceControl, PollIntervalIsATenthOfTheWaitHintWithinBounds) {
  const struct {
    std::uint32_t hint, interval;
  } cases[] = {{0, 1000}, {9999, 1000}, {10000, 1000}, {25000, 2500}, {100000, 10000}, {0xFFFFFFFF, 10000}};
  for (const auto& c : cases) EXPECT_EQ(ServicePollIntervalMs(c.hint), c.interval) << c.hint;
}

}  // namespace
