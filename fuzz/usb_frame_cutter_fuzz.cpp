// Any terminal data: the frames cut from it lie inside it, follow each other
// without gaps from its start, each begins its last part with an STX and
// ends four bytes after an ETX, and the cut is the same whatever follows the
// bytes it covers.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "usb/frame_cutter.h"

using namespace qor::usb;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t next = 0;
  std::vector<std::size_t> ends;
  std::size_t covered = CutFrames(data, size, [&](const Frame& f) {
    if (f.data != data + next || f.size < 1 + kFrameTail + 1 || next + f.size > size) std::abort();
    if (f.data[f.size - 1 - kFrameTail] != kEtx) std::abort();
    bool stx = false;
    for (std::size_t i = 0; i + kFrameTail + 1 < f.size; ++i) stx |= f.data[i] == kStx;
    if (!stx) std::abort();
    next += f.size;
    ends.push_back(next);
  });
  if (covered != next) std::abort();
  // The frames of the covered bytes alone are the same frames.
  std::size_t again = 0, index = 0;
  CutFrames(data, covered, [&](const Frame& f) {
    again += f.size;
    if (index >= ends.size() || ends[index++] != again) std::abort();
  });
  if (again != covered || index != ends.size()) std::abort();
  return 0;
}
