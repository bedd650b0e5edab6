/*
 * Reads qorterm's command line into TermOptions, whose config drives the simulated terminals. The
 * argument loop stops at the first error. Arguments that are not options are collected as packets
 * and turned into TermPacket values only after the loop, so a --type given anywhere applies to
 * them. After the loop --port is required and a bound port is refused for more than one terminal.
 * Each packet is then test-encoded as a data frame, and packet_problem explains one that does not
 * encode.
 */
#include "linkserver/term_options.h"

#include "linkserver/terminal_frame.h"

namespace qor::linkserver {

namespace {

// A whole decimal number within [low, high].
bool number(const std::string& text, long low, long high, long* value) {
  // Nine digits at most keeps the accumulation far below the range of long. `*value` is left as it
  // was on any failure.
  if (text.empty() || text.size() > 9) return false;
  long v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v < low || v > high) return false;
  *value = v;
  return true;
}

// Why a packet does not fit a frame, naming the field and its limit (the
// packet itself may be long: it is not repeated).
std::string packet_problem(const TermPacket& packet) {
  // A frame's STX or ETX byte inside the type or data is refused.
  auto has_control = [](const std::string& text) {
    return text.find(frame_stx) != std::string::npos || text.find(frame_etx) != std::string::npos;
  };
  // The checks run in this order: type length, data length, control bytes. The last message is
  // used when none of them applies, as with --type "A|B" and a packet given without a bar.
  if (packet.type.size() > max_type_size)
    return "the type has " + std::to_string(packet.type.size()) + " bytes; at most " + std::to_string(max_type_size);
  if (packet.data.size() > max_data_size)
    return "the data has " + std::to_string(packet.data.size()) + " bytes; at most " + std::to_string(max_data_size);
  if (has_control(packet.type) || has_control(packet.data)) return "STX (0x02) and ETX (0x03) cannot be sent in a frame";
  return "the type cannot hold \"|\"";
}

// "A.B.C.D" (any port) or "A.B.C.D:PORT".
bool parse_endpoint(const std::string& text, platform::Endpoint* endpoint) {
  std::size_t colon = text.find(':');
  long port = 0;
  if (colon != std::string::npos && !number(text.substr(colon + 1), 0, 65535, &port)) return false;
  if (!platform::parse_ipv4(text.substr(0, colon), &endpoint->address)) return false;
  endpoint->port = static_cast<std::uint16_t>(port);
  return true;
}

}  // namespace

TermOptions parse_term_options(const std::vector<std::string>& args) {
  TermOptions options;
  TermConfig& config = options.config;
  std::string type = "TXT";
  std::vector<std::string> packets;
  bool have_port = false;
  // The loop condition ends parsing as soon as any branch has set an error.
  for (std::size_t i = 0; i < args.size() && options.error.empty(); ++i) {
    const std::string& arg = args[i];
    // Checks the following argument against [low, high] and consumes it only when it fits. A
    // missing or out-of-range value records the error.
    auto value = [&](long low, long high, long* out) {
      if (i + 1 >= args.size() || !number(args[i + 1], low, high, out)) {
        options.error = arg + " needs a number from " + std::to_string(low) + " to " + std::to_string(high);
        return false;
      }
      ++i;
      return true;
    };
    long v = 0;
    if (arg == "--help" || arg == "-h" || arg == "/?") {
      options.help = true;
    } else if (arg == "--udp") {
      config.transport = Transport::udp;
    } else if (arg == "--tcp") {
      config.transport = Transport::tcp;
    } else if (arg == "--host") {
      if (i + 1 >= args.size() || !platform::parse_ipv4(args[i + 1], &config.server.address))
        options.error = "--host needs a dotted-decimal IPv4 address";
      else
        ++i;
    } else if (arg == "--bind") {
      if (i + 1 >= args.size() || !parse_endpoint(args[i + 1], &config.local))
        options.error = "--bind needs A.B.C.D or A.B.C.D:PORT";
      else
        ++i;
    } else if (arg == "--port") {
      // The comma operator sets the port and records that --port was given in one statement.
      if (value(1, 65535, &v)) config.server.port = static_cast<std::uint16_t>(v), have_port = true;
    } else if (arg == "--terminal") {
      // The number is bounded by max_terminal. The terminals that follow wrap past it when several
      // are run.
      if (value(0, max_terminal, &v)) config.first_terminal = static_cast<int>(v);
    } else if (arg == "--terminals") {
      if (value(1, 1000, &v)) config.terminals = static_cast<int>(v);
    } else if (arg == "--repeat") {
      if (value(1, 10000000, &v)) config.repeat = static_cast<int>(v);
    } else if (arg == "--keepalive") {
      if (value(0, 86400000, &v)) config.keepalive_ms = static_cast<std::uint32_t>(v);
    } else if (arg == "--wait") {
      if (value(0, 86400000, &v)) config.wait_ms = static_cast<std::uint32_t>(v);
    } else if (arg == "--resends") {
      if (value(0, 100, &v)) config.resends = static_cast<int>(v);
    } else if (arg == "--linger") {
      if (value(0, 86400000, &v)) config.linger_ms = static_cast<std::uint32_t>(v);
    } else if (arg == "--answers") {
      if (value(0, 10000000, &v)) config.answers = static_cast<int>(v);
    } else if (arg == "--type") {
      if (i + 1 >= args.size())
        options.error = "--type needs a packet type";
      else
        type = args[++i];
    } else if (arg == "--quiet" || arg == "-q") {
      options.quiet = true;
    } else if (arg.size() > 1 && arg[0] == '-' && arg[1] == '-') {
      options.error = "unknown option " + arg;
    } else {
      // Packets are kept as text until the loop ends, so the last --type given applies to every
      // packet without a bar.
      packets.push_back(arg);
    }
  }
  // --help returns before the --port check, so "qorterm --help" alone works.
  if (options.help || !options.error.empty()) return options;
  if (!have_port) {
    options.error = "--port is missing";
    return options;
  }
  if (config.local.port != 0 && config.terminals > 1) {
    // Every terminal would bind the same port; all but one would fail.
    options.error = "--bind with a port takes one terminal (--terminals 1)";
    return options;
  }
  // "TYPE|DATA", or DATA of the --type given before or after it.
  for (const std::string& p : packets) {
    // Splits at the first bar only: "CMD|a|b" gives type "CMD" and data "a|b".
    std::size_t bar = p.find('|');
    TermPacket packet = bar == std::string::npos ? TermPacket{type, p} : TermPacket{p.substr(0, bar), p.substr(bar + 1)};
    // Encoding with terminal 0 and sequence 0 tests only whether the type and data fit a data
    // frame.
    if (!encode_frame(TerminalFrame{0, 0, code_data, packet.type, packet.data})) {
      // The count of packets already accepted plus one gives a 1-based number for the packet that
      // failed.
      options.error = "packet " + std::to_string(config.packets.size() + 1) + ": " + packet_problem(packet);
      return options;
    }
    config.packets.push_back(packet);
  }
  return options;
}

// Printed for --help, and after the error message when the command line is not understood.
const char* term_usage_text() {
  return "Usage: qorterm --port N [options] [TYPE|DATA | DATA]...\n"
         "Simulates terminals that speak the terminal protocol to a link server.\n"
         "Every packet on the command line is sent as a data frame (DA); what comes\n"
         "back is printed, and each data frame waits for its acknowledgement.\n"
         "\n"
         "  --udp              datagrams, one frame each (the default)\n"
         "  --tcp              a TCP connection, one length-prefixed frame per packet\n"
         "  --host A.B.C.D     the link server's address (default 127.0.0.1)\n"
         "  --port N           the link server's port\n"
         "  --bind A.B.C.D[:P] the address (and port) the terminal sends from and\n"
         "                     listens on; a terminal on a cradle's device subnet\n"
         "                     binds its subnet address, and QorUsb's port P to hear\n"
         "                     QorUsb's broadcasts\n"
         "  --terminal N       terminal number, 0-999 (default 1)\n"
         "  --terminals K      simulate K terminals at once, numbered from --terminal on,\n"
         "                     each with its own socket; prints a summary\n"
         "  --repeat R         send the packets R times per terminal (default 1)\n"
         "  --type T           packet type of a packet given without \"|\" (default TXT)\n"
         "  --keepalive MS     send a keep-alive frame (KA) every MS milliseconds\n"
         "  --wait MS          how long to wait for each acknowledgement (default 2000)\n"
         "  --resends N        send a frame not acknowledged within --wait again, with\n"
         "                     the same sequence number, up to N times (default 0)\n"
         "  --linger MS        keep listening this long after the last packet (default 0)\n"
         "  --answers N        each terminal expects N frames of host data (AN) while it\n"
         "                     lingers; it stops listening once they are in\n"
         "  --quiet, -q        no line per frame, only the summary\n"
         "  --help             this text\n"
         "\n"
         "A UDP terminal first sends a keep-alive that tells the link server its\n"
         "port; every keep-alive carries it.\n"
         "\n"
         "Exit code: 0 when every data frame was acknowledged and its AK says a host\n"
         "took it (and, with --answers, every terminal got its answers); 1 when not (an\n"
         "AK of -11: no host pipe or data file took the data; -5: terminal refused);\n"
         "2 for a command line that was not understood.\n";
}

}  // namespace qor::linkserver
