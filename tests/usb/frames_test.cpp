// The frame cutter and the TCP message reader on their own: the cutting
// rules as a table, and the reader against scripted byte sources that split,
// stall and end the stream where a real connection may.
#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

#include "usb/frame_cutter.h"
#include "usb/tcp_message_reader.h"

using namespace qor::usb;

namespace {

// Runs CutFrames over the string and turns each delivered frame into its bytes, a "|", then its
// two-character code, or nothing after the "|" when the frame's code starts with a zero byte. When
// asked, it also stores CutFrames' result in covered. For example, Cut(F("AB")) gives one entry,
// F("AB") + "|AB".
std::vector<std::string> Cut(const std::string& data, std::size_t* covered = nullptr) {
  std::vector<std::string> frames;
  std::size_t n = CutFrames(reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), [&](const Frame& f) {
    frames.emplace_back(reinterpret_cast<const char*>(f.data), f.size);
    // A zero first code byte means the frame carried no code, so nothing follows the "|". This is
    // what the "frame too short for a code" case expects.
    frames.back() += "|" + std::string(f.code[0] ? f.code : "", f.code[0] ? 2 : 0);
  });
  if (covered) *covered = n;
  return frames;
}

// STX, eight bytes of header, the code, a body, ETX and the four tail bytes.
std::string F(const std::string& code, const std::string& body = "data") {
  // Layout: STX at offset 0, header at 1 to 8, code at 9 and 10, then the body, ETX and four tail
  // bytes. With the default body, F("KA") is 1 + 8 + 2 + 4 + 1 + 4 = 20 bytes.
  return std::string("\x02") + "12345678" + code + body + "\x03" + "9999";
}

// The rules as the cases pin them. A frame ends four bytes after an ETX that follows an STX. Bytes
// before the first STX go with the first frame. An unfinished tail is not delivered. The code is
// the two bytes after the header of the last STX before the ETX.
TEST(FrameCutter, CutsFramesByTheirEtxAndTail) {
  struct Case {
    const char* what;
    std::string data;
    std::vector<std::string> frames;  // each frame, "|", its code
  };
  const Case cases[] = {
      {"two back to back", F("KA") + F("OR"), {F("KA") + "|KA", F("OR") + "|OR"}},
      {"leading bytes travel with the first", "junk" + F("AB"), {"junk" + F("AB") + "|AB"}},
      {"trailing partial frame kept back",
       F("AB") + "\x02"
                 "12345678XY\x03"
                 "99",
       {F("AB") + "|AB"}},
      {"ETX with fewer than four bytes after it",
       "\x02"
       "12345678XY\x03"
       "999",
       {}},
      {"ETX before any STX ends nothing",
       "\x03"
       "9999" +
           F("AB"),
       {"\x03"
        "9999" +
        F("AB") + "|AB"}},
      {"no STX since the last frame",
       F("AB") + "xx\x03"
                 "9999",
       {F("AB") + "|AB"}},
      {"code read at the most recent STX",
       "\x02"
       "abc" +
           F("JR"),
       {"\x02"
        "abc" +
        F("JR") + "|JR"}},
      {"frame too short for a code",
       "\x02"
       "\x03"
       "9999",
       {std::string("\x02"
                    "\x03"
                    "9999") +
        "|"}},
      {"empty", "", {}},
  };
  // Each case compares the whole list of frames, so an extra or missing frame fails it, and the
  // description names the case.
  for (const Case& c : cases) EXPECT_EQ(Cut(c.data), c.frames) << c.what;
}

// With "x" + F("AB") + "\x02tail", the result counts 1 + 20 = 21 bytes. The unfinished "\x02tail"
// is left outside it, for the caller to keep for the next read.
TEST(FrameCutter, ReportsWhatTheFramesCover) {
  std::size_t covered = 0;
  Cut("x" + F("AB") + "\x02tail", &covered);
  EXPECT_EQ(covered, 1 + F("AB").size());
}

// Only these four upper-case codes are direct. Lower case, a reversed pair, a near miss and zero
// bytes are all rejected.
TEST(FrameCutter, KnowsTheDirectCodes) {
  for (const char* code : {"KA", "SB", "KN", "JR"}) EXPECT_TRUE(IsDirectCode(code)) << code;
  for (const char* code : {"ka", "KB", "AK", "OR", "\0\0"}) EXPECT_FALSE(IsDirectCode(code)) << code;
}

// Hands out scripted pieces; an empty piece is a moment with nothing to read.
class ScriptedSource : public MessageSource {
 public:
  // Each receive takes bytes from the front piece. An empty piece stands for one read with nothing
  // there and is then dropped.
  std::deque<std::string> pieces;
  // Decides what receive reports once the pieces run out: closed, or would_block for a peer that
  // stays connected and silent.
  bool closes_at_end = true;
  // Counts the calls to wait_readable, so a test can see how often the reader waited.
  int waits = 0;

  // A piece longer than capacity is handed out over several calls. What is left of it stays at the
  // front until it is used up.
  int receive(std::uint8_t* buffer, std::size_t capacity) override {
    if (pieces.empty()) return closes_at_end ? closed : would_block;
    std::string& piece = pieces.front();
    if (piece.empty()) {
      pieces.pop_front();
      return would_block;
    }
    std::size_t n = std::min(capacity, piece.size());
    std::copy(piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(n), buffer);
    piece.erase(0, n);
    if (piece.empty()) pieces.pop_front();
    return static_cast<int>(n);
  }
  // Reports readable at once every time, so only receive decides when data is missing; the call is
  // counted.
  int wait_readable(std::uint32_t) override {
    ++waits;
    return 1;
  }
};

// Encodes a length with PutLengthWord, the same form ReadTcpMessage decodes.
std::string Word(std::uint32_t length) {
  std::uint8_t w[4];
  PutLengthWord(length, w);
  return std::string(reinterpret_cast<char*>(w), 4);
}

// Writes the value lowest byte first with no masking, so a case can set bits PutLengthWord may
// leave clear, such as the top bit.
std::string RawWord(std::uint32_t value) {
  return std::string{char(value), char(value >> 8), char(value >> 16), char(value >> 24)};
}

// Each expected entry is the result of one ReadTcpMessage call, with "" for a read that returns 0
// bytes. A length of 0 gives an empty read, and the next read still finds "hi". A stream closed
// inside the header or the body gives 0.
TEST(TcpMessageReader, ReadsMessagesAsTheLengthWordSays) {
  struct Case {
    const char* what;
    std::vector<std::string> pieces;
    std::vector<std::string> messages;  // what successive reads give ("" for none)
  };
  const Case cases[] = {
      {"one message", {Word(3) + "abc"}, {"abc"}},
      {"split anywhere, with stalls",
       {Word(5).substr(0, 1), "", Word(5).substr(1, 2), Word(5).substr(3) + "ab", "", "c", "de"},
       {"abcde"}},
      {"length 0 gives none, next one read", {Word(0) + Word(2) + "hi"}, {"", "hi"}},
      {"top bit ignored", {RawWord(0x80000002u) + "ok"}, {"ok"}},
      {"closed mid-body", {Word(10) + "abc"}, {""}},
      {"closed mid-header", {"\x01\x00"}, {""}},
  };
  for (const Case& c : cases) {
    ScriptedSource source;
    // Each case gets a fresh source, so nothing left over from one case reaches the next.
    source.pieces.assign(c.pieces.begin(), c.pieces.end());
    for (const std::string& expected : c.messages) {
      std::uint8_t buffer[64];
      // 64 bytes is more than any body in this table, so these messages are never cut.
      std::size_t n = ReadTcpMessage(source, buffer, sizeof buffer);
      EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), n), expected) << c.what;
    }
  }
}

// The body is 7169 bytes and the buffer 6169. The first read fills the buffer with the first 6169
// bytes. The reader must also consume the other 1000, since the second read has to start at
// Word(4) and return "next".
TEST(TcpMessageReader, CutsALongBodyAndFindsTheNextMessage) {
  std::string body(6169 + 1000, 'x');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>('a' + i % 26);
  ScriptedSource source;
  source.pieces = {Word(static_cast<std::uint32_t>(body.size())) + body + Word(4) + "next"};
  std::vector<std::uint8_t> buffer(6169);
  ASSERT_EQ(ReadTcpMessage(source, buffer.data(), buffer.size()), 6169u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), body.substr(0, 6169));
  ASSERT_EQ(ReadTcpMessage(source, buffer.data(), buffer.size()), 4u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 4), "next");
}

// The source hands out Word(10) + "abc" and then reports would_block without end. The give-up
// callback answers yes on its third call, the read returns 0, and wait_readable has been called
// twice by then.
TEST(TcpMessageReader, GivesUpAStalledMessageWhenAsked) {
  ScriptedSource source;
  source.pieces = {Word(10) + "abc"};
  source.closes_at_end = false;  // the peer keeps the connection and sends nothing
  int asked = 0;
  std::uint8_t buffer[16];
  EXPECT_EQ(ReadTcpMessage(source, buffer, sizeof buffer, [&] { return ++asked == 3; }), 0u);
  EXPECT_EQ(source.waits, 2);
}

}  // namespace
