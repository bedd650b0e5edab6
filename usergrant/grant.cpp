#include "usergrant/grant.h"

#include "usb/drivers/installer.h"

namespace qor::usergrant {

bool GrantServiceRights(ServiceSecurity& security) {
  if (!security.Open(kServiceName)) return false;
  bool applied = false;
  AclRef dacl = nullptr;
  // A null DACL lets everyone do everything; merging into it would give a
  // list with our one entry only and take every other right away. The
  // service already allows what the grant would add.
  if (security.ReadDacl(&dacl) && dacl) {
    AclRef merged = nullptr;
    ExplicitAccess entry{kTrustee, kGrantedRights, kGrantAccess, kNoInheritance};
    if (security.MergeEntry(dacl, entry, &merged)) {
      applied = security.ApplyDacl(merged);
      security.FreeAcl(merged);
    }
  }
  security.Close();
  return applied;
}

void Run(ServiceSecurity& security, usb::DriverSystem& drivers, const std::u16string& folder) {
  GrantServiceRights(security);
  usb::InstallDrivers(folder, drivers);
  usb::FreeDriverLists();
}

}  // namespace qor::usergrant
