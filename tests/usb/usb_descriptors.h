#pragma once
// Raw USB descriptors as a device sends them, for the tests of the bulk
// pipe lookup: a device descriptor, then configurations, each with its
// interfaces and their endpoints.
#include <cstdint>
#include <vector>

namespace qor::test {

constexpr std::uint8_t kBulk = 0x02;
constexpr std::uint8_t kInterrupt = 0x03;

struct EndpointSpec {
  std::uint8_t address;
  std::uint8_t attributes = kBulk;
  std::uint16_t packetSize = 64;
};

struct InterfaceSpec {
  std::uint8_t number;
  std::vector<EndpointSpec> endpoints;
  std::uint8_t alternate = 0;
  std::uint8_t interfaceClass = 0xFF;
  std::uint8_t subClass = 0xFF;
  std::uint8_t protocol = 0xFF;
};

inline void AppendWord(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value & 0xFF));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// One configuration descriptor with everything below it; wTotalLength
// counts it all.
inline std::vector<std::uint8_t> Configuration(std::uint8_t value, const std::vector<InterfaceSpec>& interfaces) {
  std::vector<std::uint8_t> out = {9, 2, 0, 0, 0, value, 0, 0x80, 50};
  std::uint8_t count = 0;
  for (const InterfaceSpec& interface : interfaces) {
    if (interface.alternate == 0) ++count;
    out.insert(out.end(),
               {9, 4, interface.number, interface.alternate, static_cast<std::uint8_t>(interface.endpoints.size()),
                interface.interfaceClass, interface.subClass, interface.protocol, 0});
    for (const EndpointSpec& endpoint : interface.endpoints) {
      out.insert(out.end(), {7, 5, endpoint.address, endpoint.attributes});
      AppendWord(out, endpoint.packetSize);
      out.push_back(0);
    }
  }
  out[2] = static_cast<std::uint8_t>(out.size() & 0xFF);
  out[3] = static_cast<std::uint8_t>(out.size() >> 8);
  out[4] = count;
  return out;
}

// The device descriptor and then the configurations, as sysfs's
// "descriptors" file holds them.
inline std::vector<std::uint8_t> DeviceDescriptors(const std::vector<std::vector<std::uint8_t>>& configurations) {
  std::vector<std::uint8_t> out = {18,   1,    0x00, 0x02, 0,    0,
                                   0,    64,   0x5E, 0x04, 0xCE, 0x00,
                                   0x00, 0x01, 1,    2,    3,    static_cast<std::uint8_t>(configurations.size())};
  for (const std::vector<std::uint8_t>& configuration : configurations)
    out.insert(out.end(), configuration.begin(), configuration.end());
  return out;
}

// The usual bulk interface: IN 0x81 and OUT 0x02.
inline std::vector<std::uint8_t> BulkDevice(std::uint8_t interfaceNumber = 0) {
  return DeviceDescriptors({Configuration(1, {{interfaceNumber, {{0x81}, {0x02}}}})});
}

}  // namespace qor::test
