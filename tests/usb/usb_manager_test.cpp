// QorUsb as the link server uses it: loaded by name, Start and Stop bound by
// name, real sockets on the loopback interface standing in for the link
// server and for a terminal on QorUsb's TCP port.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "platform/export_binder.h"
#include "platform/socket.h"
#include "qor/qorusb.h"
#include "tests/transports/transport_test_support.h"
#include "usb/device_notice_slot.h"
#include "usb/tcp_message_reader.h"

using namespace qor;
using platform::SocketKind;
using test::Socket;

namespace {

struct SocketLayer {
  SocketLayer() : started(platform::start_sockets()) {}
  ~SocketLayer() { platform::stop_sockets(); }
  int started;
};

struct QorUsbExports {
  QOR_BOUND_EXPORTS(QORUSB_EXPORTS)
};

class QorUsbTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(sockets_.started, 0);
    ASSERT_TRUE(server_.bind_loopback());
    platform::BindResult bound = usb_.load("QorUsb.dll");
    ASSERT_TRUE(bound) << bound.message();
  }
  void TearDown() override {
    if (usb_.module) usb_.unload();
  }

  // Starts on a free terminal port (another run may take one first).
  std::int32_t StartOnFreePort(const char* mode) {
    std::int32_t result = -1;
    for (int attempt = 0; attempt < 20 && result != 0; ++attempt) {
      port_ = test::free_port(SocketKind::stream);
      result = usb_.start(mode, port_, server_.port());
    }
    return result;
  }

  bool PortIsFree(SocketKind kind) {
    Socket probe(kind);
    return platform::bind_socket(probe.get(), {platform::any_address, port_});
  }

  QorUsbExports usb_;
  // Up before the first socket is made (Windows Sockets needs it).
  SocketLayer sockets_;
  Socket server_{SocketKind::datagram};
  std::uint16_t port_ = 0;
};

TEST_F(QorUsbTest, StartAndStopResults) {
  EXPECT_EQ(usb_.start("UDP", 1, 2), 87);
  EXPECT_EQ(usb_.stop(), -1);
  EXPECT_EQ(usb_.start(nullptr, 1, 2), 87);

  ASSERT_EQ(StartOnFreePort("udplan"), 0);
  EXPECT_EQ(usb_.start("UDPLAN", port_, server_.port()), -1);
  EXPECT_FALSE(PortIsFree(SocketKind::datagram));
  EXPECT_EQ(usb_.stop(), 1);
  EXPECT_EQ(usb_.stop(), -1);

  // Stop freed both ports: the same port starts again.
  EXPECT_TRUE(PortIsFree(SocketKind::datagram));
  EXPECT_TRUE(PortIsFree(SocketKind::stream));
  EXPECT_EQ(usb_.start("UdpWan", port_, server_.port()), 0);
  EXPECT_EQ(usb_.stop(), 1);
}

TEST_F(QorUsbTest, ATakenTerminalPortFailsTheStart) {
  Socket holder(SocketKind::datagram);
  ASSERT_TRUE(platform::bind_socket(holder.get(), {platform::any_address, 0}));
  port_ = holder.port();
  EXPECT_EQ(usb_.start("UDPLAN", port_, server_.port()), -1);
  EXPECT_EQ(usb_.stop(), -1);
  holder.close();
  // Nothing of the failed start holds the port.
  EXPECT_EQ(usb_.start("UDPLAN", port_, server_.port()), 0);
  EXPECT_EQ(usb_.stop(), 1);
}

TEST_F(QorUsbTest, UnloadingWithoutStopEndsEverything) {
  ASSERT_EQ(StartOnFreePort("UDPLAN"), 0);
  usb_.unload();
  EXPECT_TRUE(PortIsFree(SocketKind::datagram));
  EXPECT_TRUE(PortIsFree(SocketKind::stream));
}

// A terminal on QorUsb's TCP port reaches the link server, and the link
// server's answer comes back to it, through the worker.
TEST_F(QorUsbTest, RelaysBetweenATcpTerminalAndTheLinkServer) {
  ASSERT_EQ(StartOnFreePort("UDPLAN"), 0);
  Socket terminal(SocketKind::stream);
  ASSERT_TRUE(platform::connect_socket(terminal.get(), {platform::loopback_address, port_}));
  const std::string frame = std::string("\x02") + "12345678OR" + "order\x03" + "9999";

  // The worker may take the connection after the first message arrives;
  // either way the message is read once the client is in.
  std::uint8_t word[4];
  usb::PutLengthWord(static_cast<std::uint32_t>(frame.size()), word);
  std::string message = std::string(reinterpret_cast<char*>(word), 4) + frame;
  ASSERT_EQ(platform::send_bytes(terminal.get(), message.data(), static_cast<int>(message.size())),
            static_cast<int>(message.size()));

  ASSERT_EQ(platform::wait_readable(server_.get(), test::generous_ms), 1);
  char buffer[8192];
  platform::Endpoint from;
  int n = platform::receive_from(server_.get(), buffer, sizeof buffer, &from);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)), frame);

  // The answer goes to the terminal port; it comes out as one TCP message.
  const std::string answer = "answer";
  platform::send_to(server_.get(), answer.data(), static_cast<int>(answer.size()), {platform::loopback_address, port_});
  std::string got;
  while (got.size() < 4 + answer.size() && platform::wait_readable(terminal.get(), test::generous_ms) == 1) {
    int r = platform::receive_bytes(terminal.get(), buffer, sizeof buffer);
    if (r <= 0) break;
    got.append(buffer, static_cast<std::size_t>(r));
  }
  ASSERT_EQ(got.size(), 4 + answer.size());
  EXPECT_EQ(usb::LengthOfWord(reinterpret_cast<const std::uint8_t*>(got.data())), answer.size());
  EXPECT_EQ(got.substr(4), answer);

  // And the answer sent back to the loopback socket's port too.
  platform::send_to(server_.get(), answer.data(), static_cast<int>(answer.size()), from);
  got.clear();
  while (got.size() < 4 + answer.size() && platform::wait_readable(terminal.get(), test::generous_ms) == 1) {
    int r = platform::receive_bytes(terminal.get(), buffer, sizeof buffer);
    if (r <= 0) break;
    got.append(buffer, static_cast<std::size_t>(r));
  }
  EXPECT_EQ(got.substr(got.size() >= 4 ? 4 : 0), answer);
  EXPECT_EQ(usb_.stop(), 1);
}

// The device notice slot: a newer notice replaces an unread one, and one
// notice is taken once, while another thread posts.
TEST(DeviceNoticeSlot, KeepsOnlyTheNewestNoticeAndHandsItOverOnce) {
  usb::DeviceNoticeSlot slot;
  usb::DeviceNotice notice;
  EXPECT_FALSE(slot.Take(&notice));
  slot.Post({true, usb::DeviceKind::com_port, u"first"});
  slot.Post({false, usb::DeviceKind::sync_serial, u"second"});
  ASSERT_TRUE(slot.Take(&notice));
  EXPECT_EQ(notice.text, u"second");
  EXPECT_FALSE(notice.arrived);
  EXPECT_FALSE(slot.Take(&notice));
  EXPECT_FALSE(slot.event().wait(0));

  constexpr int kPosts = 2000;
  std::thread poster([&] {
    for (int i = 1; i <= kPosts; ++i) slot.Post({true, usb::DeviceKind::com_port, std::u16string(1, char16_t(i))});
  });
  int last = 0;
  while (last < kPosts) {
    ASSERT_TRUE(slot.event().wait(test::generous_ms));
    if (!slot.Take(&notice)) continue;
    int value = notice.text[0];
    EXPECT_GT(value, last);  // never an older notice, never one twice
    last = value;
  }
  poster.join();
}

}  // namespace
