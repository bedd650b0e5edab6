// qorhost: a host application on the command line. It loads QorLink by name,
// as any host does, and runs a sequence of commands against one link server
// instance in one process (a host's open data pipe lives as long as its
// process).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "link/blocks.h"
#include "link/names.h"
#include "link/protocol.h"
#include "platform/export_binder.h"
#include "platform/module.h"
#include "platform/runtime_folder.h"
#include "qor/qorlink.h"

namespace {

const char* usage =
    "Usage: qorhost --instance NAME [options] COMMAND [ARGS] [COMMAND [ARGS]...]\n"
    "Runs the commands in order against one link server instance through\n"
    "QorLink (qorlink.dll beside this program; natively libqorlink.so), stopping\n"
    "at the first failure.\n"
    "\n"
    "Commands:\n"
    "  check                    does the instance answer?\n"
    "  start                    start the instance on this machine if it is not running\n"
    "                           (the link server beside QorLink, run in that folder:\n"
    "                           it reads <instance>.ini there, not in yours)\n"
    "  stop                     ask the instance's main window to close\n"
    "  open PIPE                open the host's data pipe PIPE\n"
    "  close                    close every data pipe this process opened\n"
    "  wait PIPE MS             wait up to MS ms (0: no limit on the pipe transport)\n"
    "                           for a message on PIPE; prints terminal, type, data\n"
    "  send PIPE TERMINAL DATA  send DATA to TERMINAL (0-255) as host PIPE\n"
    "  terminal N               is terminal N known to the link server?\n"
    "\n"
    "Options (before the commands):\n"
    "  --instance NAME, -i NAME the instance (for example QORLNK01); required\n"
    "  --machine M, -m M        the link server's machine (default \".\")\n"
    "  --mode normal|max|min    window mode for start (default normal)\n"
    "  --verdict-wait MS        how long send and terminal wait for the verdict\n"
    "                           (default 5000; 0: send waits only for the receipt)\n"
    "  --help                   this text\n"
    "\n"
    "Each command prints one line with QorLink's result. Exit code: 0 all done;\n"
    "1 refused or not known, or (check, open, start, stop) not running;\n"
    "2 bad command line or argument; 3 timed out (nothing arrived, or the started\n"
    "server did not show up); 4 (wait, send, terminal) not reachable, which a\n"
    "server that does not run is too; 5 QorLink could not be loaded.\n"
    "Set QORLINK_TRANSPORT=pipe to use the pipe transport on this machine.\n"
    "Natively a host finds a link server only when both use the same runtime\n"
    "folder: $QOR_RUNTIME_DIR, else /tmp/qor.\n";

// These are the process exit codes listed in usage. report maps QorLink results onto them, and run
// returns the first non-zero one.
enum Exit { exit_ok = 0, exit_refused = 1, exit_usage = 2, exit_timeout = 3, exit_unreachable = 4, exit_no_library = 5 };

struct QorLink {
  QOR_BOUND_EXPORTS(QORLINK_EXPORTS)
};

// Binds the library by name. On failure the binder's message goes to stderr and main exits with
// exit_no_library.
bool load(QorLink& q) {
  qor::platform::BindResult bound = q.load("qorlink.dll");
  if (!bound) std::fprintf(stderr, "qorhost: %s\n", bound.message().c_str());
  return bound.ok();
}

// Accepts only a whole decimal string inside [min, max]. "12" gives 12, while "", "12ms" or an
// out-of-range value return false and leave out unchanged. Callers pass bounds that fit a 32-bit
// int.
bool parse_int(const std::string& text, long min, long max, int& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long value = std::strtol(text.c_str(), &end, 10);
  if (*end != '\0' || value < min || value > max) return false;
  out = static_cast<int>(value);
  return true;
}

// Holds the options read before the first command. machine "." means this machine, and
// verdict_wait is passed as the wait of send and terminal.
struct Settings {
  std::string machine = ".";
  std::string instance;
  int mode = QorLink_Normal;
  int verdict_wait = 5000;
};

// Turns a result of QorLink into the exit code and prints the line.
int report(const char* command, int result, int ok_exit_from, const char* meaning) {
  std::printf("%s: %d (%s)\n", command, result, meaning);
  std::fflush(stdout);
  // close passes 0 as the threshold, so any non-negative close result succeeds; the other commands
  // pass QorLink_OK. Results below the threshold map to 2 for a bad parameter, 3 for a timeout and
  // 1 for everything else.
  if (result >= ok_exit_from) return exit_ok;
  switch (result) {
    case QorLink_BAD_PARAMETER: return exit_usage;
    case QorLink_TIMEOUT: return exit_timeout;
    default: return exit_refused;
  }
}

// What a host is told when the instance does not answer, the same for every
// command: natively with the runtime folder it looked in, since a link server
// that uses another one cannot be seen.
std::string not_answering(const Settings& s) {
  std::string text = "the instance " + s.instance + " does not answer";
  // A machine is named in the text only when it is not the local ".".
  if (s.machine != ".") text += " on " + s.machine;
  std::string folder = qor::platform::runtime_folder();
  // An empty folder means there is no runtime folder to mention.
  if (!folder.empty())
    text += "; looked for it in the runtime folder " + folder +
            ", which the link server must share (QOR_RUNTIME_DIR)";
  // Any problem the platform reports with the runtime folder for this instance is appended.
  std::string problem = qor::platform::runtime_folder_problem(s.instance);
  if (!problem.empty()) text += "; " + problem;
  return text;
}

// The largest request text QorLink can carry on the transport it takes for
// this machine (docs/host-guide.md, "Transports").
std::size_t request_limit(const Settings& s, bool wants_verdict) {
  const char* forced = std::getenv("QORLINK_TRANSPORT");
  // The pipe transport is used for another machine, or when QORLINK_TRANSPORT is exactly "pipe";
  // its limit is max_message_length.
  bool pipe = s.machine != "." || (forced && std::string(forced) == "pipe");
  if (pipe) return qor::link::max_message_length;
  // A request block's text and its NUL; a wanted verdict adds SYN in front.
  return qor::link::request_text_size - 1 - (wants_verdict ? 1 : 0);
}

// Gives the label for a result code in printed lines. Any code not listed reads "unexpected
// result".
const char* meaning_of(int result) {
  switch (result) {
    case QorLink_OK: return "ok";
    case QorLink_NOT_STARTED: return "not started, not reachable or refused";
    case QorLink_TIMEOUT: return "timed out";
    case QorLink_BAD_PARAMETER: return "bad parameter";
    case QorLink_NOT_FOUND: return "not acknowledged";
    case QorLink_NOT_CONNECTED: return "not connected";
    case QorLink_NOT_IN_DATABASE: return "terminal not known";
    case QorLink_UNDEFINED: return "no positive verdict";
    case QorLink_NOT_ENOUGH_MEMORY: return "out of memory";
  }
  return "unexpected result";
}

// Executes the words as commands from left to right, each consuming its own arguments through
// take. The first command whose code is not exit_ok ends the run with that code. A missing or bad
// argument returns exit_usage before QorLink is called for that command.
int run(const QorLink& q, const Settings& s, const std::vector<std::string>& words) {
  const char* m = s.machine.c_str();
  const char* i = s.instance.c_str();
  std::size_t at = 0;
  // Hands out the next word and advances at. It returns false when the words run out, so a final
  // command lacking arguments is caught.
  auto take = [&](std::string& out) {
    if (at >= words.size()) return false;
    out = words[at++];
    return true;
  };
  while (at < words.size()) {
    std::string command = words[at++];
    int code = exit_ok;
    if (command == "check") {
      int r = q.check(m, i);
      code = report("check", r, QorLink_OK,
                    r == QorLink_OK            ? "answers"
                    : r == QorLink_NOT_STARTED ? not_answering(s).c_str()
                                               : meaning_of(r));
    } else if (command == "start") {
      // Only when starting locally an instance that does not answer yet does this say where the
      // server will run, because it reads its ini from that folder and not the current one.
      if (s.machine == "." && q.check(m, i) != QorLink_OK) {
        // QorLink starts the program beside itself, in its own folder.
        std::string folder = qor::platform::folder_of(
            qor::platform::module_path_of(reinterpret_cast<const void*>(q.start)));
        std::printf("start: starting the link server beside QorLink, in %s: it reads %s.ini there\n",
                    folder.c_str(), s.instance.c_str());
        std::fflush(stdout);
      }
      int r = q.start(m, i, s.mode);
      code = report("start", r, QorLink_OK, r == QorLink_OK ? "running" : meaning_of(r));
    } else if (command == "stop") {
      int r = q.stop(m, i);
      code = report("stop", r, QorLink_OK,
                    r == QorLink_OK            ? "asked to close"
                    : r == QorLink_NOT_STARTED ? "no such window"
                                               : meaning_of(r));
    } else if (command == "open") {
      std::string pipe;
      if (!take(pipe)) return std::fprintf(stderr, "qorhost: open needs a pipe name\n"), exit_usage;
      int r = q.open_pipe(m, i, pipe.c_str());
      // A NOT_STARTED result is ambiguous. A second check separates an instance that does not
      // answer from one that answered but refused the pipe, and picks the message accordingly.
      bool answers = r != QorLink_NOT_STARTED || q.check(m, i) == QorLink_OK;
      code = report("open", r, QorLink_OK,
                    r == QorLink_OK ? "opened"
                    : !answers      ? not_answering(s).c_str()
                    : r == QorLink_NOT_STARTED ? "refused: no DISPATCHER entry of the link server names this pipe, "
                                                 "or it is a persistent one"
                                               : meaning_of(r));
    } else if (command == "close") {
      // An empty pipe name asks QorLink to close every pipe this process opened.
      code = report("close", q.close_pipe(m, i, ""), 0, "every pipe closed");
    } else if (command == "wait") {
      std::string pipe, ms_text;
      int ms = 0;
      // A time of 0 is accepted and passed on unchanged.
      if (!take(pipe) || !take(ms_text) || !parse_int(ms_text, 0, 2147483647L, ms))
        return std::fprintf(stderr, "qorhost: wait needs a pipe name and a time in ms\n"), exit_usage;
      // wait_data takes the pipe name in type and the printed type is read back from it. The
      // buffer is zero-filled so it stays terminated.
      char type[64] = {};
      std::snprintf(type, sizeof type, "%s", pipe.c_str());
      // Offering 10240 of 10241 bytes keeps a byte for the NUL before data is printed as a string.
      std::vector<char> data(10241);
      std::int32_t terminal = -1;
      int r = q.wait_data(m, i, &terminal, ms, type, data.data(), 10240);
      if (r > 0) {
        std::printf("wait: terminal %d type %s data %s\n", static_cast<int>(terminal), type, data.data());
        std::fflush(stdout);
      } else if (r == QorLink_NOT_STARTED) {
        // As with open, a check separates an instance that answers but whose pipe cannot be
        // reached from one that does not answer. Both cases exit 4.
        std::printf("wait: 0 (%s)\n", q.check(m, i) == QorLink_OK ? "not reachable" : not_answering(s).c_str());
        code = exit_unreachable;
      } else {
        // A positive result has already been printed. Other results, such as a timeout (exit 3),
        // go through report.
        code = report("wait", r, QorLink_OK, r == QorLink_TIMEOUT ? "nothing arrived" : meaning_of(r));
      }
    } else if (command == "send") {
      std::string pipe, terminal_text, data;
      int terminal = 0;
      if (!take(pipe) || !take(terminal_text) || !take(data))
        return std::fprintf(stderr, "qorhost: send needs a pipe name, a terminal and data\n"), exit_usage;
      // The terminal is parsed over the whole int range first, so 300 gets the outside-0-255
      // message rather than the not-a-number one.
      if (!parse_int(terminal_text, -2147483647L, 2147483647L, terminal))
        return std::fprintf(stderr, "qorhost: send: the terminal \"%s\" is not a number\n", terminal_text.c_str()),
               exit_usage;
      if (terminal < 0 || terminal > 255)
        return std::fprintf(stderr, "qorhost: send: terminal %d is outside 0-255\n", terminal), exit_usage;
      if (data.empty()) return std::fprintf(stderr, "qorhost: send: the data is empty\n"), exit_usage;
      // The request "terminal|qualified pipe|data" must fit one message.
      std::size_t overhead =
          std::to_string(terminal).size() + 2 + qor::link::qualified_pipe_name(s.instance, pipe).size();
      // The overhead counts the terminal's digits, the two "|" separators and the qualified pipe
      // name. For example, terminal 12 with a 10-character qualified name leaves limit minus 14
      // bytes for data, and on the local transport a positive verdict_wait takes one more byte for
      // SYN.
      std::size_t limit = request_limit(s, s.verdict_wait > 0);
      // The message reports how much data would fit, or 0 when the overhead alone exceeds the
      // limit.
      if (overhead + data.size() > limit)
        return std::fprintf(stderr,
                            "qorhost: send: the data has %zu bytes; a request to terminal %d as host %s carries at "
                            "most %zu bytes of data on this transport\n",
                            data.size(), terminal, pipe.c_str(), overhead < limit ? limit - overhead : 0),
               exit_usage;
      int r = q.send_data(m, i, terminal, s.verdict_wait, pipe.c_str(), data.c_str(),
                          data.empty() ? 0 : static_cast<int>(data.size()));
      // NOT_STARTED again distinguishes "not reachable" from an instance that does not answer, and
      // both exit 4. Any positive count is reported as acknowledged.
      if (r == QorLink_NOT_STARTED) {
        std::printf("send: 0 (%s)\n", q.check(m, i) == QorLink_OK ? "not reachable" : not_answering(s).c_str());
        code = exit_unreachable;
      } else {
        code = report("send", r, QorLink_OK, r > 0 ? "acknowledged" : meaning_of(r));
      }
    } else if (command == "terminal") {
      std::string number_text;
      int number = 0;
      if (!take(number_text)) return std::fprintf(stderr, "qorhost: terminal needs a number\n"), exit_usage;
      if (!parse_int(number_text, -2147483647L, 2147483647L, number))
        return std::fprintf(stderr, "qorhost: terminal: \"%s\" is not a number\n", number_text.c_str()), exit_usage;
      if (number < 0 || number > 255)
        return std::fprintf(stderr, "qorhost: terminal: %d is outside 0-255\n", number), exit_usage;
      int r = q.check_terminal2(m, i, number, s.verdict_wait);
      code = report("terminal", r, QorLink_OK,
                    r == QorLink_OK            ? "known"
                    : r == QorLink_NOT_STARTED ? not_answering(s).c_str()
                                               : meaning_of(r));
      // report maps NOT_STARTED to exit 1, so for terminal it is overridden to 4 to match wait and
      // send.
      if (r == QorLink_NOT_STARTED) code = exit_unreachable;
    } else {
      std::fprintf(stderr, "qorhost: unknown command %s (--help lists them)\n", command.c_str());
      return exit_usage;
    }
    // Stops at the first failure. Effects of earlier commands, such as an opened pipe, stay until
    // the process ends.
    if (code != exit_ok) return code;
  }
  return exit_ok;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  std::vector<std::string> words;
  // Options are read only until the first command word. From then on every argument, even one
  // starting with '-', is a command word.
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    // Takes the option's value from the next argument and skips over it. It returns false when the
    // option is the last argument.
    auto value = [&](std::string& out) {
      if (a + 1 >= argc) return false;
      out = argv[++a];
      return true;
    };
    std::string text;
    if (!words.empty()) {
      words.push_back(arg);
    } else if (arg == "--help" || arg == "-h") {
      std::fputs(usage, stdout);
      return exit_ok;
    } else if (arg == "--instance" || arg == "-i") {
      if (!value(settings.instance)) return std::fprintf(stderr, "qorhost: %s needs a value\n", arg.c_str()), exit_usage;
    } else if (arg == "--machine" || arg == "-m") {
      if (!value(settings.machine)) return std::fprintf(stderr, "qorhost: %s needs a value\n", arg.c_str()), exit_usage;
    } else if (arg == "--mode") {
      if (!value(text)) return std::fprintf(stderr, "qorhost: --mode needs a value\n"), exit_usage;
      if (text == "normal") settings.mode = QorLink_Normal;
      else if (text == "max") settings.mode = QorLink_Maximized;
      else if (text == "min") settings.mode = QorLink_Minimized;
      else return std::fprintf(stderr, "qorhost: --mode is normal, max or min\n"), exit_usage;
    } else if (arg == "--verdict-wait") {
      if (!value(text) || !parse_int(text, 0, 2147483647L, settings.verdict_wait))
        return std::fprintf(stderr, "qorhost: --verdict-wait needs a time in ms\n"), exit_usage;
    } else if (!arg.empty() && arg[0] == '-') {
      std::fprintf(stderr, "qorhost: unknown option %s (--help lists them)\n", arg.c_str());
      return exit_usage;
    } else {
      words.push_back(arg);
    }
  }
  if (settings.instance.empty()) {
    std::fprintf(stderr, "qorhost: --instance is required (--help for the usage)\n");
    return exit_usage;
  }
  if (words.empty()) {
    std::fprintf(stderr, "qorhost: no command given (--help lists them)\n");
    return exit_usage;
  }
  QorLink qorlink;
  // The library is loaded only after the whole command line is valid, so usage errors exit 2 even
  // where QorLink is missing.
  if (!load(qorlink)) return exit_no_library;
  return run(qorlink, settings, words);
}
