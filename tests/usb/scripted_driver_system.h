#pragma once
// A driver system of scripted devices and answers that records every call,
// for the installer's rules and for what the event window asks of it.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "usb/drivers/driver_system.h"

namespace qor::usb {

// Scripted devices and answers; records every call.
class ScriptedSystem : public DriverSystem {
 public:
  struct Call {
    std::u16string hardwareId;
    std::u16string infPath;
    bool interactive;
  };

  std::vector<UsbDevice> devices;
  // The answers of UpdateDriver, in order; success once they run out.
  std::vector<DriverUpdate> answers;
  // Devices that a successful update for an id of theirs leaves working.
  bool updatesFixDevices = true;

  std::vector<std::u16string> placed;
  std::vector<Call> updates;
  // "update" and "restart", in the order they were asked for.
  std::vector<std::string> sequence;
  std::vector<std::pair<std::u16string, std::uint32_t>> restarts;
  std::u16string defaultFolder;

  std::u16string DefaultDriverFolder() override { return defaultFolder; }
  void PlaceInStore(const std::u16string& infPath) override { placed.push_back(infPath); }
  std::vector<UsbDevice> PresentUsbDevices() override { return devices; }
  DriverUpdate UpdateDriver(const std::u16string& hardwareId, const std::u16string& infPath,
                            bool interactive) override {
    updates.push_back(Call{hardwareId, infPath, interactive});
    sequence.push_back("update");
    DriverUpdate answer{true, 0, false};
    if (!answers.empty()) {
      answer = answers.front();
      answers.erase(answers.begin());
    }
    if (answer.succeeded && updatesFixDevices)
      for (UsbDevice& device : devices)
        for (const std::u16string& id : device.hardwareIds)
          if (id == hardwareId) device.hasProblem = false;
    return answer;
  }
  bool RequestRestart(const std::u16string& message, std::uint32_t seconds) override {
    restarts.emplace_back(message, seconds);
    sequence.push_back("restart");
    return true;
  }
};

}  // namespace qor::usb
