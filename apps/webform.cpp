// webform: fills an HTML form on a web server from the command line, with
// the form control's own engine.
//
//   webform --url http://shop/app/order.asp --set qty=5 --set note="call first"
//
// Fetches the page, lists its fields, changes the ones given, posts the
// answers to the base address followed by the form's action, and lists the
// reply's fields. Run with --help for the options and exit codes.
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "webpost/connect_control.h"
#include "webpost/page_charset.h"

namespace {

using qor::webpost::ConnectControl;
using qor::webpost::utf8_to_wide;
using qor::webpost::wide_to_utf8;

// These are the exit codes from usage. report_error chooses between 3 and 1 from the control's
// error text.
enum ExitCode { done = 0, unreachable = 1, usage_error = 2, malformed_page = 3, unknown_field = 4 };

const char usage[] =
    "Usage: webform --url URL [--base URL] [--proxy PROXY] [--set NAME=VALUE]... [--no-post]\n"
    "\n"
    "Fetches the form page at URL, lists its fields, changes the fields named by\n"
    "--set, posts the answers to the base address followed by the form's action,\n"
    "and lists the fields of the reply page.\n"
    "\n"
    "  --url URL          the form page\n"
    "  --base URL         what the form's action is added to (default: URL up to\n"
    "                     and with its last \"/\")\n"
    "  --proxy PROXY      \"-\" the system's proxy settings (default), \"\" no proxy,\n"
    "                     HOST:PORT that proxy\n"
    "  --set NAME=VALUE   a field's new value (repeat for more fields)\n"
    "  --no-post          fetch and list only\n"
    "  --help             this text\n"
    "\n"
    "Exit codes: 0 done; 1 the server could not be reached or answered with an\n"
    "error; 2 wrong command line; 3 a page that cannot be read as a form;\n"
    "4 --set names a field the page does not have.\n";

// Holds the command-line settings. base_given keeps an explicit base, even an empty one, from
// being replaced by the derived default.
struct Options {
  std::string url;
  std::string base;
  bool base_given = false;
  std::string proxy = "-";
  std::vector<std::pair<std::string, std::string>> values;
  bool post = true;
};

// Field values on one line each: line breaks shown as \n.
std::string one_line(const std::u16string& text) {
  std::string out;
  for (char c : wide_to_utf8(text)) {
    // Carriage returns are dropped, so a CRLF break shows as a single \n.
    if (c == '\r') continue;
    if (c == '\n')
      out += "\\n";
    else
      out.push_back(c);
  }
  return out;
}

// Field indices run from 1 to nbr_field inclusive, and each value is looked up by its field's
// name.
void list_fields(ConnectControl& control, const char* title) {
  std::int32_t count = control.nbr_field();
  std::printf("%s: %d field%s\n", title, count, count == 1 ? "" : "s");
  for (std::int32_t i = 1; i <= count; ++i) {
    std::u16string name = control.get_field_name(i);
    std::printf("  %s = %s\n", one_line(name).c_str(), one_line(control.get_value(name)).c_str());
  }
}

// The exit code for the control's error text, after saying what failed.
int report_error(ConnectControl& control, const char* step) {
  // An empty error text means the last step succeeded and gives exit 0.
  std::string error = wide_to_utf8(control.err_message());
  if (error.empty()) return done;
  std::fprintf(stderr, "webform: %s: %s\n", step, error.c_str());
  // Only a message starting with "(5) " counts as a page that cannot be read as a form (exit 3).
  // Any other error gives exit 1.
  return error.rfind("(5) ", 0) == 0 ? malformed_page : unreachable;
}

// False when the program ends here, with `*exit_code`.
bool parse(int argc, char** argv, Options* options, int* exit_code) {
  *exit_code = usage_error;
  // exit_code starts as usage_error, so each false return below exits 2. Only --help sets done.
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      *exit_code = done;
      return false;
    }
    if (arg == "--no-post") {
      options->post = false;
      continue;
    }
    // Apart from --help and --no-post, only these four options are known, and each consumes the
    // next argument.
    if (arg != "--url" && arg != "--base" && arg != "--proxy" && arg != "--set") {
      std::fprintf(stderr, "webform: unknown argument \"%s\" (see --help)\n", arg.c_str());
      return false;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "webform: %s needs a value (see --help)\n", arg.c_str());
      return false;
    }
    std::string value = argv[++i];
    if (arg == "--url") {
      options->url = value;
    } else if (arg == "--base") {
      options->base = value;
      options->base_given = true;
    } else if (arg == "--proxy") {
      options->proxy = value;
    } else {
      std::size_t equals = value.find('=');
      // The name must be non-empty but the value may be empty. Only the first '=' splits, so
      // note=a=b sets note to "a=b".
      if (equals == std::string::npos || equals == 0) {
        std::fprintf(stderr, "webform: --set wants NAME=VALUE, not \"%s\"\n", value.c_str());
        return false;
      }
      // Pairs are kept and later applied in command-line order.
      options->values.emplace_back(value.substr(0, equals), value.substr(equals + 1));
    }
  }
  if (options->url.empty()) {
    std::fprintf(stderr, "webform: --url is missing (see --help)\n");
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  int exit_code = done;
  if (!parse(argc, argv, &options, &exit_code)) return exit_code;
  if (!options.base_given) options.base = options.url.substr(0, options.url.rfind('/') + 1);

  ConnectControl control;
  // Proxy, base and URL are all set before connect fetches the page. Failures show up only through
  // err_message, checked next.
  control.set_proxy(utf8_to_wide(options.proxy));
  control.set_http_address(utf8_to_wide(options.base));
  control.set_url(utf8_to_wide(options.url));
  control.connect();
  // The if-initializer returns only on a non-zero code.
  if (int code = report_error(control, ("cannot fetch " + options.url).c_str())) return code;
  list_fields(control, "form");

  for (const auto& [name, value] : options.values) {
    std::u16string wide_name = utf8_to_wide(name);
    // An empty tag means the page has no such field. The run stops with exit 4 before any post, so
    // values changed for earlier names are never sent.
    if (control.get_tag(wide_name).empty()) {
      std::fprintf(stderr, "webform: the page has no field \"%s\"\n", name.c_str());
      return unknown_field;
    }
    control.update_value(wide_name, utf8_to_wide(value));
  }
  if (!options.post) return done;

  // After the post the control holds the reply page, so the next listing shows the reply's fields.
  control.post_answer();
  if (int code = report_error(control, "the post failed")) return code;
  list_fields(control, "reply");
  std::printf("status: %s\n", wide_to_utf8(control.status_line()).c_str());
  return done;
}
