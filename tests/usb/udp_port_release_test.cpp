// When QorUsb restarts the connection sharing service to free its terminal
// port, against a recording double of the system: the conditions are asked
// in their order, and the first that fails ends the attempt before any
// service is touched further.
#include "usb/udp_port_release.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qor::usb::PortReleaseSteps;
using qor::usb::ReleaseUdpPortBy;

namespace {

// Answers each step from one field and appends a line naming the step to `calls`, in the order
// ReleaseUdpPortBy calls it. By default every condition holds, so each case flips only the field
// it is about.
struct FakeSystem {
  bool major5 = true;
  bool sharing_running = true;
  bool gateway_running = true;
  bool port_listed = false;
  bool stop_works = true;
  bool start_works = true;
  std::vector<std::string> calls;

  // Each lambda captures `this`, so the FakeSystem must outlive the returned steps. In the loop,
  // `system` lives through the whole ReleaseUdpPortBy call.
  PortReleaseSteps Steps() {
    PortReleaseSteps steps;
    steps.is_windows_major5 = [this] {
      calls.push_back("version");
      return major5;
    };
    steps.service_is_running = [this](const std::u16string& name) {
      calls.push_back("running " + Ascii(name));
      // Only SharedAccess and ALG are known. Any other name counts as not running. For example,
      // "ALG" with gateway_running true gives true, while "Other" gives false.
      return name == u"SharedAccess" ? sharing_running : name == u"ALG" && gateway_running;
    };
    steps.udp_port_listed = [this](std::uint16_t port) {
      calls.push_back("listed " + std::to_string(port));
      return port_listed;
    };
    steps.service_stop = [this](const std::u16string& name) {
      calls.push_back("stop " + Ascii(name));
      return stop_works;
    };
    steps.service_start = [this](const std::u16string& name) {
      calls.push_back("start " + Ascii(name));
      return start_works;
    };
    return steps;
  }

  // Narrows each UTF-16 unit to one char. This is exact for the ASCII service names used here.
  static std::string Ascii(const std::u16string& text) { return std::string(text.begin(), text.end()); }
};

struct Case {
  const char* what;
  std::uint16_t port;
  // Changes a default system before the call. A no-op leaves every condition holding.
  void (*arrange)(FakeSystem&);
  bool released;
  std::vector<std::string> calls;
};

TEST(UdpPortRelease, AsksInOrderAndStopsAtTheFirstFailure) {
  // The full order when all conditions hold. ALG is only asked about, and only SharedAccess is
  // stopped and then started.
  const std::vector<std::string> all = {"version",     "running SharedAccess", "running ALG",
                                        "listed 5001", "stop SharedAccess",    "start SharedAccess"};
  // The range cases accept 5001 and 5032 and refuse 5000 and 5033. Each refusal ends after the
  // version question alone, so the port range is checked before any service is asked. "start
  // fails" makes every call and still reports failure.
  const Case cases[] = {
      {"everything holds", 5001, [](FakeSystem&) {}, true, all},
      {"last port of the range",
       5032,
       [](FakeSystem&) {},
       true,
       {"version", "running SharedAccess", "running ALG", "listed 5032", "stop SharedAccess", "start SharedAccess"}},
      {"a later system", 5001, [](FakeSystem& s) { s.major5 = false; }, false, {"version"}},
      {"below the range", 5000, [](FakeSystem&) {}, false, {"version"}},
      {"above the range", 5033, [](FakeSystem&) {}, false, {"version"}},
      {"sharing not running",
       5001,
       [](FakeSystem& s) { s.sharing_running = false; },
       false,
       {"version", "running SharedAccess"}},
      {"gateway not running",
       5001,
       [](FakeSystem& s) { s.gateway_running = false; },
       false,
       {"version", "running SharedAccess", "running ALG"}},
      {"port held by a listed socket",
       5001,
       [](FakeSystem& s) { s.port_listed = true; },
       false,
       {"version", "running SharedAccess", "running ALG", "listed 5001"}},
      {"stop fails",
       5001,
       [](FakeSystem& s) { s.stop_works = false; },
       false,
       {"version", "running SharedAccess", "running ALG", "listed 5001", "stop SharedAccess"}},
      {"start fails", 5001, [](FakeSystem& s) { s.start_works = false; }, false, all},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSystem system;
    c.arrange(system);
    // The recorded calls must match exactly. Any step taken after a failing condition would make
    // `calls` longer than expected.
    EXPECT_EQ(ReleaseUdpPortBy(system.Steps(), c.port), c.released);
    EXPECT_EQ(system.calls, c.calls);
  }
}

}  // namespace
