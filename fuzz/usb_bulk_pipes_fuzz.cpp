// Any descriptor bytes a device may send: the walk stays inside them, and
// pipes it reports are a real bulk IN and bulk OUT endpoint found in them.
#include <cstdint>
#include <cstdlib>

#include "usb/bulk_pipes.h"

using namespace qor::usb;

namespace {

// True when `data` holds an endpoint descriptor of `address` of the bulk type.
bool HoldsBulkEndpoint(const std::uint8_t* data, std::size_t size, std::uint8_t address) {
  for (std::size_t at = 0; at + 7 <= size; ++at)
    if (data[at] >= 7 && data[at + 1] == 5 && data[at + 2] == address && (data[at + 3] & 3) == 2) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  std::uint8_t configuration = data[0], interfaceNumber = data[1];
  const std::uint8_t* descriptors = data + 2;
  std::size_t length = size - 2;
  BulkPipes pipes;
  if (!FindBulkPipes(descriptors, length, configuration, interfaceNumber, &pipes)) {
    if (pipes.in != 0 || pipes.out != 0) std::abort();  // untouched on failure
    return 0;
  }
  if (!(pipes.in & 0x80) || (pipes.out & 0x80) || pipes.out == 0) std::abort();
  if (pipes.inPacketSize > 0x7FF || pipes.outPacketSize > 0x7FF) std::abort();
  if (!HoldsBulkEndpoint(descriptors, length, pipes.in) || !HoldsBulkEndpoint(descriptors, length, pipes.out))
    std::abort();
  return 0;
}
