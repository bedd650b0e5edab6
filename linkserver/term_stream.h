#pragma once
// The terminal's side of a TCP connection to the link server: packets framed
// by a 4-byte length word, least significant byte first (bits 0-30 the
// payload size, bit 31 sent as 0 and ignored on receipt), then the payload.
//
// The simulator reads this framing with its own code, not the stream
// driver's: it is the peer that tests hold the driver to, so the two must
// not share the reading they check each other on.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace qor::linkserver {

constexpr std::size_t term_length_word_size = 4;

// The length word and payload of one packet.
std::string frame_stream_packet(const std::string& payload);

// Packets out of a byte stream that arrives in pieces of any size. Of a
// payload longer than `keep_limit` the first `keep_limit` bytes are kept
// and the rest is passed over as it arrives, so a hostile length word costs
// no memory.
class TermStreamReader {
 public:
  explicit TermStreamReader(std::size_t keep_limit) : keep_limit_(keep_limit) {}

  // Takes `size` bytes of the stream.
  void feed(const char* bytes, std::size_t size);
  // The oldest complete packet not taken yet (its kept part).
  std::optional<std::string> next_packet();

 private:
  std::size_t keep_limit_;
  std::string word_;             // bytes of the length word so far
  bool in_payload_ = false;
  std::uint32_t remaining_ = 0;  // payload bytes still to come
  std::string payload_;          // kept bytes of the packet in progress
  std::deque<std::string> complete_;  // packets done, not taken yet
};

}  // namespace qor::linkserver
