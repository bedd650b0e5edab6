// The form control from Python natively: python/examples/form_host.py on
// the qorax module drives libwebpost.so against the loopback server.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.h"
#include "tests/support/test_support.h"
#include "tests/webpost/form_server.h"

namespace qor::webpost {
namespace {

using test::HttpReply;
using test::HttpRequest;

TEST(FormHostPython, FillsAFormThroughTheQoraxModule) {
  // Only the Python host is run here; on Windows the test skips instead.
  if (test::on_win32) GTEST_SKIP() << "on Windows the host is the cscript script of the COM control's test";
#ifdef QOR_SANITIZED
  // Python is no sanitized program: an instrumented library cannot load in it.
  GTEST_SKIP() << "the sanitized libwebpost.so cannot load into Python";
#endif
  // The post reply echoes the request body into its "result" value, so the expected "got
  // qty=12&id=A-17" shows what the script posted. Any other path gets a page whose value for "b"
  // has no closing quote; that page drives the last two expected lines.
  test::FormServer server([](const HttpRequest& request) {
    HttpReply reply;
    if (request.path() == "/app/form") {
      reply.body = "<form name=\"order\" action=\"post.asp\"><input name=\"qty\" value=\"3\">"
                   "<input name=\"id\" value=\"A-17\">";
    } else if (request.path() == "/app/post.asp") {
      reply.body = "<form name=\"next\" action=\"x\"><input name=\"result\" value=\"got " + request.body + "\">";
    } else {
      reply.body = "<input name=\"a\" value=\"1\"><input name=\"b\" value=\"2>";
    }
    return reply;
  });
  const std::string source = QOR_SOURCE_DIR;
  const std::string output = test::bin_dir() + "/" + test::unique_name("form_host") + ".txt";
  // "exec" makes Python replace the shell, so the wait and the kill below reach the script itself.
  // The redirect sends both stdout and stderr of the script into the one output file.
  platform::Process host = platform::start_process(
      "/bin/sh -c " + platform::quote_argument("exec python3 " + source + "/python/examples/form_host.py " + source +
                                                "/python " + test::bin_dir() + " " + server.base_url() +
                                                "/app/form " + server.base_url() + "/app/ qty=12 > " + output +
                                                " 2>&1"),
      "");
  ASSERT_TRUE(host.started());
  std::uint32_t code = 0;
  if (!host.wait(60000, &code)) host.kill();
  std::ifstream file(output);
  std::string lines((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The file is removed before any expectation runs, so a failing run leaves nothing behind.
  std::remove(output.c_str());
  // The whole output goes with a failure, so the script's own error text shows in the test log.
  EXPECT_EQ(code, 0u) << lines;
  // "fields 3" counts the FORM field, which holds the named form's action, plus the two inputs. In
  // the reply, "2" is the FORM field of the "next" form plus "result".
  const std::string expected =
      "before base 0 ''\n"
      "fields 3 FORM=post.asp qty=3 id=A-17\n"
      "update None\n"
      "reply 2 got qty=12&id=A-17 False ''\n"
      "status (5) Malformed page: a quoted attribute value has no closing quote\n"
      "raised 0x800A0005 Malformed page: a quoted attribute value has no closing quote\n";
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace qor::webpost
