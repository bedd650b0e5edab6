// The dispatch surface's own rules, on the QorLink object's table: names
// without regard to case, and every malformed call refused with a clear
// status before the object runs.
#include <gtest/gtest.h>

#include <string>

#include "automation/file_version.h"
#include "automation/qorlink_dispatch.h"
#include "automation/qorlink_members.h"
#include "platform/module.h"
#include "tests/automation/dispatch_support.h"
#include "tests/support/test_support.h"

using qor::automation::ClientBinding;
using qor::automation::QorLinkDispatch;
using namespace qor::test;

TEST(DispatchSurface, NamesAreFoundWithoutRegardToCase) {
  const auto& table = qor::automation::qorlink_members();
  EXPECT_EQ(table.dispid_of(u"WaitData"), 7);
  EXPECT_EQ(table.dispid_of(u"waitdata"), 7);
  EXPECT_EQ(table.dispid_of(u"SERVERNAME"), 1);
  EXPECT_EQ(table.dispid_of(u"Version"), 15);
  EXPECT_FALSE(table.dispid_of(u"WaitDat"));
  EXPECT_FALSE(table.dispid_of(u"WaitDataX"));
  EXPECT_FALSE(table.dispid_of(u""));
  // The interface's order: every DISPID from 1 to 15, gets before puts.
  std::vector<int32_t> order;
  for (const auto& m : table.members()) order.push_back(m.dispid);
  EXPECT_EQ(order, (std::vector<int32_t>{1, 1, 2, 2, 3, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
}

// Nothing reaches QorLink (here: none is there, which would give -100) when
// the call itself is wrong.
TEST(DispatchSurface, MalformedCallsAreRefusedBeforeTheObjectRuns) {
  QorLinkDispatch object(ClientBinding("no_such_qorlink.dll", ""), nullptr, [] { return u"v"; });
  const std::u16string t = u"T";
  int32_t n = 0;
  QorWChar* s = nullptr;
  struct Case {
    const char* what;
    int32_t dispid, flags;
    std::vector<QorVariant> args;
    int32_t status, bad_argument;
  };
  const Case cases[] = {
      {"unknown DISPID", 99, QOR_DISPATCH_METHOD, {}, QOR_DISP_E_MEMBERNOTFOUND, -1},
      {"put of a read-only property", 15, QOR_DISPATCH_PROPERTYPUT, {text_arg(t)}, QOR_DISP_E_MEMBERNOTFOUND, -1},
      {"too many arguments", 4, QOR_DISPATCH_METHOD, {number_arg(1)}, QOR_DISP_E_BADPARAMCOUNT, -1},
      {"missing argument", 5, QOR_DISPATCH_METHOD, {}, QOR_DISP_E_PARAMNOTOPTIONAL, 0},
      {"missing last argument", 8, QOR_DISPATCH_METHOD, {number_arg(1), number_arg(1), text_arg(t)},
       QOR_DISP_E_PARAMNOTOPTIONAL, 3},
      {"required argument left out", 8, QOR_DISPATCH_METHOD,
       {number_arg(1), QorVariant{QOR_VT_ERROR, 0, nullptr, nullptr, nullptr}, text_arg(t), text_arg(t)},
       QOR_DISP_E_PARAMNOTOPTIONAL, 1},
      {"text for a number", 9, QOR_DISPATCH_METHOD, {text_arg(t)}, QOR_DISP_E_TYPEMISMATCH, 0},
      {"number for a text", 5, QOR_DISPATCH_METHOD, {number_arg(3)}, QOR_DISP_E_TYPEMISMATCH, 0},
      {"by-value where an out is declared", 7, QOR_DISPATCH_METHOD,
       {text_arg(t), number_arg(0), number_arg(0), text_out(&s), text_out(&s)}, QOR_DISP_E_TYPEMISMATCH, 1},
      {"number out where a text out is declared", 7, QOR_DISPATCH_METHOD,
       {text_arg(t), number_out(&n), number_arg(0), number_out(&n), text_out(&s)}, QOR_DISP_E_TYPEMISMATCH, 3},
      {"an unknown type", 9, QOR_DISPATCH_METHOD, {QorVariant{77, 0, nullptr, nullptr, nullptr}},
       QOR_DISP_E_TYPEMISMATCH, 0},
      {"put without a value", 3, QOR_DISPATCH_PROPERTYPUT, {}, QOR_DISP_E_PARAMNOTOPTIONAL, 0},
      {"put of a text into Id", 3, QOR_DISPATCH_PROPERTYPUT, {text_arg(t)}, QOR_DISP_E_TYPEMISMATCH, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<QorVariant> args = c.args;
    QorVariant result{};
    int32_t bad = 7;
    EXPECT_EQ(object.invoke(c.dispid, c.flags, args.data(), static_cast<int32_t>(args.size()), &result, &bad),
              c.status);
    EXPECT_EQ(bad, c.bad_argument);
    EXPECT_EQ(result.type, QOR_VT_EMPTY);
  }
  // Arguments promised but not given, and a negative count.
  QorVariant result{};
  EXPECT_EQ(object.invoke(5, QOR_DISPATCH_METHOD, nullptr, 1, &result, nullptr), QOR_DISP_E_BADPARAMCOUNT);
  EXPECT_EQ(object.invoke(4, QOR_DISPATCH_METHOD, nullptr, -1, &result, nullptr), QOR_DISP_E_BADPARAMCOUNT);
  // The optional mode of Start may be left out either way; a property may
  // be read with the method flag too (as VBScript asks).
  EXPECT_EQ(method(object, u"Start").rc(), -100);
  EXPECT_EQ(method(object, u"Start", {QorVariant{QOR_VT_ERROR, 0, nullptr, nullptr, nullptr}}).rc(), -100);
  EXPECT_EQ(call(object, u"Id", QOR_DISPATCH_METHOD | QOR_DISPATCH_PROPERTYGET).value.number, 99);
  EXPECT_EQ(object.invoke(4, QOR_DISPATCH_METHOD, nullptr, 0, nullptr, nullptr), 0);  // no place for rc
}

TEST(DispatchSurface, VersionRecordIsReadFromTheFile) {
  // A file without a record: the object's Version falls back to "?.??".
  EXPECT_FALSE(qor::automation::file_version_value(qor::platform::executable_path(), qor::automation::kFileVersionKey));
  EXPECT_FALSE(qor::automation::file_version_value(bin_dir() + "/no such file", qor::automation::kFileVersionKey));
  QorLinkDispatch object(ClientBinding("no_such_qorlink.dll", ""));
  CallResult r = call(object, u"Version", QOR_DISPATCH_PROPERTYGET);
  EXPECT_EQ(take_text(r.value), u"?.??");  // the test program has no record
}
