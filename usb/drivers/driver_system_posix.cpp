// The native device-and-driver interface: devices from sysfs, "installing"
// binds the kernel driver that the package names, the driver store is the
// shared driver folder, and a restart goes through shutdown(8).
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

#include "usb/drivers/driver_system.h"
#include "usb/drivers/inf_models.h"
#include "usb/drivers/inf_text.h"
#include "usb/drivers/native_driver.h"
#include "usb/drivers/usb_sysfs.h"

extern char** environ;

namespace qor::usb {

namespace fs = std::filesystem;

std::u16string NativeDriverFolder() {
  const char* folder = std::getenv("QOR_DRIVER_DIR");
  std::string text = folder && *folder ? folder : "/usr/share/qor/drivers";
  if (text.back() != '/') text += '/';
  try {
    return fs::path(text).u16string();
  } catch (const std::exception&) {
    // Not UTF-8: a folder the installer cannot name. No folder at all is
    // safer than a guessed one.
    return u"";
  }
}

namespace {

// Kernel module names are plain ASCII; anything else is not a driver name.
bool IsKernelDriverName(const std::u16string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char16_t c) { return c > u' ' && c < 0x7F; });
}

}  // namespace

std::string KernelDriverFor(const std::u16string& infPath, const std::u16string& hardwareId) {
  std::string bytes;
  try {
    std::ifstream file(fs::path(infPath), std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    if (!file) return "";
  } catch (const std::exception&) {
    return "";  // a path without a file-system form
  }
  InfText inf;
  if (!inf.parse(bytes)) return "";
  std::vector<InfModel> models = ModelsOf(
      [&inf](const std::u16string& section, std::vector<std::u16string>* texts) { return inf.line_texts(section, texts); });
  for (const InfModel& model : models) {
    if (!equal_ignoring_case(model.hardwareId, hardwareId)) continue;
    std::u16string driver;
    if (!inf.value_of(model.installSection, kKernelDriverKey, &driver) || !IsKernelDriverName(driver)) return "";
    return std::string(driver.begin(), driver.end());
  }
  return "";
}

std::vector<std::string> RestartCommand(const std::u16string& message, std::uint32_t seconds) {
  // shutdown(8) counts in whole minutes; a notice is never shortened.
  std::uint32_t minutes = seconds == 0 ? 1 : (seconds + 59) / 60;
  return {"shutdown", "-r", "+" + std::to_string(minutes), fs::path(message).string()};
}

namespace {

class SysfsDriverSystem : public DriverSystem {
 public:
  std::u16string DefaultDriverFolder() override { return NativeDriverFolder(); }

  void PlaceInStore(const std::u16string& infPath) override {
    // The shared driver folder is the store; a package already there stays.
    std::u16string storeFolder = NativeDriverFolder();
    if (storeFolder.empty()) return;
    try {
      std::error_code error;
      fs::path source(infPath);
      fs::path store(storeFolder);
      if (fs::equivalent(source.parent_path(), store, error)) return;
      fs::create_directories(store, error);
      fs::copy_file(source, store / source.filename(), fs::copy_options::skip_existing, error);
    } catch (const std::exception&) {
      // A path without a file-system form: not placed, as a failed copy.
    }
  }

  std::vector<UsbDevice> PresentUsbDevices() override {
    return sysfs::InstallerView(sysfs::ListDevices(sysfs::Root()));
  }

  DriverUpdate UpdateDriver(const std::u16string& hardwareId, const std::u16string& infPath, bool) override {
    DriverUpdate update;
    std::string driver = KernelDriverFor(infPath, hardwareId);
    int error = driver.empty() ? ENOENT : sysfs::BindDriver(sysfs::Root(), hardwareId, driver);
    update.succeeded = error == 0;
    update.error = static_cast<std::uint32_t>(error);
    return update;
  }

  bool RequestRestart(const std::u16string& message, std::uint32_t seconds) override {
    std::vector<std::string> command;
    try {
      command = RestartCommand(message, seconds);
    } catch (const std::exception&) {
      return false;  // a notice without a UTF-8 form
    }
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
    int status = 0;
    while (waitpid(child, &status, 0) < 0)
      if (errno != EINTR) return false;
    // A process that may not restart the machine is refused by logind.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
};

}  // namespace

DriverSystem& PlatformDriverSystem() {
  static SysfsDriverSystem system;
  return system;
}

}  // namespace qor::usb
