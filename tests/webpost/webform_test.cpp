// webform, run as a person runs it, against the loopback form server.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/test_support.h"
#include "tests/webpost/form_server.h"

namespace qor::test {
namespace {

// The order form lists "id" before "qty", and the post body keeps that page order. The broken page
// has a value without a closing quote; any unknown path gets a 404.
HttpReply site(const HttpRequest& request) {
  HttpReply reply;
  if (request.path() == "/app/form") {
    reply.body =
        "<form name=\"order\" action=\"post.asp\" method=\"post\"><input name=\"id\" value=\"A-17\">"
        "<input name=\"qty\" value=\"3\"></form>";
  } else if (request.path() == "/app/post.asp") {
    reply.body = "<input name=\"result\" value=\"accepted\">";
  } else if (request.path() == "/app/broken") {
    reply.body = "<input name=\"a\" value=\"1\"><input name=\"b\" value=\"2>";
  } else {
    reply.status = 404;
    reply.reason = "Not Found";
  }
  return reply;
}

TEST(WebForm, FillsAFormAndShowsTheReply) {
  FormServer server(site);
  std::string output;
  // "3 fields" counts the FORM field for the named form's action plus the two inputs.
  int code = run_captured("webform", "--url " + server.base_url() + "/app/form --set qty=7", &output);
  EXPECT_EQ(code, 0) << output;
  EXPECT_NE(output.find("form: 3 fields"), std::string::npos) << output;
  EXPECT_NE(output.find("  qty = 3"), std::string::npos) << output;
  EXPECT_NE(output.find("reply: 1 field"), std::string::npos) << output;
  EXPECT_NE(output.find("  result = accepted"), std::string::npos) << output;
  // The first request is the GET of the form and the second its POST. qty takes the --set value 7,
  // and id keeps the page's value.
  ASSERT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(server.requests()[1].body, "id=A-17&qty=7");
}

TEST(WebForm, SaysWhatWentWrongWithItsExitCode) {
  FormServer server(site);
  const std::string base = server.base_url();
  struct Case {
    std::string arguments;
    int code;
    const char* says;
  };
  // The cases fix the exit codes. Help gives 0 and argument errors give 2. Failures to connect or
  // HTTP errors give 1. A malformed page gives 3, and setting a field the form lacks gives 4.
  const Case cases[] = {
      {"--help", 0, "Usage: webform"},
      {"", 2, "--url is missing"},
      {"--url", 2, "--url needs a value"},
      {"--url " + base + "/app/form --bogus", 2, "unknown argument"},
      {"--url " + base + "/app/form --set qty", 2, "--set wants NAME=VALUE"},
      {"--url http://127.0.0.1:" + std::to_string(closed_port()) + "/app/form", 1,
       "(12029) Cannot connect to the server"},
      {"--url " + base + "/app/nothing", 1, "(404) Not Found"},
      {"--url " + base + "/app/broken", 3, "Malformed page"},
      {"--url " + base + "/app/form --set colour=red", 4, "no field \"colour\""},
  };
  // Every case runs against the same server; cases that never reach it record no requests.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    std::string output;
    EXPECT_EQ(run_captured("webform", c.arguments, &output), c.code) << output;
    EXPECT_NE(output.find(c.says), std::string::npos) << output;
  }
}

}  // namespace
}  // namespace qor::test
