#pragma once
// The service-security interface of UserGrant: the calls that read and
// change a service's access control list, one operation per step, so that
// the grant runs against a recording double in tests.
#include <cstdint>
#include <string>

namespace qor::usergrant {

// An access control list held by the implementation; only passed back to it.
using AclRef = const void*;

// Access modes and inheritance of an explicit access entry, with the
// values of the Windows security interfaces.
constexpr std::uint32_t kGrantAccess = 1;  // GRANT_ACCESS
constexpr std::uint32_t kNoInheritance = 0;

struct ExplicitAccess {
  std::u16string trustee;  // an account name
  std::uint32_t rights = 0;
  std::uint32_t mode = 0;
  std::uint32_t inheritance = 0;
};

class ServiceSecurity {
 public:
  virtual ~ServiceSecurity() = default;

  // Opens the service control manager ("ServicesActive" of this machine)
  // and `service` for reading and changing its access control list. False
  // when either cannot be opened (nothing is left open then).
  virtual bool Open(const std::u16string& service) = 0;
  // Reads the service's security descriptor, its DACL part only, and gives
  // its DACL (valid until Close; null when the service has none).
  virtual bool ReadDacl(AclRef* dacl) = 0;
  // A new list with the entries of `dacl` and `entry` merged in; the caller
  // frees it with FreeAcl.
  virtual bool MergeEntry(AclRef dacl, const ExplicitAccess& entry, AclRef* merged) = 0;
  // Applies `dacl` to the service through a new security descriptor with
  // the DACL part only (present, not defaulted).
  virtual bool ApplyDacl(AclRef dacl) = 0;
  virtual void FreeAcl(AclRef acl) = 0;
  // Closes the service and the service control manager.
  virtual void Close() = 0;
};

// The platform's implementation (service_security_win32.cpp / _posix.cpp).
ServiceSecurity& PlatformServiceSecurity();

}  // namespace qor::usergrant
