/*
 * Frames outgoing payloads behind a length word and rebuilds incoming packets from stream pieces
 * of any size. feed switches between gathering the four length bytes and gathering payload,
 * queuing each finished packet; next_packet hands packets out oldest first.
 */
#include "linkserver/term_stream.h"

#include <algorithm>
#include <utility>

namespace qor::linkserver {

namespace {

// Bit 31 is cleared on both sending and reading, so it never affects the length.
constexpr std::uint32_t length_bits = 0x7FFFFFFF;

std::string length_word(std::uint32_t length) {
  std::string word(term_length_word_size, '\0');
  // Least significant byte first: a length of 7 becomes the bytes 07 00 00 00.
  for (std::size_t i = 0; i < term_length_word_size; ++i) word[i] = static_cast<char>((length >> (8 * i)) & 0xFF);
  return word;
}

std::uint32_t length_of(const std::string& word) {
  std::uint32_t length = 0;
  for (std::size_t i = 0; i < term_length_word_size; ++i)
    length |= static_cast<std::uint32_t>(static_cast<unsigned char>(word[i])) << (8 * i);
  return length & length_bits;
}

}  // namespace

std::string frame_stream_packet(const std::string& payload) {
  return length_word(static_cast<std::uint32_t>(payload.size()) & length_bits) + payload;
}

void TermStreamReader::feed(const char* bytes, std::size_t size) {
  while (size > 0) {
    if (!in_payload_) {
      std::size_t n = std::min(size, term_length_word_size - word_.size());
      word_.append(bytes, n);
      bytes += n;
      size -= n;
      // A partial length word stays in word_ until a later feed completes it.
      if (word_.size() < term_length_word_size) return;
      remaining_ = length_of(word_);
      word_.clear();
      payload_.clear();
      in_payload_ = true;
    } else {
      std::size_t n = std::min<std::size_t>(size, remaining_);
      // Bytes past keep_limit_ still count against remaining_ but are dropped, so packet
      // boundaries stay in step.
      std::size_t room = keep_limit_ > payload_.size() ? keep_limit_ - payload_.size() : 0;
      payload_.append(bytes, std::min(n, room));
      bytes += n;
      size -= n;
      remaining_ -= static_cast<std::uint32_t>(n);
    }
    // Also checked right after a length word, so a zero-length packet completes at once with an
    // empty payload.
    if (in_payload_ && remaining_ == 0) {
      complete_.push_back(std::move(payload_));
      payload_.clear();
      in_payload_ = false;
    }
  }
}

std::optional<std::string> TermStreamReader::next_packet() {
  if (complete_.empty()) return std::nullopt;
  std::string packet = std::move(complete_.front());
  complete_.pop_front();
  return packet;
}

}  // namespace qor::linkserver
