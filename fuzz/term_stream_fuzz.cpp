// The terminal simulator's reader of the link server's TCP stream: any bytes,
// cut anywhere, never crash it, never yield a packet over the keep limit, and
// the packets do not depend on where the stream was cut.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "linkserver/term_stream.h"

using qor::linkserver::TermStreamReader;

namespace {

constexpr std::size_t keep_limit = 300;

std::vector<std::string> read_in_pieces(const std::uint8_t* data, std::size_t size, std::size_t piece) {
  TermStreamReader reader(keep_limit);
  std::vector<std::string> packets;
  for (std::size_t at = 0; at < size; at += piece) {
    std::size_t n = size - at < piece ? size - at : piece;
    reader.feed(reinterpret_cast<const char*>(data + at), n);
    while (auto packet = reader.next_packet()) {
      if (packet->size() > keep_limit) std::abort();
      packets.push_back(*packet);
    }
  }
  return packets;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  std::size_t piece = 1 + data[0] % 17;
  if (read_in_pieces(data + 1, size - 1, piece) != read_in_pieces(data + 1, size - 1, size)) std::abort();
  return 0;
}
