// qortools_call: loads QorTools by name, as a host does, and prints
// ComputeModulo(TEXT, MODULUS).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/export_binder.h"
#include "qor/qortools.h"

namespace {

// Members such as load, compute_modulo and unload used below come from QOR_BOUND_EXPORTS over
// QORTOOLS_EXPORTS.
struct QorTools {
  QOR_BOUND_EXPORTS(QORTOOLS_EXPORTS)
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::printf(
        "Usage: qortools_call TEXT MODULUS\n"
        "Loads QorTools.dll (natively libqortools.so) by name and prints\n"
        "ComputeModulo(TEXT, MODULUS): the remainder of the decimal TEXT divided by\n"
        "MODULUS (read as unsigned 32 bits), or -1 for text that is not all digits\n"
        "or a modulus of 0. TEXT is read into 64 bits: numbers beyond\n"
        "18446744073709551615 wrap around modulo 2^64 (exact up to 19 digits).\n");
    return 0;
  }
  if (argc != 3) {
    std::fprintf(stderr, "usage: qortools_call TEXT MODULUS (--help for more)\n");
    return 2;
  }
  char* end = nullptr;
  long long modulus = std::strtoll(argv[2], &end, 10);
  // Accepts INT32_MIN through UINT32_MAX, so both signed and unsigned 32-bit spellings pass. For
  // example, -1 and 4294967295 end up as the same bits.
  if (*argv[2] == '\0' || *end != '\0' || modulus < INT32_MIN || modulus > UINT32_MAX) {
    std::fprintf(stderr, "qortools_call: MODULUS must be a 32-bit whole number\n");
    return 2;
  }
  QorTools tools;
  // Exit 1 covers both a missing library and a missing export.
  if (!tools.load("QorTools.dll")) {
    std::fprintf(stderr, "qortools_call: QorTools.dll or its export ComputeModulo not found\n");
    return 1;
  }
  // The modulus is passed through uint32 so its bits are kept. The result is printed as a signed
  // int, which is -1 for rejected input.
  std::printf("%d\n", static_cast<int>(tools.compute_modulo(
                          argv[1], static_cast<std::int32_t>(static_cast<std::uint32_t>(modulus)))));
  tools.unload();
  return 0;
}
