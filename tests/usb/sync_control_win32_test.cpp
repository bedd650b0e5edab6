// The synchronisation control where the software is not installed (as under
// Wine): its COM classes cannot be created, so there are no connection
// events, no device is connected and no change is ever taken.
#include <gtest/gtest.h>

#include "usb/sync_control.h"

TEST(SyncControlWithoutSoftware, GivesTheAbsentResults) {
  auto control = qor::usb::MakeSyncControl();
  control->BeginSyncControl();
  EXPECT_EQ(control->SyncEvent(), nullptr);
  bool no_device = false;
  EXPECT_FALSE(control->TakeSyncChange(&no_device));
  EXPECT_FALSE(control->IsSyncDeviceConnected());
  // A later system than the 2000/XP generation never restarts the sharing
  // service, whatever the port.
  for (std::uint16_t port : {5000, 5001, 5032, 5033}) EXPECT_FALSE(control->ReleaseUdpPort(port)) << port;
  control->EndSyncControl();
  EXPECT_EQ(control->SyncEvent(), nullptr);
}
