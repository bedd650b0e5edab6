// The simulator's own reading of the stream driver's framing: packets come
// out whole and in order however the stream is cut, over-long payloads are
// kept to the limit without losing the packet after them.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "linkserver/term_stream.h"

using namespace qor::linkserver;

namespace {

std::vector<std::string> read_all(TermStreamReader& reader, const std::string& stream, std::size_t piece) {
  std::vector<std::string> packets;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    reader.feed(stream.data() + at, std::min(piece, stream.size() - at));
    while (auto packet = reader.next_packet()) packets.push_back(*packet);
  }
  return packets;
}

}  // namespace

TEST(TermStream, PacketsComeOutWholeAndInOrderWhateverTheCuts) {
  std::string stream = frame_stream_packet("first") + frame_stream_packet("") + frame_stream_packet("third packet");
  for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{4}, std::size_t{7}, stream.size()}) {
    TermStreamReader reader(100);
    EXPECT_EQ(read_all(reader, stream, piece), (std::vector<std::string>{"first", "", "third packet"}))
        << "pieces of " << piece;
  }
}

TEST(TermStream, LengthWordIsLittleEndianAndItsTopBitIsIgnored) {
  EXPECT_EQ(frame_stream_packet("abc"), std::string("\x03\x00\x00\x00", 4) + "abc");
  TermStreamReader reader(100);
  std::string flagged = std::string("\x02\x00\x00\x80", 4) + "hi";
  EXPECT_EQ(read_all(reader, flagged, 2), std::vector<std::string>{"hi"});
}

TEST(TermStream, OverlongPayloadIsKeptToTheLimitAndTheNextPacketSurvives) {
  std::string stream = frame_stream_packet(std::string(1000, 'x')) + frame_stream_packet("next");
  TermStreamReader reader(10);
  EXPECT_EQ(read_all(reader, stream, 64), (std::vector<std::string>{std::string(10, 'x'), "next"}));
}
