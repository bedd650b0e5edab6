// There is no desktop synchronisation service on the native build, so the
// grant finds no service to act on and UserGrant goes on with the drivers.
#include "usergrant/service_security.h"

namespace qor::usergrant {

namespace {

class NoServices : public ServiceSecurity {
 public:
  bool Open(const std::u16string&) override { return false; }
  bool ReadDacl(AclRef*) override { return false; }
  bool MergeEntry(AclRef, const ExplicitAccess&, AclRef*) override { return false; }
  bool ApplyDacl(AclRef) override { return false; }
  void FreeAcl(AclRef) override {}
  void Close() override {}
};

}  // namespace

ServiceSecurity& PlatformServiceSecurity() {
  static NoServices security;
  return security;
}

}  // namespace qor::usergrant
