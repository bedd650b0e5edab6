// The native device network adapter: recognised from a fake sysfs tree, and
// its address followed through rtnetlink on a veth interface in a network
// namespace of the test's own.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "platform/wait_set.h"
#include "tests/support/netns.h"
#include "tests/usb/fake_sysfs.h"
#include "usb/device_adapter.h"

using namespace qor;

namespace {

// Points QOR_SYSFS_ROOT at a fake tree for as long as the object lives, overwriting any earlier
// value. Its destructor unsets the variable, so each loop iteration's instance is gone before the
// next one sets it again.
class SysfsRoot {
 public:
  explicit SysfsRoot(const std::string& root) { setenv("QOR_SYSFS_ROOT", root.c_str(), 1); }
  ~SysfsRoot() { unsetenv("QOR_SYSFS_ROOT"); }
};

TEST(NativeDeviceAdapter, RecognisesOnlyAnRndisUsbInterface) {
  struct Case {
    const char* what;
    const char* driver;
    bool found;
  };
  const Case cases[] = {
      {"bound to the RNDIS host driver", "rndis_host", true},
      {"another USB network driver", "cdc_ether", false},
  };
  for (const Case& c : cases) {
    test::FakeSysfs sysfs;
    sysfs.AddUsbDevice("1-1", 0x0bb4, 0x0b05, 0x0100, 1, 2, {c.driver});
    sysfs.AddNetInterface("1-1", 0, "usb0");
    SysfsRoot root(sysfs.root());
    auto adapter = usb::MakeDeviceAdapter();
    // Seeded with a non-empty value, so the "" expected on failure shows that FindDeviceAdapter
    // clears the id.
    std::u16string id = u"stale";
    EXPECT_EQ(adapter->FindDeviceAdapter(&id), c.found) << c.what;
    EXPECT_EQ(id, c.found ? u"usb0" : u"") << c.what;
  }
  // A tree with no USB devices at all must find no adapter.
  test::FakeSysfs empty;
  SysfsRoot root(empty.root());
  std::u16string id;
  EXPECT_FALSE(usb::MakeDeviceAdapter()->FindDeviceAdapter(&id));
}

// Runs `command` in the calling thread's namespace.
bool Shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(NativeDeviceAdapter, FollowsAddressChangesThroughRtnetlink) {
  bool entered = false;
  // The namespace is entered by a thread of its own, which ends with the test.
  std::thread([&] {
    // Entering the namespace happens on this thread only, so the test's main thread keeps its own.
    // The shell commands below run inside the namespace.
    entered = test::EnterOwnNetworkNamespace();
    if (!entered || !Shell("ip link add qorusb0 type veth peer name qorusb1")) {
      // Clearing the flag makes the test skip at the end rather than fail.
      entered = false;
      return;
    }
    auto adapter = usb::MakeDeviceAdapter();
    ASSERT_TRUE(adapter->WatchAddressChanges());
    platform::WaitSet set;
    // With one handle registered, a successful wait below returns its index, 0.
    ASSERT_GE(set.add_handle(adapter->AddressChangeHandle()), 0);

    struct Step {
      const char* command;
      bool has_address;
      const char* address;
      const char* mask;
    };
    // The second step adds an address to the peer only. A change is still signalled, but qorusb0
    // reads as before. The /31 prefix in the third step gives mask 255.255.255.254. The last step
    // leaves qorusb0 without any address.
    const Step steps[] = {
        {"ip addr add 192.168.55.100/24 dev qorusb0", true, "192.168.55.100", "255.255.255.0"},
        {"ip addr add 10.0.0.1/8 dev qorusb1", true, "192.168.55.100", "255.255.255.0"},
        {"ip addr del 192.168.55.100/24 dev qorusb0 && ip addr add 169.254.2.2/31 dev qorusb0", true, "169.254.2.2",
         "255.255.255.254"},
        {"ip addr del 169.254.2.2/31 dev qorusb0", false, "", ""},
    };
    for (const Step& step : steps) {
      SCOPED_TRACE(step.command);
      ASSERT_TRUE(Shell(step.command));
      // Waits up to 8000 ms for the change handle to become ready.
      ASSERT_EQ(set.wait(8000), 0);
      bool changed = false;
      EXPECT_TRUE(adapter->TakeAddressChange(&changed));
      EXPECT_TRUE(changed);
      std::string address, mask;
      EXPECT_EQ(adapter->ReadAdapterAddress(u"qorusb0", &address, &mask), step.has_address);
      if (step.has_address) {
        EXPECT_EQ(address, step.address);
        EXPECT_EQ(mask, step.mask);
      }
    }
    // Everything was taken: nothing is pending.
    bool changed = true;
    // changed starts true so that its reset to false is visible.
    EXPECT_FALSE(adapter->TakeAddressChange(&changed));
    EXPECT_FALSE(changed);
    adapter->StopAddressWatch();
    // After StopAddressWatch the handle must no longer be valid.
    EXPECT_EQ(adapter->AddressChangeHandle(), platform::invalid_wait_handle);
  }).join();
  // Decided after join, because GTEST_SKIP has to run on the test's own thread.
  if (!entered) GTEST_SKIP() << "needs root and iproute2 to make a network namespace with a veth pair";
}

}  // namespace
