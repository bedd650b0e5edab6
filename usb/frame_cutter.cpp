/*
 * Scans the buffer once, hands each complete frame to `send` and returns how many bytes those
 * frames cover, so the caller keeps the tail for the next read.
 */
#include "usb/frame_cutter.h"

namespace qor::usb {

std::size_t CutFrames(const std::uint8_t* data, std::size_t length, const std::function<void(const Frame&)>& send) {
  std::size_t unsent = 0;
  bool have_stx = false;
  std::size_t stx = 0;
  std::size_t at = 0;
  while (at < length) {
    std::uint8_t byte = data[at];
    if (byte == kStx) {
      have_stx = true;
      stx = at;
    } else if (byte == kEtx && have_stx && length - at > kFrameTail) {
      // With ETX at 20, end is 25, so length had to be at least 25.
      std::size_t end = at + 1 + kFrameTail;
      Frame frame;
      frame.data = data + unsent;
      frame.size = end - unsent;
      // Both code bytes, at stx+9 and stx+10, must lie before end.
      if (stx + kCodeOffset + 1 < end) {
        frame.code[0] = static_cast<char>(data[stx + kCodeOffset]);
        frame.code[1] = static_cast<char>(data[stx + kCodeOffset + 1]);
      }
      send(frame);
      unsent = end;
      // The next frame needs an STX of its own.
      have_stx = false;
      // Tail bytes are skipped, so an STX inside them is never seen.
      at = end;
      continue;
    }
    ++at;
  }
  return unsent;
}

bool IsDirectCode(const char code[2]) {
  static const char kDirect[][2] = {{'K', 'A'}, {'S', 'B'}, {'K', 'N'}, {'J', 'R'}};
  for (const auto& direct : kDirect)
    if (code[0] == direct[0] && code[1] == direct[1]) return true;
  return false;
}

}  // namespace qor::usb
