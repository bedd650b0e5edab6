// A small order site on the loopback interface, for the demo and for trying
// the form control by hand: the order form at /order/form, its post at
// /order/post.asp. Prints its address, then every post it takes; ends after
// --posts posts (default 1) or --time milliseconds (default 30000).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/event.h"
#include "tests/webpost/form_server.h"

int main(int argc, char** argv) {
  int posts_wanted = 1;
  unsigned long time_ms = 30000;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--posts") == 0) posts_wanted = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--time") == 0) time_ms = std::strtoul(argv[i + 1], nullptr, 10);
  }
  qor::platform::Event finished(true);
  std::mutex lock;
  int posts = 0;
  qor::test::FormServer server([&](const qor::test::HttpRequest& request) {
    qor::test::HttpReply reply;
    if (request.method == "GET" && request.path() == "/order/form") {
      reply.body =
          "<html><body><h1>Order</h1>\r\n"
          "<form name=\"order\" action=\"post.asp\" method=\"post\">\r\n"
          "<input type=\"hidden\" name=\"customer\" value=\"C-1001\">\r\n"
          "Article <input type=\"text\" name=\"article\" value=\"hammer\">\r\n"
          "Quantity <input type=\"text\" name=\"qty\" value=\"1\">\r\n"
          "<textarea name=\"note\"></textarea>\r\n"
          "<input type=\"submit\" value=\"Order\">\r\n"
          "</form></body></html>\r\n";
    } else if (request.method == "POST" && request.path() == "/order/post.asp") {
      std::lock_guard<std::mutex> hold(lock);
      ++posts;
      std::printf("received: %s\n", request.body.c_str());
      std::fflush(stdout);
      reply.body = "<html><body>Thank you.<form name=\"done\" action=\"form\" method=\"get\">"
                   "<input name=\"confirmation\" value=\"ORD-" + std::to_string(4711 + posts) + "\">"
                   "<input name=\"status\" value=\"accepted\"></form></body></html>";
      if (posts >= posts_wanted) finished.set();
    } else {
      reply.status = 404;
      reply.reason = "Not Found";
    }
    return reply;
  });
  std::printf("listening on %s/order/form\n", server.base_url().c_str());
  std::fflush(stdout);
  finished.wait(static_cast<std::uint32_t>(time_ms));
  // The reply of the last post goes out before the server stops.
  server.wait_until_clients_leave(5000);
  return posts >= posts_wanted ? 0 : 1;
}
