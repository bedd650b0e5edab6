// The service grant against a recording double of the service-security
// interface: the order of the steps, the one entry merged in, and that
// every failure ends quietly with everything closed and freed.
#include "usergrant/grant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qor::usergrant {
namespace {

class RecordingSecurity : public ServiceSecurity {
 public:
  // Which step fails ("" for none); "null dacl" reads a service without a
  // DACL.
  std::string failing;
  std::vector<std::string> calls;
  std::u16string service;
  std::vector<ExplicitAccess> entries;
  AclRef mergedInto = nullptr;
  AclRef applied = nullptr;
  std::vector<AclRef> freed;
  int open = 0;

  bool Open(const std::u16string& name) override {
    calls.push_back("open");
    service = name;
    if (failing == "open") return false;
    ++open;
    return true;
  }
  bool ReadDacl(AclRef* dacl) override {
    calls.push_back("read");
    if (failing == "read") return false;
    *dacl = failing == "null dacl" ? nullptr : &existing_;
    return true;
  }
  bool MergeEntry(AclRef dacl, const ExplicitAccess& entry, AclRef* merged) override {
    calls.push_back("merge");
    mergedInto = dacl;
    entries.push_back(entry);
    if (failing == "merge") return false;
    *merged = &merged_;
    return true;
  }
  bool ApplyDacl(AclRef dacl) override {
    calls.push_back("apply");
    applied = dacl;
    return failing != "apply";
  }
  void FreeAcl(AclRef acl) override {
    calls.push_back("free");
    freed.push_back(acl);
  }
  void Close() override {
    calls.push_back("close");
    --open;
  }

  AclRef existingAcl() const { return &existing_; }
  AclRef mergedAcl() const { return &merged_; }

 private:
  int existing_ = 0;
  int merged_ = 0;
};

TEST(GrantTest, MergesOneEntryForAuthenticatedUsersIntoTheExistingDacl) {
  RecordingSecurity security;
  EXPECT_TRUE(GrantServiceRights(security));

  EXPECT_EQ(security.service, u"WcesComm");
  EXPECT_EQ(security.calls, (std::vector<std::string>{"open", "read", "merge", "apply", "free", "close"}));
  ASSERT_EQ(security.entries.size(), 1u);
  EXPECT_EQ(security.entries[0].trustee, u"Authenticated Users");
  EXPECT_EQ(security.entries[0].rights, 0x34u);
  EXPECT_EQ(security.entries[0].mode, 1u);         // GRANT_ACCESS
  EXPECT_EQ(security.entries[0].inheritance, 0u);  // NO_INHERITANCE
  EXPECT_EQ(security.mergedInto, security.existingAcl());
  EXPECT_EQ(security.applied, security.mergedAcl());
  EXPECT_EQ(security.freed, std::vector<AclRef>{security.mergedAcl()});
  EXPECT_EQ(security.open, 0);
}

TEST(GrantTest, EveryFailureLeavesTheServiceAsItWasAndClosesEverything) {
  struct Case {
    const char* failing;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"open", {"open"}},
      {"read", {"open", "read", "close"}},
      // Everyone has every right: a merge would leave only the grant.
      {"null dacl", {"open", "read", "close"}},
      {"merge", {"open", "read", "merge", "close"}},
      {"apply", {"open", "read", "merge", "apply", "free", "close"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.failing);
    RecordingSecurity security;
    security.failing = c.failing;
    EXPECT_FALSE(GrantServiceRights(security));
    EXPECT_EQ(security.calls, c.calls);
    EXPECT_EQ(security.open, 0);
  }
}

}  // namespace
}  // namespace qor::usergrant
