// Any TCP byte stream, handed out in pieces whose sizes come from the input,
// with stalls between them: no read past the buffer, every message keeps at
// most the buffer's capacity, and the stream is consumed exactly as its
// length words say, so that the next message is always found.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "usb/tcp_message_reader.h"

using namespace qor::usb;

namespace {

class PieceSource : public MessageSource {
 public:
  PieceSource(const std::vector<std::uint8_t>& stream, const std::vector<std::uint8_t>& pieces)
      : stream_(stream), pieces_(pieces) {}
  int receive(std::uint8_t* buffer, std::size_t capacity) override {
    if (at_ == stream_.size()) return closed;
    std::uint8_t piece = pieces_.empty() ? 1 : pieces_[turn_++ % pieces_.size()];
    if (piece % 7 == 0 && !stalled_) {
      stalled_ = true;
      return would_block;
    }
    stalled_ = false;
    std::size_t n = std::min({capacity, static_cast<std::size_t>(1 + piece % 64), stream_.size() - at_});
    std::memcpy(buffer, stream_.data() + at_, n);
    at_ += n;
    return static_cast<int>(n);
  }
  int wait_readable(std::uint32_t) override { return 1; }
  std::size_t at() const { return at_; }

 private:
  const std::vector<std::uint8_t>& stream_;
  const std::vector<std::uint8_t>& pieces_;
  std::size_t at_ = 0, turn_ = 0;
  bool stalled_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t capacity = data[0];
  std::vector<std::uint8_t> pieces, stream;
  for (std::size_t i = 1; i < size; ++i) (i % 3 == 0 ? pieces : stream).push_back(data[i]);
  PieceSource source(stream, pieces);
  std::vector<std::uint8_t> buffer(capacity);
  std::size_t expected_at = 0;
  while (source.at() < stream.size()) {
    std::size_t before = source.at();
    std::size_t n = ReadTcpMessage(source, buffer.data(), capacity);
    if (n > capacity) std::abort();
    if (stream.size() - expected_at < kLengthWordSize) break;
    std::uint32_t length = LengthOfWord(stream.data() + expected_at);
    if (stream.size() - expected_at - kLengthWordSize < length) break;  // ends mid-message
    expected_at += kLengthWordSize + length;
    if (source.at() != expected_at || before == source.at()) std::abort();
    if (n != std::min<std::size_t>(length, capacity)) std::abort();
    if (n && std::memcmp(buffer.data(), stream.data() + expected_at - length, n) != 0) std::abort();
  }
  return 0;
}
