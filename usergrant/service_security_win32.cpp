// Service security on Windows: the service control manager and the access
// control list calls of advapi32.
#include "platform/win32/windows_support.h"
// After windows.h.
#include <aclapi.h>

#include <vector>

#include "usergrant/service_security.h"

namespace qor::usergrant {

namespace {

// One static instance serves the program. Open must come before ReadDacl, MergeEntry and
// ApplyDacl, and the DACL that ReadDacl gives points into descriptor_, so it stays valid only
// until the next ReadDacl or Close.
class AdvapiServiceSecurity : public ServiceSecurity {
 public:
  bool Open(const std::u16string& service) override {
    // Connecting to the manager is enough to open a service; the service itself is opened with
    // READ_CONTROL to read its DACL and WRITE_DAC to replace it.
    manager_ = OpenSCManagerW(nullptr, SERVICES_ACTIVE_DATABASEW, SC_MANAGER_CONNECT);
    if (!manager_) return false;
    service_ = OpenServiceW(manager_, reinterpret_cast<const wchar_t*>(service.c_str()), READ_CONTROL | WRITE_DAC);
    if (!service_) {
      // Releases the manager handle, so a failed Open leaves nothing open.
      Close();
      return false;
    }
    return true;
  }

  bool ReadDacl(AclRef* dacl) override {
    DWORD needed = 0;
    // This first call, with no buffer, only learns the size: it fails with
    // ERROR_INSUFFICIENT_BUFFER and fills `needed`. Any other outcome means there is no descriptor
    // to read.
    QueryServiceObjectSecurity(service_, DACL_SECURITY_INFORMATION, nullptr, 0, &needed);
    if (needed == 0 || GetLastError() != ERROR_INSUFFICIENT_BUFFER) return false;
    descriptor_.assign(needed, 0);
    if (!QueryServiceObjectSecurity(service_, DACL_SECURITY_INFORMATION, descriptor_.data(), needed, &needed))
      return false;
    BOOL present = FALSE, defaulted = FALSE;
    PACL list = nullptr;
    if (!GetSecurityDescriptorDacl(descriptor_.data(), &present, &list, &defaulted)) return false;
    *dacl = present ? list : nullptr;
    return true;
  }

  bool MergeEntry(AclRef dacl, const ExplicitAccess& entry, AclRef* merged) override {
    // A copy, because BuildExplicitAccessWithNameW takes a non-const name pointer.
    std::u16string trustee = entry.trustee;
    EXPLICIT_ACCESSW access = {};
    BuildExplicitAccessWithNameW(&access, reinterpret_cast<LPWSTR>(&trustee[0]), entry.rights,
                                 static_cast<ACCESS_MODE>(entry.mode), entry.inheritance);
    PACL result = nullptr;
    // The merged list is allocated by the call; FreeAcl releases it with LocalFree.
    if (SetEntriesInAclW(1, &access, static_cast<PACL>(const_cast<void*>(dacl)), &result) != ERROR_SUCCESS)
      return false;
    *merged = result;
    return true;
  }

  bool ApplyDacl(AclRef dacl) override {
    // A fresh descriptor with only the DACL set; DACL_SECURITY_INFORMATION makes the service
    // replace that part alone.
    SECURITY_DESCRIPTOR descriptor;
    if (!InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)) return false;
    if (!SetSecurityDescriptorDacl(&descriptor, TRUE, static_cast<PACL>(const_cast<void*>(dacl)), FALSE))
      return false;
    return SetServiceObjectSecurity(service_, DACL_SECURITY_INFORMATION, &descriptor) != 0;
  }

  void FreeAcl(AclRef acl) override { LocalFree(const_cast<void*>(acl)); }

  void Close() override {
    if (service_) CloseServiceHandle(service_);
    if (manager_) CloseServiceHandle(manager_);
    // Nulled so that a second Close, or one after a failed Open, closes nothing twice.
    service_ = manager_ = nullptr;
    descriptor_.clear();
  }

 private:
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
  std::vector<BYTE> descriptor_;  // holds the DACL that ReadDacl gave
};

}  // namespace

ServiceSecurity& PlatformServiceSecurity() {
  static AdvapiServiceSecurity security;
  return security;
}

}  // namespace qor::usergrant
