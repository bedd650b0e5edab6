// The bulk pipes of an interface, read from a device's raw descriptors.
#include "usb/bulk_pipes.h"

#include <gtest/gtest.h>

#include "tests/usb/usb_descriptors.h"

using namespace qor::usb;
using namespace qor::test;

namespace {

// One table row: the raw descriptor bytes, the configuration value and interface number asked for,
// whether FindBulkPipes should report success, and the pipes expected. The expected pipes are only
// compared when found is true.
struct PipesCase {
  const char* name;
  std::vector<std::uint8_t> descriptors;
  std::uint8_t configuration;
  std::uint8_t interfaceNumber;
  bool found;
  BulkPipes expected;
};

TEST(BulkPipesTest, TheFirstBulkInAndOutOfAlternateSettingZeroOfTheWantedInterface) {
  std::vector<std::uint8_t> truncated = BulkDevice();
  // Dropping the last three bytes leaves the final endpoint descriptor only partly present, so the
  // walk must stop at the buffer's end instead of reading past it.
  truncated.resize(truncated.size() - 3);  // the OUT endpoint cut in the middle
  // A descriptor of length 0 inside the configuration, before the OUT
  // endpoint, must end the walk there (stepping over it would never move).
  std::vector<std::uint8_t> zeroLength = BulkDevice();
  // Inserts a two-byte descriptor whose length byte is 0, seven bytes from the end, just ahead of
  // the last endpoint descriptor.
  zeroLength.insert(zeroLength.end() - 7, {0, 5});
  // The configuration starts after the 18-byte device descriptor, and its wTotalLength low byte
  // sits at offset 2 within it. Raising it by the two inserted bytes keeps the zero-length
  // descriptor inside the stated total.
  zeroLength[18 + 2] = static_cast<std::uint8_t>(zeroLength[18 + 2] + 2);
  std::vector<std::uint8_t> shortTotal = BulkDevice();
  // A total of 4 (low byte 4, high byte 0) is smaller than the 9-byte configuration descriptor
  // itself.
  shortTotal[18 + 2] = 4;  // wTotalLength shorter than the configuration descriptor
  shortTotal[18 + 3] = 0;
  std::vector<std::uint8_t> longTotal = BulkDevice();
  // Setting the high byte to 0x40 makes the total at least 0x4000 bytes. The case still expects
  // the pair, found in the bytes actually present.
  longTotal[18 + 3] = 0x40;  // wTotalLength beyond the bytes there: walk what is there

  // Going by these expectations, a bare endpoint such as {0x02} is a bulk endpoint of 64 bytes.
  // Bit 0x80 of the address marks IN. A third interface member, as in {0, {...}, 1}, is its
  // alternate setting.
  const PipesCase cases[] = {
      {"plain bulk pair", BulkDevice(), 1, 0, true, {0x81, 0x02, 64, 64}},
      {"high speed sizes",
       DeviceDescriptors({Configuration(1, {{0, {{0x82, kBulk, 512}, {0x01, kBulk, 512}}}})}),
       1,
       0,
       true,
       {0x82, 0x01, 512, 512}},
      {"the first of two of each way",
       DeviceDescriptors({Configuration(1, {{0, {{0x02}, {0x83}, {0x81}, {0x04}}}})}),
       1,
       0,
       true,
       {0x83, 0x02, 64, 64}},
      {"an interrupt IN is no bulk IN",
       DeviceDescriptors({Configuration(1, {{0, {{0x81, kInterrupt, 8}, {0x02}}}})}),
       1,
       0,
       false,
       {}},
      {"IN only", DeviceDescriptors({Configuration(1, {{0, {{0x81}}}})}), 1, 0, false, {}},
      {"no endpoints", DeviceDescriptors({Configuration(1, {{0, {}}})}), 1, 0, false, {}},
      {"another interface's pipes are not this one's",
       DeviceDescriptors({Configuration(1, {{0, {{0x81}, {0x02}}}, {1, {{0x83, kInterrupt, 16}}}})}),
       1,
       1,
       false,
       {}},
      {"the second interface of a composite device",
       DeviceDescriptors({Configuration(1, {{0, {{0x81, kInterrupt, 16}}}, {1, {{0x82}, {0x03}}}})}),
       1,
       1,
       true,
       {0x82, 0x03, 64, 64}},
      {"only alternate setting 0 counts",
       DeviceDescriptors({Configuration(1, {{0, {}}, {0, {{0x81}, {0x02}}, 1}})}),
       1,
       0,
       false,
       {}},
      {"an alternate setting does not add to setting 0",
       DeviceDescriptors({Configuration(1, {{0, {{0x81}}}, {0, {{0x02}}, 1}})}),
       1,
       0,
       false,
       {}},
      {"the configuration asked for, not the first",
       DeviceDescriptors({Configuration(1, {{0, {{0x81}}}}), Configuration(2, {{0, {{0x85}, {0x06}}}})}),
       2,
       0,
       true,
       {0x85, 0x06, 64, 64}},
      {"a configuration that is not there", BulkDevice(), 2, 0, false, {}},
      {"descriptors cut inside an endpoint", truncated, 1, 0, false, {}},
      {"a descriptor of length 0", zeroLength, 1, 0, false, {}},
      {"a total shorter than the configuration", shortTotal, 1, 0, false, {}},
      {"a total beyond the bytes there", longTotal, 1, 0, true, {0x81, 0x02, 64, 64}},
      {"nothing at all", {}, 1, 0, false, {}},
      {"a configuration without the device descriptor",
       Configuration(1, {{0, {{0x81}, {0x02}}}}),
       1,
       0,
       true,
       {0x81, 0x02, 64, 64}},
  };
  for (const PipesCase& c : cases) {
    SCOPED_TRACE(c.name);
    BulkPipes pipes;
    // FindBulkPipes takes the bytes and their length, not a container, so a cut or empty vector
    // reaches it as a plain shorter length.
    EXPECT_EQ(FindBulkPipes(c.descriptors.data(), c.descriptors.size(), c.configuration, c.interfaceNumber, &pipes),
              c.found);
    // On failure the contents of pipes are not part of the contract, so they are not compared.
    if (!c.found) continue;
    EXPECT_EQ(pipes.in, c.expected.in);
    EXPECT_EQ(pipes.out, c.expected.out);
    EXPECT_EQ(pipes.inPacketSize, c.expected.inPacketSize);
    EXPECT_EQ(pipes.outPacketSize, c.expected.outPacketSize);
  }
}

}  // namespace
