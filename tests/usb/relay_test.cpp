// The relay with real sockets on the loopback interface. A device subnet is
// played on 127.0.0.0/8: the adapter address 127.0.0.5 with the mask
// 255.255.255.254 makes 127.0.0.4 a terminal on the subnet, while the link
// server stays at 127.0.0.1.
#include "usb/relay.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/socket.h"
#include "tests/support/test_support.h"
#include "tests/transports/transport_test_support.h"
#include "usb/tcp_message_reader.h"

using namespace qor;
using platform::Endpoint;
using platform::SocketKind;
using test::Socket;
using usb::Relay;
using usb::RelayMode;

namespace {

// Keeps the result of start_sockets for SetUp to check against 0, and stops the socket layer when
// destroyed.
struct SocketLayer {
  SocketLayer() : started(platform::start_sockets()) {}
  ~SocketLayer() { platform::stop_sockets(); }
  int started;
};

constexpr std::uint32_t kTerminalAddress = 0x7F000004;  // 127.0.0.4
constexpr std::uint32_t kAdapterAddress = 0x7F000005;   // 127.0.0.5
constexpr std::uint32_t kSubnetMask = 0xFFFFFFFE;

// Same layout as the frame cutter's frames, with body "body", so each frame is 20 bytes.
std::string F(const std::string& code) { return std::string("\x02") + "12345678" + code + "body\x03" + "9999"; }

// Every sync call does nothing. ReleaseUdpPort counts the request and declines it, so a port held
// by someone else stays held.
class NoSync : public usb::SyncControl {
 public:
  void BeginSyncControl() override {}
  void EndSyncControl() override {}
  platform::Event* SyncEvent() override { return nullptr; }
  bool TakeSyncChange(bool*) override { return false; }
  bool ReleaseUdpPort(std::uint16_t) override {
    ++release_asked;
    return false;
  }
  int release_asked = 0;
};

struct Datagram {
  std::string bytes;
  Endpoint from;
};

class RelayTest : public ::testing::Test {
 protected:
  // The link server's socket gets its own loopback port, which each relay is told as the server
  // port.
  void SetUp() override {
    ASSERT_EQ(sockets_.started, 0);
    ASSERT_TRUE(server_.bind_loopback());
  }
  void TearDown() override { relay_.reset(); }

  // free_port only finds a port that is free at that moment, so the relay may lose it before
  // binding. Up to 20 fresh relays are tried, each with a new candidate used for both the UDP
  // sockets and the TCP listener. port_ must be 0 beforehand or no attempt is made.
  void Open(RelayMode mode) {
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
      relay_ = std::make_unique<Relay>(sync_);
      std::uint16_t candidate = test::free_port(SocketKind::datagram);
      if (relay_->OpenRelaySockets(mode, candidate, server_.port()) && relay_->OpenTcpListener(candidate))
        port_ = candidate;
    }
    ASSERT_NE(port_, 0);
    relay_->adapter().Set(kAdapterAddress, kSubnetMask);
  }

  // The link server's socket takes the next datagram.
  Datagram ServerReceives() {
    Datagram d;
    // If nothing arrives within the limit, an empty datagram comes back, and the comparison of its
    // bytes then fails.
    if (platform::wait_readable(server_.get(), test::generous_ms) != 1) return d;
    char buffer[8192];
    int n = platform::receive_from(server_.get(), buffer, sizeof buffer, &d.from);
    if (n > 0) d.bytes.assign(buffer, static_cast<std::size_t>(n));
    return d;
  }

  // The relay takes one datagram of `socket`, as the worker does when woken.
  Relay::Received RelayTakes(platform::SocketHandle socket, std::string* bytes = nullptr) {
    // Waits first, so ReceiveDatagram is only called with a datagram ready, as when the worker is
    // woken.
    EXPECT_EQ(platform::wait_readable(socket, test::generous_ms), 1);
    Relay::Received r = relay_->ReceiveDatagram(socket, buffer_);
    if (bytes) bytes->assign(reinterpret_cast<char*>(buffer_), r.count);
    return r;
  }

  void Forward(const std::string& data) {
    relay_->ForwardToServer(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  }

  // Binding to the given address with port 0 makes that address the source of what this socket
  // sends.
  std::unique_ptr<Socket> From(std::uint32_t address) {
    auto s = std::make_unique<Socket>(SocketKind::datagram);
    EXPECT_TRUE(platform::bind_socket(s->get(), {address, 0}));
    return s;
  }

  // sync_ is declared before relay_, so each Relay made from it is destroyed first.
  NoSync sync_;
  // Up before the first socket is made (Windows Sockets needs it).
  SocketLayer sockets_;
  Socket server_{SocketKind::datagram};
  std::unique_ptr<Relay> relay_;
  std::uint16_t port_ = 0;
  // The buffer both ReceiveDatagram and HandleTcpEvent fill; its contents are read back as r.count
  // bytes.
  std::uint8_t buffer_[usb::kReceiveBufferSize];
};

// In LAN mode, a frame with a direct code leaves by the terminal socket and the others by the
// loopback socket. A direct frame from before the link server first sent anything is dropped. In
// WAN mode every frame leaves by the terminal socket.
TEST_F(RelayTest, RoutesEachFrameByModeAndCode) {
  enum Via { terminal, loopback };
  struct Case {
    const char* what;
    RelayMode mode;
    bool server_spoke;  // a datagram of the link server came first
    std::string data;
    std::vector<std::pair<std::string, Via>> sent;
  };
  const Case cases[] = {
      {"LAN, each frame by its own code",
       RelayMode::lan,
       true,
       F("KA") + F("OR") + F("JR"),
       {{F("KA"), terminal}, {F("OR"), loopback}, {F("JR"), terminal}}},
      {"LAN, leading bytes with the first, tail kept",
       RelayMode::lan,
       true,
       "lead" + F("SB") + "\x02tail",
       {{"lead" + F("SB"), terminal}}},
      {"LAN, direct code before the link server spoke is lost",
       RelayMode::lan,
       false,
       F("KN") + F("OR"),
       {{F("OR"), loopback}}},
      {"WAN, everything from the terminal socket",
       RelayMode::wan,
       false,
       F("KA") + F("OR"),
       {{F("KA"), terminal}, {F("OR"), terminal}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Reset so Open makes and binds a new relay for this case.
    port_ = 0;
    Open(c.mode);
    if (c.server_spoke) {
      // The server's "hi" shows the relay where the link server is. It is handled, not from a
      // device, and its port is recorded as the server's.
      platform::send_to(server_.get(), "hi", 2, {platform::loopback_address, port_});
      Relay::Received r = RelayTakes(relay_->terminal_socket());
      EXPECT_TRUE(r.handled && r.count == 2 && !r.from_device);
      EXPECT_EQ(relay_->last_server_address().port, server_.port());
    }
    Forward(c.data);
    // A marker that always arrives shows that nothing else was sent.
    const std::string marker = F("ZZ");
    relay_->ForwardToServer(reinterpret_cast<const std::uint8_t*>(marker.data()), marker.size());
    // Each datagram's source port is compared with the local port of the socket that should have
    // sent it.
    for (const auto& [bytes, via] : c.sent) {
      Datagram d = ServerReceives();
      EXPECT_EQ(d.bytes, bytes);
      Endpoint local;
      platform::local_endpoint(via == terminal ? relay_->terminal_socket() : relay_->loopback_socket(), &local);
      EXPECT_EQ(d.from.port, local.port);
    }
    EXPECT_EQ(ServerReceives().bytes, marker);
    // Closing the relay's sockets here frees them before the next case opens new ones.
    relay_.reset();
  }
}

// Handled datagrams with count 0 were dropped. A terminal on the subnet is taken as from a device,
// and the link server's datagram is taken but not as from a device. The relay's own address, any
// other sender, and a relay with no adapter are all dropped.
TEST_F(RelayTest, TakesDatagramsOnlyFromTheSubnetAndTheLinkServer) {
  Open(RelayMode::lan);
  struct Case {
    const char* what;
    std::uint32_t mask;
    std::uint32_t from;
    std::size_t count;
    bool from_device;
  };
  const Case cases[] = {
      {"terminal on the subnet", kSubnetMask, kTerminalAddress, 5, true},
      {"the PC's own adapter address", kSubnetMask, kAdapterAddress, 0, false},
      {"the link server", kSubnetMask, platform::loopback_address, 5, false},
      {"any other address", kSubnetMask, 0x7F000009, 0, false},
      {"no adapter known: subnet not taken", 0, kTerminalAddress, 0, false},
  };
  for (const Case& c : cases) {
    // Wine binds a datagram socket given 127.0.0.x to the loopback interface
    // as a whole, so its datagrams leave from 127.0.0.1; Windows, like Linux,
    // sends them from the address bound. Only the link server's case can be
    // played there.
    if (test::on_win32 && c.from != platform::loopback_address) continue;
    // The adapter is set per case; a mask of 0 clears the address too, leaving no subnet.
    relay_->adapter().Set(c.mask ? kAdapterAddress : 0, c.mask);
    auto sender = From(c.from);
    platform::send_to(sender->get(), "frame", 5, {platform::loopback_address, port_});
    std::string bytes;
    Relay::Received r = RelayTakes(relay_->terminal_socket(), &bytes);
    EXPECT_TRUE(r.handled) << c.what;
    EXPECT_EQ(r.count, c.count) << c.what;
    EXPECT_EQ(r.from_device, c.from_device) << c.what;
  }
  // What the link server sends back to the loopback socket.
  Forward(F("OR"));
  Datagram d = ServerReceives();
  platform::send_to(server_.get(), "answer", 6, d.from);
  std::string bytes;
  Relay::Received r = RelayTakes(relay_->loopback_socket(), &bytes);
  EXPECT_TRUE(r.handled && !r.from_device);
  EXPECT_EQ(bytes, "answer");
}

TEST_F(RelayTest, AskForThePortToBeReleasedOnceWhenItIsTaken) {
  Socket holder(SocketKind::datagram);
  // Binding to port 0 takes a free port that the relay then cannot bind.
  ASSERT_TRUE(platform::bind_socket(holder.get(), {platform::any_address, 0}));
  Relay relay(sync_);
  // The port is already bound by holder, so opening fails after exactly one release request, which
  // NoSync declines.
  EXPECT_FALSE(relay.OpenRelaySockets(RelayMode::lan, holder.port(), server_.port()));
  EXPECT_EQ(sync_.release_asked, 1);
}

// A terminal on the TCP port.
class TcpTerminal {
 public:
  explicit TcpTerminal(std::uint16_t port) {
    EXPECT_TRUE(platform::connect_socket(socket_.get(), {platform::loopback_address, port}));
  }
  void Send(const std::string& bytes) {
    EXPECT_EQ(platform::send_bytes(socket_.get(), bytes.data(), static_cast<int>(bytes.size())),
              static_cast<int>(bytes.size()));
  }
  // Sends the four-byte length word followed by the body in a single send.
  void SendMessage(const std::string& body) {
    std::uint8_t w[4];
    usb::PutLengthWord(static_cast<std::uint32_t>(body.size()), w);
    Send(std::string(reinterpret_cast<char*>(w), 4) + body);
  }
  // The next message; "" when the connection ended.
  std::string ReceiveMessage() {
    std::string header = ReceiveExactly(4);
    if (header.size() < 4) return "";
    // The length word gives how many body bytes to read; a short body comes back short.
    return ReceiveExactly(usb::LengthOfWord(reinterpret_cast<const std::uint8_t*>(header.data())));
  }
  // True when the relay ended this connection.
  bool Ended() {
    // A timeout reports false. Readable data that reads as 0 bytes or an error means the
    // connection was closed.
    char c;
    return platform::wait_readable(socket_.get(), test::generous_ms) == 1 &&
           platform::receive_bytes(socket_.get(), &c, 1) <= 0;
  }
  Socket& socket() { return socket_; }

 private:
  // Reads until n bytes have come, and stops early on a timeout or a closed connection. Callers
  // see the shortfall in the length of what is returned.
  std::string ReceiveExactly(std::size_t n) {
    std::string out;
    char buffer[4096];
    while (out.size() < n) {
      if (platform::wait_readable(socket_.get(), test::generous_ms) != 1) break;
      int got =
          platform::receive_bytes(socket_.get(), buffer, static_cast<int>(std::min(sizeof buffer, n - out.size())));
      if (got <= 0) break;
      out.append(buffer, static_cast<std::size_t>(got));
    }
    return out;
  }
  Socket socket_{SocketKind::stream};
};

class RelayTcpTest : public RelayTest {
 protected:
  // The terminal connects first, then the relay handles the listener's event and takes this
  // connection as its client.
  std::unique_ptr<TcpTerminal> Accept() {
    auto t = std::make_unique<TcpTerminal>(port_);
    EXPECT_EQ(platform::wait_readable(relay_->tcp_listener(), test::generous_ms), 1);
    EXPECT_TRUE(relay_->HandleTcpEvent(relay_->tcp_listener(), buffer_).handled);
    return t;
  }
  // The relay reads what the client sent, as the worker does when woken.
  std::string RelayReads(bool* handled = nullptr) {
    // The relay handles the client's socket only when it is readable, as the worker does when
    // woken.
    EXPECT_EQ(platform::wait_readable(relay_->tcp_client(), test::generous_ms), 1);
    Relay::Received r = relay_->HandleTcpEvent(relay_->tcp_client(), buffer_);
    if (handled) *handled = r.handled;
    return std::string(reinterpret_cast<char*>(buffer_), r.count);
  }
};

// Messages come to the relay whole. A 6469-byte body is cut to the first 6169 bytes, the rest is
// skipped, and the next read gives "next". The reply is sent with a length word, which
// ReceiveMessage decodes.
TEST_F(RelayTcpTest, ReadsMessagesAndAnswersTheClient) {
  Open(RelayMode::lan);
  auto terminal = Accept();
  terminal->SendMessage(F("OR"));
  EXPECT_EQ(RelayReads(), F("OR"));

  std::string body(6169 + 300, 'q');
  terminal->SendMessage(body);
  terminal->SendMessage("next");
  EXPECT_EQ(RelayReads(), body.substr(0, 6169));
  EXPECT_EQ(RelayReads(), "next");

  const std::string answer = "from the link server";
  EXPECT_TRUE(relay_->SendToTcpClient(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size()));
  EXPECT_EQ(terminal->ReceiveMessage(), answer);
}

// Accepting the second connection closes the first, and the relay reads from the second.
TEST_F(RelayTcpTest, ANewerConnectionReplacesTheOlder) {
  Open(RelayMode::lan);
  auto first = Accept();
  auto second = Accept();
  EXPECT_TRUE(first->Ended());
  second->SendMessage("still here");
  EXPECT_EQ(RelayReads(), "still here");
}

// The length word promises 100 bytes, but only 9 come before the close. The read is handled with
// no bytes, the client is cleared, and sending fails. The terminal socket still relays a datagram
// from the subnet.
TEST_F(RelayTcpTest, APeerClosingMidBodyLeavesTheDatagramsServed) {
  Open(RelayMode::lan);
  auto terminal = Accept();
  std::uint8_t w[4];
  usb::PutLengthWord(100, w);
  terminal->Send(std::string(reinterpret_cast<char*>(w), 4) + "only part");
  terminal->socket().close();
  bool handled = false;
  EXPECT_EQ(RelayReads(&handled), "");
  EXPECT_TRUE(handled);
  EXPECT_EQ(relay_->tcp_client(), platform::invalid_socket);
  EXPECT_FALSE(relay_->SendToTcpClient(reinterpret_cast<const std::uint8_t*>("x"), 1));

  auto sender = From(kTerminalAddress);
  platform::send_to(sender->get(), "frame", 5, {platform::loopback_address, port_});
  EXPECT_EQ(RelayTakes(relay_->terminal_socket()).count, 5u);
}

TEST_F(RelayTcpTest, AClientThatStopsReadingOrSendingIsLetGo) {
  Open(RelayMode::lan);
  {
    // Never reads: once its buffers are full a message cannot go out whole
    // within the send limit, and the client is dropped rather than costing
    // that limit on every later message.
    auto terminal = Accept();
    const std::string message(6000, 'm');
    bool sent = true;
    // 6000-byte messages are sent until one fails. The 100000 bound only ends the loop if sending
    // never fails.
    for (int i = 0; i < 100000 && sent; ++i)
      sent = relay_->SendToTcpClient(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
    EXPECT_FALSE(sent);
    EXPECT_EQ(relay_->tcp_client(), platform::invalid_socket);
  }
  {
    // Stops in the middle of a message and stays connected: the read ends
    // (the client is stalled) and the connection is let go.
    auto terminal = Accept();
    std::uint8_t w[4];
    usb::PutLengthWord(100, w);
    // The terminal stays connected but never sends the other 91 bytes. The relay gives up on the
    // message, returns nothing, and closes its side, which Ended sees.
    terminal->Send(std::string(reinterpret_cast<char*>(w), 4) + "only part");
    bool handled = false;
    EXPECT_EQ(RelayReads(&handled), "");
    EXPECT_TRUE(handled);
    EXPECT_EQ(relay_->tcp_client(), platform::invalid_socket);
    EXPECT_TRUE(terminal->Ended());
  }
}

// The broadcast comes back handled with 0 bytes and leaves the server address port at 0. Relaying
// it would send it round again, and it would also be taken for the link server's address.
TEST_F(RelayTest, ItsOwnBroadcastComingBackIsNotTakenForTheLinkServer) {
  // 127.0.0.5/31: the subnet's broadcast address is the adapter's own, so
  // the broadcast comes back to the terminal socket from 127.0.0.1.
  Open(RelayMode::lan);
  const std::string data = "to every terminal";
  relay_->BroadcastToSubnet(reinterpret_cast<const std::uint8_t*>(data.data()), data.size());
  Relay::Received back = RelayTakes(relay_->terminal_socket());
  EXPECT_TRUE(back.handled);
  EXPECT_EQ(back.count, 0u) << "relayed again, it would go round for ever";
  EXPECT_EQ(relay_->last_server_address().port, 0) << "nor does it become the address of the link server";
}

}  // namespace

namespace {

// The broadcast address is the address with the mask's host bits set. For example, 0x7F000006 with
// a 30-bit mask gives 0x7F000007, and a 32-bit mask gives the address itself. A zero address, zero
// mask, empty text or unreadable text gives 0.
TEST(AdapterAddress, FollowsTheBroadcastRule) {
  struct Case {
    const char* address;
    const char* mask;
    std::uint32_t broadcast;
  };
  const Case cases[] = {
      {"192.168.55.100", "255.255.255.0", 0xC0A837FF},  // 192.168.55.255
      {"192.168.55.100", "0.0.0.0", 0},
      {"0.0.0.0", "255.255.255.0", 0},
      {"127.0.0.6", "255.255.255.252", 0x7F000007},
      {"169.254.2.2", "255.255.255.255", 0xA9FE0202},
      {"", "", 0},
      {"not an address", "255.255.255.0", 0},
  };
  for (const Case& c : cases) {
    usb::AdapterAddress adapter;
    adapter.SetFromText(c.address, c.mask);
    EXPECT_EQ(adapter.broadcast, c.broadcast) << c.address << " " << c.mask;
  }
  usb::AdapterAddress adapter;
  adapter.Set(0x7F000005, 0xFFFFFFFE);
  // Clear sets address, mask and broadcast to zero, which the OR of the three checks at once.
  adapter.Clear();
  EXPECT_EQ(adapter.address | adapter.mask | adapter.broadcast, 0u);
}

}  // namespace
