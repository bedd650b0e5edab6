// Terminal frames through QorUsb: a terminal on QorUsb's TCP port sends
// length-prefixed frames, QorUsb (loaded by name, started in UDPLAN mode as
// a link server starts it) cuts them and sends each as a datagram to the
// link server's UDP port on 127.0.0.1, where this program takes them.
// Baseline in the same run: socat relaying the same TCP stream to the same
// kind of UDP port (socat TCP-LISTEN -> UDP-SENDTO; it cuts no frames, so
// each of its datagrams is whatever one read gave, length words included,
// and its frames are counted by bytes). The one-hop latency is also set
// against a datagram sent straight to the port (no hop at all).
//
//   usb_relay_bench [FRAMES] [ROUNDS]
//
// Figures: frames per second with at most 32 frames in flight (a terminal
// does not outrun the relay into losses), and the time from a frame's send
// on the terminal's connection to its datagram's arrival, p50/p99.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/free_port.h"
#include "bench/latency.h"
#include "platform/clock.h"
#include "platform/export_binder.h"
#include "platform/process.h"
#include "platform/socket.h"
#include "qor/qorusb.h"

using namespace qor::platform;
using qor::bench::Clock;
using qor::bench::figures;
using qor::bench::free_port;
using qor::bench::since;

namespace {

constexpr int kWindow = 32;
constexpr std::uint32_t kGiveUpMs = 2000;

// STX, terminal and sequence digits, the code "DA" at STX + 9, a body, ETX
// and its four trailing bytes: 64 bytes.
std::string Frame() { return std::string("\x02") + "00100007DA" + "ORD|" + std::string(44, 'x') + "\x03" + "0000"; }

std::string Message(const std::string& frame) {
  std::string message(4, '\0');
  auto length = static_cast<std::uint32_t>(frame.size());
  for (int i = 0; i < 4; ++i) message[static_cast<std::size_t>(i)] = static_cast<char>(length >> (8 * i));
  return message + frame;
}

bool SendAll(SocketHandle s, const std::string& bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    int n = send_bytes(s, bytes.data() + at, static_cast<int>(bytes.size() - at));
    if (n <= 0) return false;
    at += static_cast<std::size_t>(n);
  }
  return true;
}

// The link server's side: a UDP socket on 127.0.0.1 with room for bursts.
struct Receiver {
  Receiver() {
    socket = open_socket(SocketKind::datagram);
    set_receive_buffer(socket, 4 << 20);
    bind_socket(socket, {loopback_address, 0});
    Endpoint at;
    local_endpoint(socket, &at);
    port = at.port;
  }
  ~Receiver() { close_socket(socket); }
  // Bytes of the next datagram, or -1 when none came in time.
  int Take(std::uint32_t timeout_ms = kGiveUpMs) {
    if (wait_readable(socket, timeout_ms) != 1) return -1;
    return receive_from(socket, buffer, sizeof buffer);
  }
  SocketHandle socket;
  std::uint16_t port = 0;
  char buffer[65536];
};

struct Figures {
  double frames_per_second = 0;
  long lost = 0;
  std::vector<double> hop_us;
};

// `count` frames through the relay listening on `port`, with at most
// kWindow in flight; `unit` bytes arriving count as one frame.
Figures Measure(std::uint16_t port, Receiver& receiver, int count, int rounds, std::size_t unit) {
  Figures result;
  SocketHandle terminal = open_socket(SocketKind::stream);
  if (!connect_socket(terminal, {loopback_address, port})) {
    close_socket(terminal);
    return result;
  }
  set_no_delay(terminal, true);
  std::string message = Message(Frame());
  // Throughput.
  std::atomic<long> arrived{0};
  std::atomic<bool> stalled{false};
  auto start = Clock::now();
  std::thread sender([&] {
    for (long sent = 0; sent < count && !stalled; ++sent) {
      while (sent - arrived.load() >= kWindow && !stalled) std::this_thread::yield();
      if (!SendAll(terminal, message)) break;
    }
  });
  std::size_t bytes = 0;
  while (static_cast<long>(bytes / unit) < count) {
    int n = receiver.Take();
    if (n < 0) break;
    bytes += static_cast<std::size_t>(n);
    arrived = static_cast<long>(bytes / unit);
  }
  double seconds = since(start) / 1e6;
  stalled = true;
  sender.join();
  result.lost = count - arrived.load();
  result.frames_per_second = seconds > 0 ? static_cast<double>(arrived.load()) / seconds : 0;
  // Latency of one hop: one frame at a time.
  while (receiver.Take(50) >= 0) {
  }
  for (int i = 0; i < rounds; ++i) {
    auto sent_at = Clock::now();
    if (!SendAll(terminal, message) || receiver.Take() < 0) break;
    result.hop_us.push_back(since(sent_at));
  }
  close_socket(terminal);
  return result;
}

// No hop: the frame sent straight to the receiver as a datagram.
std::vector<double> Direct(Receiver& receiver, int rounds) {
  std::vector<double> us;
  SocketHandle s = open_socket(SocketKind::datagram);
  std::string frame = Frame();
  for (int i = 0; i < rounds; ++i) {
    auto sent_at = Clock::now();
    send_to(s, frame.data(), static_cast<int>(frame.size()), {loopback_address, receiver.port});
    if (receiver.Take() < 0) break;
    us.push_back(since(sent_at));
  }
  close_socket(s);
  return us;
}

struct QorUsb {
  QOR_BOUND_EXPORTS(QORUSB_EXPORTS)
};

bool Connectable(std::uint16_t port) {
  SocketHandle s = open_socket(SocketKind::stream);
  bool ok = connect_socket(s, {loopback_address, port});
  close_socket(s);
  return ok;
}

void Report(const char* what, const Figures& f, const Figures& base, const qor::bench::Figures& no_hop) {
  qor::bench::Figures hop = figures(f.hop_us);
  double base_rate = base.frames_per_second;
  std::printf("%-26s %12.0f %8.2fx %6ld %10.1f %10.1f %10.1f %10.1f\n", what, f.frames_per_second,
              base_rate > 0 ? f.frames_per_second / base_rate : 0.0, f.lost, hop.p50, hop.p99, hop.p50 - no_hop.p50,
              hop.p99 - no_hop.p99);
}

}  // namespace

int main(int argc, char** argv) {
  int count = argc > 1 ? std::atoi(argv[1]) : 200000;
  int rounds = argc > 2 ? std::atoi(argv[2]) : 20000;
  start_sockets();
  std::size_t frame_size = Frame().size();

  Figures usb, socat;
  {
    Receiver receiver;
    QorUsb qorusb;
    if (!qorusb.load("QorUsb.dll")) {
      std::fprintf(stderr, "usb_relay_bench: cannot load QorUsb\n");
      return 1;
    }
    std::uint16_t port = 0;
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
      std::uint16_t candidate = free_port();
      if (qorusb.start("UDPLAN", candidate, receiver.port) == 0) port = candidate;
    }
    if (port == 0) {
      std::fprintf(stderr, "usb_relay_bench: QorUsb did not start\n");
      return 1;
    }
    usb = Measure(port, receiver, count, rounds, frame_size);
    qorusb.stop();
  }
  {
    Receiver receiver;
    std::uint16_t port = free_port();
    Process relay = start_process("socat -b 65536 TCP-LISTEN:" + std::to_string(port) +
                                      ",bind=127.0.0.1,reuseaddr,fork UDP-SENDTO:127.0.0.1:" + std::to_string(receiver.port),
                                  "");
    if (!relay.started()) {
      std::fprintf(stderr, "usb_relay_bench: socat cannot start (./qor setup installs it)\n");
      return 1;
    }
    // With fork each connection gets its own relay process, so a probe
    // does not use up the listener.
    for (int tries = 0; tries < 200 && relay.running() && !Connectable(port); ++tries) sleep_ms(10);
    socat = Measure(port, receiver, count, rounds, frame_size + 4);
    relay.kill();
    relay.wait(5000);
  }
  std::vector<double> no_hop;
  {
    Receiver receiver;
    no_hop = Direct(receiver, rounds);
  }
  qor::bench::Figures direct = figures(no_hop);
  std::printf("%zu-byte frames, terminal TCP -> relay -> UDP on 127.0.0.1; %d frames, at most %d in flight\n",
              frame_size, count, kWindow);
  std::printf("%-26s %12s %9s %6s %10s %10s %10s %10s\n", "", "frames/s", "vs socat", "lost", "hop p50", "hop p99",
              "added p50", "added p99");
  Report("socat (baseline)", socat, socat, direct);
  Report("QorUsb (UDPLAN)", usb, socat, direct);
  std::printf("no hop (datagram straight to the port): p50 %.1f us, p99 %.1f us\n", direct.p50, direct.p99);
  stop_sockets();
  return 0;
}
