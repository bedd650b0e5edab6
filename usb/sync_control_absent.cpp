// The desktop synchronisation control of the native build: the software is
// a Windows program and does not exist here, so the control has the results
// of absent software (the defaults of SyncControl): no settings to change,
// no connection events, nothing to stop, start or release.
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
