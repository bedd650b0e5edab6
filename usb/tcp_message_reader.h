#pragma once
// Reads one message of the terminal TCP connection: a 4-byte length word,
// least significant byte first (bits 0-30 the body size, bit 31 ignored),
// then the body.
//
// The body is kept up to the buffer's capacity; the rest of it is read in
// pieces of at most 128 bytes and dropped, so that the next length word is
// found. A receive that would block waits up to 500 ms for more bytes and
// tries again, for as long as the connection stays open and the reader is
// not told to give up. A closed connection, a failed receive or a given-up
// read drops the partial message.
//
// The bytes come from a MessageSource, so that the rules can be tested and
// fuzzed without a socket.
#include <cstddef>
#include <cstdint>
#include <functional>

namespace qor::usb {

constexpr std::size_t kLengthWordSize = 4;
constexpr std::uint32_t kLengthMask = 0x7FFFFFFF;
constexpr std::size_t kDropPiece = 128;
constexpr std::uint32_t kReadWaitMs = 500;

class MessageSource {
 public:
  // What receive() returns besides a byte count (at least 1).
  static constexpr int closed = 0;
  static constexpr int would_block = -1;
  static constexpr int failed = -2;

  virtual ~MessageSource() = default;
  virtual int receive(std::uint8_t* buffer, std::size_t capacity) = 0;
  // 1 readable, 0 time-out, -1 failure.
  virtual int wait_readable(std::uint32_t timeout_ms) = 0;
};

void PutLengthWord(std::uint32_t length, std::uint8_t* word);
std::uint32_t LengthOfWord(const std::uint8_t* word);

// The number of body bytes placed in `buffer`; 0 when no message was read.
// `give_up`, when given, is asked between waits.
std::size_t ReadTcpMessage(MessageSource& source, std::uint8_t* buffer, std::size_t capacity,
                           const std::function<bool()>& give_up = {});

}  // namespace qor::usb
