// The control against a real HTTP server on the loopback interface, through
// the target's own HTTP client (WinINet under Wine, libcurl natively).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/event.h"
#include "tests/webpost/form_server.h"
#include "webpost/connect_control.h"
#include "webpost/page_charset.h"

namespace qor::webpost {
namespace {

using test::FormServer;
using test::HttpReply;
using test::HttpRequest;

std::u16string w(const std::string& text) { return utf8_to_wide(text); }
std::string n(const std::u16string& text) { return wide_to_utf8(text); }

// Lines end in CRLF, and the textarea spans two of them, so its value must keep the CRLF; the
// submit input has no name.
const char form_page[] =
    "<html><body>\r\n"
    "<form name=\"order\" action=\"post.asp\" method=\"post\">\r\n"
    "<input type=\"hidden\" name=\"id\" value=\"A-17\">\r\n"
    "<input type=\"text\" name=\"qty\" value=\"3\">\r\n"
    "<textarea name=\"note\">first line\r\nsecond line</textarea>\r\n"
    "<input type=\"submit\" value=\"Send\">\r\n"
    "</form></body></html>\r\n";

// Its action attribute is quoted here, but html_page later reads ACTION=next.asp, so the control
// rewrites that attribute in the page it keeps.
const char reply_page[] =
    "<html><body><form name=\"next\" action=\"next.asp\" method=\"post\">"
    "<input name=\"result\" value=\"accepted\"><input name=\"order\" value=\"B-42\"></form></body></html>";

// Serves the form at /app/form and takes its post at /app/post.asp.
HttpReply order_site(const HttpRequest& request) {
  HttpReply reply;
  // Method and path must both match, so a GET of post.asp or a POST to the form gets the 404 page.
  if (request.method == "GET" && request.path() == "/app/form") {
    reply.body = form_page;
  } else if (request.method == "POST" && request.path() == "/app/post.asp") {
    reply.body = reply_page;
  } else {
    reply.status = 404;
    reply.reason = "Not Found";
    reply.body = "<html>no such page</html>";
  }
  return reply;
}

// The status callback is registered before the addresses are set, so every status text is
// captured; the form lives under /app/ on the server's base URL.
struct Control {
  explicit Control(const std::string& base) {
    control.on_status_line([this](const std::u16string& text) { status.push_back(n(text)); });
    control.set_http_address(w(base + "/app/"));
    control.set_url(w(base + "/app/form"));
  }
  ConnectControl control;
  std::vector<std::string> status;
};

// The texts each fetch or post reports in order before its final empty lines.
const std::vector<std::string> stages = {"Looking up the Host ...", "Host Found",          "Connection to the Host",
                                         "Connected to the Host",   "Requesting ...",      "Request sent successfully",
                                         "Receiving Response ..."};

// Takes the list by value, so the shared stages list is never changed.
std::vector<std::string> with(std::vector<std::string> list, const std::vector<std::string>& more) {
  list.insert(list.end(), more.begin(), more.end());
  return list;
}

TEST(FormExchange, FetchesAFormPostsTheAnswersAndReadsTheReply) {
  FormServer server(order_site);
  Control c(server.base_url());

  c.control.connect();
  EXPECT_FALSE(c.control.in_process());
  EXPECT_EQ(n(c.control.err_message()), "");
  // 4 is the form entry plus id, qty and note; the unnamed submit input is not counted.
  ASSERT_EQ(c.control.nbr_field(), 4);
  EXPECT_EQ(n(c.control.get_field_name(1)), "FORM");
  EXPECT_EQ(n(c.control.get_value(u"FORM")), "post.asp");
  EXPECT_EQ(n(c.control.get_value(u"id")), "A-17");
  EXPECT_EQ(n(c.control.get_value(u"note")), "first line\r\nsecond line");
  // The page was taken in (state 8), then the status line was cleared.
  EXPECT_EQ(c.status, with(stages, {"", ""}));

  // The ampersand, spaces and slash in this value come back encoded as 12+%26+1%2F2 in the post
  // body checked below.
  c.control.update_value(u"qty", u"12 & 1/2");
  c.status.clear();
  c.control.post_answer();
  EXPECT_FALSE(c.control.in_process());
  EXPECT_EQ(n(c.control.err_message()), "");
  // The reply is read in pieces on completion (state 12).
  EXPECT_EQ(c.status, with(stages, {"", ""}));
  // The reply page replaces the fields: the form entry plus result and order.
  ASSERT_EQ(c.control.nbr_field(), 3);
  EXPECT_EQ(n(c.control.get_value(u"result")), "accepted");
  EXPECT_EQ(n(c.control.get_value(u"order")), "B-42");
  EXPECT_EQ(n(c.control.html_page()), "<html><body><form name=\"next\" ACTION=next.asp method=\"post\">"
                                      "<input name=\"result\" value=\"accepted\"><input name=\"order\" value=\"B-42\">"
                                      "</form></body></html>");

  std::vector<HttpRequest> requests = server.requests();
  // One GET for the form and one POST of the answers, so requests[1] is the post.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].method, "POST");
  EXPECT_EQ(requests[1].path(), "/app/post.asp");
  EXPECT_EQ(requests[1].header("Content-Type"), "application/x-www-form-urlencoded");
  // Fields go in page order, spaces become +, and the textarea's CRLF becomes %0D%0A.
  EXPECT_EQ(requests[1].body, "id=A-17&qty=12+%26+1%2F2&note=first+line%0D%0Asecond+line");
}

// With a UTF-8 charset, the same characters are read from the page's UTF-8 bytes and sent back
// percent-encoded as UTF-8.
TEST(FormExchange, AUtf8PageIsReadAndAnsweredInUtf8) {
  FormServer server([](const HttpRequest& request) {
    HttpReply reply;
    reply.content_type = "text/html; charset=UTF-8";
    reply.body = request.method == "GET" ? "<form name=\"f\" action=\"p\" method=\"post\"><input name=\"who\" value=\"Zo\xC3\xAB\">"
                                         : "<input name=\"done\" value=\"\xE2\x9C\x93\">";
    return reply;
  });
  Control c(server.base_url());
  c.control.connect();
  EXPECT_EQ(c.control.get_value(u"who"), u"Zo\u00eb");
  c.control.update_value(u"who", u"Zo\u00eb \u20ac");
  c.control.post_answer();
  EXPECT_EQ(c.control.get_value(u"done"), u"\u2713");
  EXPECT_EQ(server.requests().back().body, "who=Zo%C3%AB+%E2%82%AC");
}

// Connect sends nothing until set_http_address has been called; the URL alone is not enough.
TEST(FormExchange, ConnectFetchesOnlyOnceBothAddressesAreGiven) {
  FormServer server(order_site);
  ConnectControl control;
  control.set_url(w(server.base_url() + "/app/form"));
  control.connect();
  EXPECT_EQ(server.requests().size(), 0u);
  EXPECT_EQ(control.nbr_field(), 0);
  // An empty base address still counts as given.
  control.set_http_address(u"");
  control.connect();
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(control.nbr_field(), 4);
}

TEST(FormExchange, ErrorsReachTheErrorTextAndTheStatusLine) {
  FormServer server([](const HttpRequest& request) {
    HttpReply reply;
    if (request.path() == "/broken") {
      reply.body = "<input name=\"a\" value=\"1\"><input name=\"b\" value=\"2>";
    } else if (request.path() == "/missing") {
      reply.status = 404;
      reply.reason = "Not Found";
    } else if (request.method == "POST") {
      reply.status = 500;
      reply.reason = "Internal Server Error";
      reply.body = "<input name=\"x\" value=\"1\">";
    } else {
      reply.body = "<form name=\"f\" action=\"post\" method=\"post\"><input name=\"a\" value=\"1\">";
    }
    return reply;
  });
  // url is what the case fetches, post says whether the answers are posted after the fetch, and
  // error is the expected "(code) text".
  struct Case {
    const char* what;
    std::string url;
    bool post;
    const char* error;
  };
  const std::string base = server.base_url();
  const Case cases[] = {
      {"a page that is not there", base + "/missing", false, "(404) Not Found"},
      {"a malformed page", base + "/broken", false,
       "(5) Malformed page: a quoted attribute value has no closing quote"},
      {"a post the server fails", base + "/form", true, "(500) Internal Server Error"},
      {"a closed port", "http://127.0.0.1:" + std::to_string(test::closed_port()) + "/form", false,
       "(12029) Cannot connect to the server"},
      {"a host name that does not resolve", "http://form-host.invalid/form", false,
       "(12007) The server name could not be resolved"},
  };
  // Each case gets a fresh Control, so no error or field from an earlier case carries over.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Control control(base);
    control.control.set_url(w(c.url));
    control.control.connect();
    // The fetch of /form succeeds, and any POST then gets 500, so the error comes from the post
    // alone.
    if (c.post) control.control.post_answer();
    // The same text goes to both the error text and the status line.
    EXPECT_EQ(n(control.control.err_message()), c.error);
    EXPECT_EQ(n(control.control.status_line()), c.error);
    EXPECT_FALSE(control.control.in_process());
    // ClearError and ClearText each empty only their own text.
    control.control.clear_error();
    EXPECT_EQ(n(control.control.err_message()), "");
    EXPECT_EQ(n(control.control.status_line()), c.error);
    control.control.clear_text();
    EXPECT_EQ(n(control.control.status_line()), "");
  }
}

TEST(FormExchange, TerminateEndsAPostTheServerDoesNotAnswer) {
  platform::Event arrived(true);
  platform::Event release(true);
  FormServer server([&](const HttpRequest& request) {
    HttpReply reply;
    if (request.method == "POST") {
      // arrived shows that the POST reached the handler, which then blocks until release is set or
      // 60 seconds pass.
      arrived.set();
      release.wait(60000);
    }
    reply.body = "<form name=\"f\" action=\"slow\" method=\"post\"><input name=\"a\" value=\"1\">";
    return reply;
  });
  // Sets release whenever the test leaves, a failed ASSERT included, so the blocked handler always
  // returns.
  struct Release {
    platform::Event& event;
    ~Release() { event.set(); }
  } release_at_end{release};

  Control c(server.base_url());
  c.control.connect();
  ASSERT_EQ(c.control.nbr_field(), 2);
  // The host's own events run while the control waits: a Cancel button.
  bool terminated = false;
  // The pump runs while the control waits, and it calls terminate once, only after the POST has
  // arrived, so the post ends unanswered.
  c.control.set_event_pump([&] {
    if (!terminated && arrived.wait(0)) {
      terminated = true;
      c.control.terminate();
    }
  });
  c.control.post_answer();
  EXPECT_TRUE(terminated);
  // A terminated post leaves no error text, an empty status line and no fields.
  EXPECT_FALSE(c.control.in_process());
  EXPECT_EQ(n(c.control.err_message()), "");
  EXPECT_EQ(n(c.control.status_line()), "");
  EXPECT_EQ(c.control.nbr_field(), 0);
}

TEST(FormExchange, ProxyModes) {
  FormServer server(order_site);
  struct Case {
    const char* proxy;
    std::string url;
    std::string target_seen;
  };
  // The server's own address, used as the proxy in the last case.
  const std::string proxy = "127.0.0.1:" + std::to_string(server.port());
  const Case cases[] = {
      {"-", server.base_url() + "/app/form", "/app/form"},
      {"", server.base_url() + "/app/form", "/app/form"},
      // The server plays the proxy: the request names the whole address, whose
      // host name resolves nowhere.
      {proxy.c_str(), "http://forms.example.invalid/app/form", "http://forms.example.invalid/app/form"},
  };
  // Counts the requests seen so far, since each case must add exactly one.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.proxy);
    Control control(server.base_url());
    control.control.set_proxy(w(c.proxy));
    control.control.set_url(w(c.url));
    control.control.connect();
    EXPECT_EQ(n(control.control.err_message()), "");
    EXPECT_EQ(control.control.nbr_field(), 4);
    std::vector<HttpRequest> requests = server.requests();
    // The next check compares only the part of target_seen before /app: empty for the direct
    // cases, so it always passes, and the whole scheme and host through the proxy, so an inserted
    // :80 is still allowed.
    ASSERT_EQ(requests.size(), seen + 1);
    // Through a proxy the target names the server ("http://host/..." or
    // "http://host:80/..."); directly it is the path alone.
    EXPECT_EQ(requests.back().target.rfind(c.target_seen.substr(0, c.target_seen.find("/app")), 0), 0u)
        << requests.back().target;
    EXPECT_EQ(requests.back().path(), "/app/form");
    seen = requests.size();
  }
}

TEST(FormExchange, LargeChunkedRepliesAndRedirectsArriveWhole) {
  // 3000 inputs, each value ending in a two-byte UTF-8 character, make a reply large enough to
  // arrive in many 777-byte chunks.
  std::string big = "<html><body><form name=\"f\" action=\"again\" method=\"post\">\r\n";
  for (int i = 0; i < 3000; ++i)
    big += "<input type=\"text\" name=\"field" + std::to_string(i) + "\" value=\"value " + std::to_string(i) +
           " \xC3\xA9\">\r\n";
  big += "</form></body></html>";
  FormServer server([&](const HttpRequest& request) {
    HttpReply reply;
    reply.content_type = "text/html; charset=utf-8";
    if (request.method == "POST") {
      // Answered by a redirect to the page that holds the reply.
      reply.status = 303;
      reply.reason = "See Other";
      // A relative Location, which the client must resolve against the post's address and then
      // follow with a GET.
      reply.headers.emplace_back("Location", "/app/done");
    } else if (request.path() == "/app/done") {
      reply.body = big;
      reply.chunk_size = 777;
    } else {
      reply.body = form_page;
    }
    return reply;
  });
  Control c(server.base_url());
  c.control.connect();
  c.control.post_answer();
  EXPECT_EQ(n(c.control.err_message()), "");
  // The form entry plus the 3000 inputs.
  EXPECT_EQ(c.control.nbr_field(), 3001);
  EXPECT_EQ(n(c.control.get_value(u"field2999")), "value 2999 \xC3\xA9");
  // The kept page equals big except that the action attribute loses its two quotes, as the
  // html_page check in the first test shows.
  EXPECT_EQ(n(c.control.html_page()).size(), big.size() - std::string("\"again\"").size() + std::string("again").size());
}

TEST(FormExchange, ASecondConnectAfterAPostTakesInThePageAgain) {
  FormServer server(order_site);
  Control c(server.base_url());
  c.control.connect();
  c.control.post_answer();
  ASSERT_EQ(c.control.nbr_field(), 3);
  // A second Connect fetches the form again, so the reply's fields are replaced and qty reads its
  // original value.
  c.control.connect();
  EXPECT_EQ(n(c.control.err_message()), "");
  EXPECT_EQ(c.control.nbr_field(), 4);
  EXPECT_EQ(n(c.control.get_value(u"qty")), "3");
}

}  // namespace
}  // namespace qor::webpost
