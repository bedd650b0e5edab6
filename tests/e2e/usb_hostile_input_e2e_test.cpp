// Hostile input against QorUsb's ports, in the stand-in link server as a
// real process: random datagrams from the device subnet and from 127.0.0.1,
// and random TCP streams (length words of any size, bodies cut short,
// connections replacing each other). Afterwards QorUsb still relays: a
// terminal's order reaches the host and the answer comes back. Natively the
// process's resident size is compared before and after the bulk of it.
//
// The traffic is seeded and bounded by count, so every run sends the same
// bytes; it takes a few seconds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/socket.h"
#include "tests/support/stand_in.h"
#include "tests/support/test_support.h"
#include "tests/transports/transport_test_support.h"

using namespace qor;
using test::Socket;

namespace {

void SetPlayedAdapter(bool on) {
  // 127.0.0.4 is a terminal on this device subnet; 127.0.0.1 stays the link server's.
#ifdef _WIN32
  _putenv(on ? "QOR_USB_ADAPTER=127.0.0.5/255.255.255.254" : "QOR_USB_ADAPTER=");
#else
  if (on)
    setenv("QOR_USB_ADAPTER", "127.0.0.5/255.255.255.254", 1);
  else
    unsetenv("QOR_USB_ADAPTER");
#endif
}

// The resident size of a native process in kB, 0 where it cannot be read
// (a Windows process under Wine has no /proc entry by its id).
long ResidentKb(std::uint32_t id) {
  if (test::on_win32) return 0;
  std::ifstream status("/proc/" + std::to_string(id) + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  return 0;
}

class Hostile {
 public:
  explicit Hostile(std::uint16_t port) : port_(port), random_(20240614) {
    platform::bind_socket(subnet_.get(), {0x7F000004, 0});  // 127.0.0.4
    platform::bind_socket(loopback_.get(), {platform::loopback_address, 0});
  }

  // Random bytes, often shaped like frames: an STX, a code at STX + 9 (a
  // direct one now and then), an ETX with four bytes or fewer after it.
  std::string Bytes(std::size_t most) {
    std::string bytes(Pick(most), '\0');
    for (char& c : bytes) c = static_cast<char>(Pick(256));
    if (bytes.size() > 16 && Pick(3) != 0) {
      static const char* const codes[] = {"KA", "SB", "KN", "JR", "DA", "AN"};
      std::size_t stx = Pick(bytes.size() - 15);
      bytes[stx] = '\x02';
      bytes.replace(stx + 9, 2, codes[Pick(6)]);
      bytes[stx + 11 + Pick(bytes.size() - stx - 11)] = '\x03';
    }
    return bytes;
  }

  // Datagrams of up to 7000 bytes (some longer than QorUsb takes in), from
  // the device subnet and from the link server's address.
  void Datagrams(int count) {
    for (int i = 0; i < count; ++i) {
      std::string bytes = Bytes(7000);
      Socket& from = Pick(4) == 0 ? loopback_ : subnet_;
      platform::send_to(from.get(), bytes.data(), static_cast<int>(bytes.size()), {platform::loopback_address, port_});
    }
  }

  // Connections that each send a few random messages and go: length words
  // of any size (top bit too), bodies of the stated size or cut short.
  void Streams(int count) {
    for (int i = 0; i < count; ++i) {
      Socket client(platform::SocketKind::stream);
      if (!platform::connect_socket(client.get(), {platform::loopback_address, port_})) continue;
      for (int message = 0, messages = static_cast<int>(Pick(4)); message < messages; ++message) {
        std::string body = Bytes(Pick(3) == 0 ? 9000 : 300);
        std::uint32_t length = Pick(3) == 0 ? static_cast<std::uint32_t>(random_()) : static_cast<std::uint32_t>(body.size());
        std::string stream(4, '\0');
        for (int b = 0; b < 4; ++b) stream[b] = static_cast<char>(length >> (8 * b));
        stream += body;
        if (Pick(4) == 0) stream.resize(Pick(stream.size() + 1));
        SendAll(client.get(), stream);
      }
    }
  }

 private:
  std::size_t Pick(std::size_t below) { return below == 0 ? 0 : random_() % below; }

  static void SendAll(platform::SocketHandle socket, const std::string& bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
      int n = platform::send_bytes(socket, bytes.data() + at, static_cast<int>(bytes.size() - at));
      if (n <= 0) return;
      at += static_cast<std::size_t>(n);
    }
  }

  std::uint16_t port_;
  std::mt19937 random_;
  Socket subnet_{platform::SocketKind::datagram};
  Socket loopback_{platform::SocketKind::datagram};
};

// A terminal on QorUsb's TCP port sends an order; the host answers it. The
// order may find the link server's UDP port still full of what QorUsb
// relayed before it, where a datagram can be lost: it is sent again when
// its acknowledgement does not come.
void OrderGoesThrough(const std::string& instance, std::uint16_t port, int terminal) {
  platform::Process host =
      platform::start_process(platform::quote_argument(test::helper_program("qorhost")) + " -i " + instance +
                                  " wait ORDERS 30000 send ORDERS " + std::to_string(terminal) + " ACCEPTED",
                              "");
  ASSERT_TRUE(host.started());
  platform::Process term = platform::start_process(
      platform::quote_argument(test::helper_program("qorterm")) + " --tcp --port " + std::to_string(port) +
          " --terminal " + std::to_string(terminal) + " --resends 5 --answers 1 --linger 30000 ORD|AFTER",
      "");
  ASSERT_TRUE(term.started());
  EXPECT_EQ(test::finish(host), 0) << "the host got the order and its answer was acknowledged";
  EXPECT_EQ(test::finish(term), 0) << "the terminal's order was acknowledged and the answer came back";
}

TEST(UsbHostileInput, RandomDatagramsAndStreamsLeaveQorUsbRelayingWithFlatMemory) {
  ASSERT_EQ(platform::start_sockets(), 0);
  SetPlayedAdapter(true);
  std::unique_ptr<test::StandIn> server;
  std::uint16_t usb = 0;
  for (int attempt = 0; attempt < 5 && !(server && server->up()); ++attempt) {
    server.reset();
    std::uint16_t udp = test::free_port(platform::SocketKind::datagram);
    usb = test::free_port(platform::SocketKind::stream);
    server = std::make_unique<test::StandIn>(
        test::unique_name("QH"), "--policy nak --udp " + std::to_string(udp) + " --usb UDPLAN," + std::to_string(usb),
        std::vector<std::string>{"pipe|ORDERS|ORD|000|Y"});
  }
  SetPlayedAdapter(false);
  ASSERT_TRUE(server && server->up());

  Hostile hostile(usb);
  // A first round (and one order) so that what is made once, at first use,
  // is in place before the size is taken.
  hostile.Datagrams(1000);
  hostile.Streams(30);
  OrderGoesThrough(server->instance(), usb, 3);
  long before = ResidentKb(server->process().id());

  hostile.Datagrams(20000);
  hostile.Streams(300);
  OrderGoesThrough(server->instance(), usb, 4);
  long after = ResidentKb(server->process().id());
  // Natively only, and not under the sanitizers: they keep freed memory
  // aside (AddressSanitizer's quarantine grows to hundreds of megabytes), so
  // the resident size tells nothing there.
#ifndef QOR_SANITIZED
  if (!test::on_win32) {
    ASSERT_GT(before, 0);
    EXPECT_LT(after - before, 4096) << "resident size " << before << " kB before, " << after << " kB after";
  }
#else
  (void)before;
  (void)after;
#endif
  server.reset();
  platform::stop_sockets();
}

}  // namespace
