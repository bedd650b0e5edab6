#include "usb/tcp_message_reader.h"

#include <algorithm>

namespace qor::usb {

void PutLengthWord(std::uint32_t length, std::uint8_t* word) {
  length &= kLengthMask;
  for (std::size_t i = 0; i < kLengthWordSize; ++i) word[i] = static_cast<std::uint8_t>(length >> (8 * i));
}

std::uint32_t LengthOfWord(const std::uint8_t* word) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < kLengthWordSize; ++i) length |= std::uint32_t(word[i]) << (8 * i);
  return length & kLengthMask;
}

namespace {

// Fills `size` bytes exactly, waiting while the source has none yet.
// False when the connection closed, failed or the read was given up.
bool ReceiveExactly(MessageSource& source, std::uint8_t* into, std::size_t size, const std::function<bool()>& give_up) {
  std::size_t have = 0;
  while (have < size) {
    int got = source.receive(into + have, size - have);
    if (got > 0) {
      have += static_cast<std::size_t>(got);
      continue;
    }
    if (got != MessageSource::would_block) return false;
    // A time-out is no failure: the peer may be slow; only a stop ends it.
    if (give_up && give_up()) return false;
    if (source.wait_readable(kReadWaitMs) < 0) return false;
  }
  return true;
}

}  // namespace

std::size_t ReadTcpMessage(MessageSource& source, std::uint8_t* buffer, std::size_t capacity,
                           const std::function<bool()>& give_up) {
  std::uint8_t word[kLengthWordSize];
  if (!ReceiveExactly(source, word, kLengthWordSize, give_up)) return 0;
  std::size_t remaining = LengthOfWord(word);
  std::size_t kept = 0;
  std::uint8_t scratch[kDropPiece];
  while (remaining > 0) {
    std::uint8_t* into;
    std::size_t piece;
    if (kept < capacity) {
      into = buffer + kept;
      piece = std::min(remaining, capacity - kept);
    } else {
      into = scratch;
      piece = std::min(remaining, kDropPiece);
    }
    // One receive at a time, as the pieces may arrive in any split.
    int got = source.receive(into, piece);
    if (got > 0) {
      if (into != scratch) kept += static_cast<std::size_t>(got);
      remaining -= static_cast<std::size_t>(got);
      continue;
    }
    if (got != MessageSource::would_block) return 0;
    if (give_up && give_up()) return 0;
    if (source.wait_readable(kReadWaitMs) < 0) return 0;
  }
  return kept;
}

}  // namespace qor::usb
