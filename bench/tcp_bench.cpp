// Frames through QorTcp, loaded by name as a link server loads it: a
// terminal connects, sends a length-prefixed frame, the serving thread takes
// it with QorTcp_WaitPacket and answers with QorTcp_Reply, and the terminal
// reads the answering frame. Baseline: the same round trip on a raw accepted
// socket that reads the length word and payload and sends one frame back, in
// the same run.
//
//   tcp_bench [ROUNDS] [SIZE]
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "bench/free_port.h"
#include "bench/latency.h"
#include "platform/export_binder.h"
#include "platform/socket.h"
#include "qor/qortcp.h"

using namespace qor::platform;
using qor::bench::Clock;
using qor::bench::figures;
using qor::bench::free_port;
using qor::bench::since;

namespace {

// Loops because receive_bytes may hand back only part of the request; returns false as soon as a
// call gives zero or less, leaving `into` partly filled.
bool read_exactly(SocketHandle s, char* into, int count) {
  while (count > 0) {
    int n = receive_bytes(s, into, count);
    if (n <= 0) return false;
    into += n;
    count -= n;
  }
  return true;
}

// A frame is a four-byte little-endian length word followed by the payload, so size 64 goes out as
// bytes 64,0,0,0 then 64 payload bytes. Success needs one send_bytes call to take all size + 4
// bytes.
bool send_frame(SocketHandle s, const char* payload, int size) {
  std::vector<char> frame(static_cast<std::size_t>(size) + 4);
  std::uint32_t length = static_cast<std::uint32_t>(size);
  for (int i = 0; i < 4; ++i) frame[static_cast<std::size_t>(i)] = static_cast<char>(length >> (8 * i));
  std::memcpy(frame.data() + 4, payload, static_cast<std::size_t>(size));
  return send_bytes(s, frame.data(), size + 4) == size + 4;
}

// Round trips of frames from a terminal connected to `port`.
std::vector<double> rounds_to(std::uint16_t port, int rounds, int size) {
  std::vector<double> us;
  SocketHandle terminal = open_socket(SocketKind::stream);
  if (!connect_socket(terminal, {loopback_address, port})) return us;
  // `back` holds size + 4 because the answer comes back framed; its bytes are read in full but
  // never checked.
  std::vector<char> packet(static_cast<std::size_t>(size), 'p'), back(static_cast<std::size_t>(size) + 4);
  for (int i = 0; i < rounds; ++i) {
    auto start = Clock::now();
    // Any failed send or short read ends the run early, so the result can hold fewer than `rounds`
    // timings.
    if (!send_frame(terminal, packet.data(), size) || !read_exactly(terminal, back.data(), size + 4)) break;
    us.push_back(since(start));
  }
  close_socket(terminal);
  return us;
}

struct QorTcp {
  QOR_BOUND_EXPORTS(QORTCP_EXPORTS)
};

std::vector<double> driver_rounds(int rounds, int size) {
  QorTcp driver;
  if (!driver.load("QorTcp.dll")) {
    std::fprintf(stderr, "tcp_bench: cannot load QorTcp\n");
    return {};
  }
  std::uint16_t port = 0;
  // Up to 20 candidate ports are offered; an init result of 1 is taken as success.
  for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
    std::uint16_t candidate = free_port();
    if (driver.init(candidate) == 1) port = candidate;
  }
  std::atomic<bool> done{false};
  std::thread server([&] {
    char address[32];
    std::vector<char> buffer(65536);
    // The flag is rechecked only when wait_packet returns, so stopping waits for the call in
    // progress to come back.
    while (!done) {
      int n = driver.wait_packet(50, 0, address, 65536, buffer.data());
      // Echoes the same n bytes it received as the reply.
      if (n > 0) driver.reply(0, 0, nullptr, n, buffer.data());
    }
  });
  std::vector<double> us = rounds_to(port, rounds, size);
  done = true;
  server.join();
  // Shut down only after the serving thread has joined, so no wait_packet call is still running.
  driver.tini();
  driver.unload();
  return us;
}

std::vector<double> raw_rounds(int rounds, int size) {
  SocketHandle listener = open_socket(SocketKind::stream);
  // Binding port 0 lets the system choose; local_endpoint then reads back the port the terminal
  // must dial.
  bind_socket(listener, {any_address, 0});
  listen_socket(listener);
  Endpoint at;
  local_endpoint(listener, &at);
  std::thread server([&] {
    SocketHandle s = accept_socket(listener);
    std::vector<char> buffer(65536);
    char word[4];
    // Serves the one accepted connection until the terminal closes it, which makes read_exactly
    // fail and lets join return.
    while (read_exactly(s, word, 4)) {
      // Rebuilds the little-endian length and clears the top bit so n is never negative; bytes
      // 64,0,0,0 give 64. A length above 65536 ends the loop.
      int n = static_cast<int>((static_cast<unsigned char>(word[0]) | static_cast<unsigned char>(word[1]) << 8 |
                                static_cast<unsigned char>(word[2]) << 16 | static_cast<unsigned char>(word[3]) << 24) &
                               0x7FFFFFFF);
      if (n > 65536 || !read_exactly(s, buffer.data(), n) || !send_frame(s, buffer.data(), n)) break;
    }
    close_socket(s);
  });
  std::vector<double> us = rounds_to(at.port, rounds, size);
  server.join();
  close_socket(listener);
  return us;
}

void report(const char* what, const std::vector<double>& us, const qor::bench::Figures& base, double seconds) {
  qor::bench::row(what, us, base);
  // The rate divides completed rounds by the whole phase's wall time, setup included: 20000 rounds
  // in 2.5 s prints 8000.
  std::printf("%-34s %8.0f frames per second each way\n", "", seconds > 0 ? static_cast<double>(us.size()) / seconds : 0.0);
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = argc > 1 ? std::atoi(argv[1]) : 20000;
  int size = argc > 2 ? std::atoi(argv[2]) : 64;
  start_sockets();
  auto start = Clock::now();
  std::vector<double> raw = raw_rounds(rounds, size);
  double raw_seconds = since(start) / 1e6;
  start = Clock::now();
  // Timed from before loading, so the driver's load, init and teardown count in its seconds.
  std::vector<double> driver = driver_rounds(rounds, size);
  double driver_seconds = since(start) / 1e6;
  // The raw run's figures are the base for both rows, so the raw row's ratio is against itself.
  qor::bench::Figures base = figures(raw);
  std::printf("TCP frame round trips of %d-byte packets on 127.0.0.1 (microseconds)\n", size);
  std::printf("%-34s %8s %10s %10s %10s %9s\n", "", "rounds", "p50", "p99", "mean", "p50 ratio");
  report("raw framed socket", raw, base, raw_seconds);
  report("QorTcp WaitPacket + Reply", driver, base, driver_seconds);
  stop_sockets();
  return 0;
}
