// The win32 device links over a real serial line: a pair of COM ports
// joined back to back stands in for a cradle's USB serial line (the link
// opens one, the test plays the terminal on the other).
//
// Under Wine the pair is two pseudo-terminals that socat joins, mapped to
// COM ports by the test fixture (tests/usb/serial_pair.sh); the names come
// in QOR_SERIAL_PAIR ("COM41,COM42"). On Windows any null-modem pair of
// ports can be named there.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "usb/link_io.h"

using namespace qor;
using namespace qor::usb;

namespace {

bool UnderWine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version");
}

struct PortPair {
  std::u16string link;   // the port the link opens
  std::string terminal;  // the port the test plays the terminal on
};

bool NamedPair(PortPair* pair) {
  const char* names = std::getenv("QOR_SERIAL_PAIR");
  if (!names) return false;
  std::string text = names;
  std::size_t comma = text.find(',');
  if (comma == std::string::npos) return false;
  std::string link = "\\\\.\\" + text.substr(0, comma);
  pair->link.assign(link.begin(), link.end());
  pair->terminal = "\\\\.\\" + text.substr(comma + 1);
  return true;
}

// The terminal's end: plain blocking I/O with a time limit on reads.
class Terminal {
 public:
  explicit Terminal(const std::string& port)
      : handle_(CreateFileA(port.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)) {
    COMMTIMEOUTS timeouts = {};
    timeouts.ReadTotalTimeoutConstant = 5000;
    if (open()) SetCommTimeouts(handle_, &timeouts);
  }
  ~Terminal() {
    if (open()) CloseHandle(handle_);
  }
  bool open() const { return handle_ != INVALID_HANDLE_VALUE; }

  void Send(const std::string& bytes) {
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr));
    ASSERT_EQ(written, bytes.size());
  }
  // Reads until `count` bytes came or a read found none within its limit.
  std::string Receive(std::size_t count) {
    std::string got;
    char chunk[4096];
    DWORD n = 0;
    // Asks for no more than is due, so that a read does not wait out its
    // limit for bytes that will not come.
    while (got.size() < count &&
           ReadFile(handle_, chunk, static_cast<DWORD>(std::min(sizeof chunk, count - got.size())), &n, nullptr) &&
           n > 0)
      got.append(chunk, n);
    return got;
  }

 private:
  HANDLE handle_;
};

std::string Received(LinkChannel& channel) {
  std::string got;
  std::uint8_t buffer[64];
  for (;;) {
    LinkRead read = channel.Read(buffer, sizeof buffer);
    if (read.aborted || read.count == 0) return got;
    got.append(reinterpret_cast<const char*>(buffer), read.count);
  }
}

TEST(Win32SerialLink, CarriesBytesBothWaysAndLetsThePortGo) {
  PortPair pair;
  if (!NamedPair(&pair)) GTEST_SKIP() << "no serial pair is named (QOR_SERIAL_PAIR)";
  auto io = MakeLinkIo();
  OpenFailure failure = OpenFailure::none;
  std::unique_ptr<LinkChannel> channel = io->Open(pair.link, &failure);
  if (!channel && failure == OpenFailure::not_found) GTEST_SKIP() << "the serial pair is not mapped (is socat there?)";
  ASSERT_NE(channel, nullptr);
  EXPECT_EQ(failure, OpenFailure::none);
  Terminal terminal(pair.terminal);
  ASSERT_TRUE(terminal.open());
  HANDLE ready = reinterpret_cast<HANDLE>(channel->ReadyHandle());

  // A write arrives whole, in order.
  std::string message;
  for (int i = 0; i < 5000; ++i) message += static_cast<char>('A' + i % 26);
  channel->Write(reinterpret_cast<const std::uint8_t*>(message.data()), message.size());
  EXPECT_EQ(terminal.Receive(message.size()), message);

  // Wine ends every comm event wait on a pseudo-terminal at once as aborted
  // (its wait asks for serial driver state that a pseudo-terminal does not
  // keep), so the readiness and reads of the line are shown only on
  // Windows.
  if (!UnderWine()) {
    // Nothing waits: not ready, and a read takes nothing without waiting.
    EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_TIMEOUT);
    EXPECT_EQ(Received(*channel), "");
    // Bytes the terminal sends make the link ready and are read whole.
    terminal.Send(
        "\x02hello\x03"
        "0443");
    ASSERT_EQ(WaitForSingleObject(ready, 5000), WAIT_OBJECT_0);
    std::string got;
    while (got.size() < 11 && WaitForSingleObject(ready, 5000) == WAIT_OBJECT_0) got += Received(*channel);
    EXPECT_EQ(got,
              "\x02hello\x03"
              "0443");
    EXPECT_EQ(WaitForSingleObject(ready, 0), WAIT_TIMEOUT);
  }

  // Closing lets the port go at once, pending wait and all: it opens again.
  // That shows something only where a held port refuses a second opening
  // (Windows does, Wine does not).
  OpenFailure second = OpenFailure::none;
  bool heldPortRefused = io->Open(pair.link, &second) == nullptr;
  channel.reset();
  channel = io->Open(pair.link, &failure);
  if (heldPortRefused)
    EXPECT_NE(channel, nullptr);
  else
    std::printf("note: this system opens a held port twice; letting the port go is not shown here\n");
}

}  // namespace
