// The desktop synchronisation control where the software is absent: no
// connection events and nothing to release. The platforms' own controls
// take its place as they are built.
#include "usb/sync_control.h"

namespace qor::usb {

namespace {

class AbsentSyncControl : public SyncControl {
 public:
  void BeginSyncControl() override {}
  void EndSyncControl() override {}
  platform::Event* SyncEvent() override { return nullptr; }
  bool TakeSyncChange(bool*) override { return false; }
  bool ReleaseUdpPort(std::uint16_t) override { return false; }
};

}  // namespace

std::unique_ptr<SyncControl> MakeSyncControl() { return std::make_unique<AbsentSyncControl>(); }

}  // namespace qor::usb
