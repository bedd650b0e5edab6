// The form control on the dispatch surface, as a native host drives it:
// members found by name, called by DISPID, a whole conversation against the
// loopback server, and a malformed page raised as the call's error.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/automation/dispatch_support.h"
#include "tests/webpost/form_server.h"
#include "webpost/connect_control_dispatch.h"
#include "webpost/page_charset.h"

namespace qor::webpost {
namespace {

using test::CallResult;
using test::FormServer;
using test::HttpReply;
using test::HttpRequest;
using test::method;
using test::take_text;
using test::text_arg;

// Turns the control's UTF-16 text into UTF-8 so the expectations can be plain narrow literals.
std::string n(const std::u16string& text) { return wide_to_utf8(text); }

// One form with two inputs; the control reports three fields for it, since the form itself comes
// first as the field "FORM" whose value is its action.
const char form_page[] =
    "<html><body><form name=\"order\" action=\"post.asp\">\r\n"
    "<input type=\"hidden\" name=\"id\" value=\"A-17\">\r\n"
    "<input type=\"text\" name=\"qty\" value=\"3\">\r\n"
    "</form></body></html>\r\n";

// Serves the form on GET, the next form on a POST to its action, and a malformed page at
// /app/broken for any method; every other request gets a 404.
HttpReply order_site(const HttpRequest& request) {
  HttpReply reply;
  if (request.method == "GET" && request.path() == "/app/form") {
    reply.body = form_page;
  } else if (request.method == "POST" && request.path() == "/app/post.asp") {
    reply.body = "<form name=\"next\" action=\"next.asp\"><input name=\"result\" value=\"accepted\">";
  } else if (request.path() == "/app/broken") {
    // The value of "b" opens a quote that never closes, which makes the scan fail after the input
    // "a".
    reply.body = "<input name=\"a\" value=\"1\"><input name=\"b\" value=\"2>";
  } else {
    reply.status = 404;
    reply.reason = "Not Found";
  }
  return reply;
}

// Property helpers over test::call; put keeps only the call's status.
CallResult get(dispatch::DispatchObject& o, const std::u16string& name) {
  return test::call(o, name, QOR_DISPATCH_PROPERTYGET);
}
int32_t put(dispatch::DispatchObject& o, const std::u16string& name, const std::u16string& value) {
  return test::call(o, name, QOR_DISPATCH_PROPERTYPUT, {text_arg(value)}).status;
}
// Checks that the call succeeded and returned wide text before converting it.
std::string text_of(CallResult r) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.value.type, QOR_VT_WSTR);
  return n(take_text(r.value));
}
// A member without a result of its own: success and an empty value.
void expect_empty(const CallResult& r) {
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.value.type, QOR_VT_EMPTY);
}

TEST(ConnectControlDispatch, MembersInTheInterfaceOrderWithTheirDispids) {
  ConnectControlDispatch control;
  struct Entry {
    const char* name;
    uint32_t dispid;
    int32_t kind;
  };
  // Methods take consecutive DISPIDs from 0x60030009; the properties count down from HttpAddress
  // at 0x68030006 to ErrMessage at 0x68030000.
  const Entry expected[] = {
      {"Connect", 0x60030009, QOR_MEMBER_METHOD},        {"Terminate", 0x6003000A, QOR_MEMBER_METHOD},
      {"GetFieldName", 0x6003000B, QOR_MEMBER_METHOD},   {"GetValue", 0x6003000C, QOR_MEMBER_METHOD},
      {"GetTag", 0x6003000D, QOR_MEMBER_METHOD},         {"UpdateValue", 0x6003000E, QOR_MEMBER_METHOD},
      {"PostAnswer", 0x6003000F, QOR_MEMBER_METHOD},     {"GetDataLine", 0x60030010, QOR_MEMBER_METHOD},
      {"ClearText", 0x60030011, QOR_MEMBER_METHOD},      {"ClearError", 0x60030012, QOR_MEMBER_METHOD},
      {"HttpAddress", 0x68030006, QOR_MEMBER_PROPERTYPUT}, {"Proxy", 0x68030005, QOR_MEMBER_PROPERTYPUT},
      {"URL", 0x68030004, QOR_MEMBER_PROPERTYPUT},       {"NbrField", 0x68030003, QOR_MEMBER_PROPERTYGET},
      {"HTMLPage", 0x68030002, QOR_MEMBER_PROPERTYGET},  {"InProcess", 0x68030001, QOR_MEMBER_PROPERTYGET},
      {"ErrMessage", 0x68030000, QOR_MEMBER_PROPERTYGET},
  };
  // Compared by position, so the order of the members matters as much as their DISPIDs.
  const auto& members = control.members().members();
  ASSERT_EQ(members.size(), std::size(expected));
  for (std::size_t i = 0; i < members.size(); ++i) {
    EXPECT_STREQ(members[i].name, expected[i].name);
    EXPECT_EQ(static_cast<uint32_t>(members[i].dispid), expected[i].dispid) << expected[i].name;
    EXPECT_EQ(static_cast<int32_t>(members[i].kind), expected[i].kind) << expected[i].name;
  }
  // The write-only and read-only properties refuse the other direction.
  EXPECT_EQ(get(control, u"URL").status, QOR_DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(put(control, u"NbrField", u"3"), QOR_DISP_E_MEMBERNOTFOUND);
}

TEST(ConnectControlDispatch, AWholeConversationThroughTheSurface) {
  FormServer server(order_site);
  ConnectControlDispatch control;
  // Connect before both addresses are given fetches nothing.
  ASSERT_EQ(put(control, u"URL", utf8_to_wide(server.base_url() + "/app/form")), 0);
  expect_empty(method(control, u"Connect"));
  EXPECT_EQ(server.requests().size(), 0u);
  // Lower case on purpose: member names are found regardless of case.
  ASSERT_EQ(put(control, u"httpaddress", utf8_to_wide(server.base_url() + "/app/")), 0);
  expect_empty(method(control, u"Connect"));

  // Connect returns only after the page is read, so the three fields are there and InProcess is
  // already false.
  CallResult count = get(control, u"NbrField");
  EXPECT_EQ(count.value.type, QOR_VT_I4);
  EXPECT_EQ(count.value.number, 3);
  CallResult busy = get(control, u"InProcess");
  EXPECT_EQ(busy.value.type, QOR_VT_BOOL);
  EXPECT_EQ(busy.value.number, 0);
  EXPECT_EQ(text_of(get(control, u"ErrMessage")), "");
  EXPECT_EQ(text_of(method(control, u"GetFieldName", {test::number_arg(1)})), "FORM");
  // An index past the last field gives empty text, not an error.
  EXPECT_EQ(text_of(method(control, u"GetFieldName", {test::number_arg(9)})), "");
  EXPECT_EQ(text_of(method(control, u"GetValue", {text_arg(u"FORM")})), "post.asp");
  // "QTY" finds "qty": field names also match regardless of case.
  EXPECT_EQ(text_of(method(control, u"GetValue", {text_arg(u"QTY")})), "3");
  EXPECT_EQ(text_of(method(control, u"GetTag", {text_arg(u"id")})), "<input type=\"hidden\" name=\"id\" value=\"A-17\">");

  // The post goes to the form's action resolved against HttpAddress, "post.asp" under "/app/", and
  // carries the updated value, as the request checks below show.
  expect_empty(method(control, u"UpdateValue", {text_arg(u"qty"), text_arg(u"12")}));
  expect_empty(method(control, u"PostAnswer"));
  EXPECT_EQ(text_of(method(control, u"GetValue", {text_arg(u"result")})), "accepted");
  // The page kept is not the body as served: its action reads ACTION=next.asp, in upper case and
  // without quotes.
  EXPECT_EQ(text_of(get(control, u"HTMLPage")),
            "<form name=\"next\" ACTION=next.asp><input name=\"result\" value=\"accepted\">");
  std::vector<HttpRequest> requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].path(), "/app/post.asp");
  EXPECT_EQ(requests[1].body, "id=A-17&qty=12");

  // On a control without an error, each of these returns success and an empty value, GetDataLine
  // included.
  expect_empty(method(control, u"Terminate"));
  expect_empty(method(control, u"ClearText"));
  expect_empty(method(control, u"ClearError"));
  expect_empty(method(control, u"GetDataLine"));
}

TEST(ConnectControlDispatch, AMalformedPageIsTheErrorOfGetDataLine) {
  FormServer server(order_site);
  ConnectControlDispatch control;
  ASSERT_EQ(put(control, u"HttpAddress", utf8_to_wide(server.base_url() + "/app/")), 0);
  ASSERT_EQ(put(control, u"URL", utf8_to_wide(server.base_url() + "/app/broken")), 0);
  expect_empty(method(control, u"Connect"));
  // ErrMessage puts the error's number in parentheses before the description; the same 5 ends the
  // status 0x800A0005 below.
  const std::string error = "(5) Malformed page: a quoted attribute value has no closing quote";
  EXPECT_EQ(text_of(get(control, u"ErrMessage")), error);
  EXPECT_EQ(n(control.control().status_line()), error);

  // Asked again, the scan's error is the call's: status and description.
  CallResult again = method(control, u"GetDataLine");
  EXPECT_EQ(static_cast<uint32_t>(again.status), 0x800A0005u);
  ASSERT_TRUE(control.error_description());
  EXPECT_EQ(n(*control.error_description()), "Malformed page: a quoted attribute value has no closing quote");
  // The fields before the fault stay; the next call clears the description.
  EXPECT_EQ(get(control, u"NbrField").value.number, 2);
  EXPECT_FALSE(control.error_description());

  // ClearText empties the status line only, ClearError the error text only.
  expect_empty(method(control, u"ClearText"));
  EXPECT_EQ(n(control.control().status_line()), "");
  EXPECT_EQ(text_of(get(control, u"ErrMessage")), error);
  // Connecting the inner control again fetches the broken page once more, so the status line holds
  // the error again before ClearError runs.
  control.control().connect();
  expect_empty(method(control, u"ClearError"));
  EXPECT_EQ(text_of(get(control, u"ErrMessage")), "");
  EXPECT_EQ(n(control.control().status_line()), error);
}

}  // namespace
}  // namespace qor::webpost
