#include "usb/drivers/installer.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>

#include "usb/drivers/driver_lists.h"
#include "usb/drivers/inf_models.h"
#include "usb/drivers/inf_text.h"

namespace qor::usb {

const char16_t kRestartNotice[] = u"This device cannot work properly until you restart your computer";

namespace {

#ifdef _WIN32
constexpr char16_t kSeparator = u'\\';
#else
constexpr char16_t kSeparator = u'/';
#endif

// Tested on the name as the file system holds it (bytes on POSIX, UTF-16
// on Windows), so that only package names are ever converted.
template <typename Char>
bool IsInfName(const std::basic_string<Char>& name) {
  if (name.size() <= 4) return false;
  const char extension[] = ".inf";
  for (std::size_t i = 0; i < 4; ++i) {
    Char c = name[name.size() - 4 + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<Char>(c - 'A' + 'a');
    if (c != static_cast<Char>(extension[i])) return false;
  }
  return true;
}

// The "*.inf" files of `folder` (which ends with a separator), by name. A
// name that has no UTF-16 form (bytes that are not UTF-8 on POSIX) is not a
// package we could name to the store; it is skipped, not fatal.
std::vector<std::u16string> InfFilesIn(const std::u16string& folder) {
  std::vector<std::u16string> names;
  std::error_code error;
  std::filesystem::directory_iterator it(std::filesystem::path(folder), error), end;
  for (; !error && it != end; it.increment(error)) {
    std::filesystem::path name = it->path().filename();
    std::error_code ignored;
    if (!IsInfName(name.native()) || !it->is_regular_file(ignored)) continue;
    try {
      names.push_back(name.u16string());
    } catch (const std::exception&) {
    }
  }
  std::sort(names.begin(), names.end());
  std::vector<std::u16string> paths;
  for (const std::u16string& name : names) paths.push_back(folder + name);
  return paths;
}

void ReadIntoDriverList(const std::u16string& infPath) {
  std::vector<InfModel> models;
  if (infPath.size() > kMaxPath || !ReadInfModels(infPath, &models)) return;
  for (const InfModel& model : models)
    if (model.hardwareId.size() <= kMaxHardwareId)
      DriverList().Append(DriverInfo{model.hardwareId, infPath, model.installSection});
}

}  // namespace

bool RetriesInteractively(std::uint32_t error) {
  switch (error) {
    case 1004:        // ERROR_INVALID_FLAGS
    case 0x800B0100:  // TRUST_E_NOSIGNATURE
    case 0xE000022F:  // ERROR_NO_CATALOG_FOR_OEM_INF
    case 0xE000023F:  // the package is not signed as required
    case 0xE0000247:  // the package's signature is not trusted
      return true;
    default:
      return false;
  }
}

bool InstallDrivers(const std::u16string& folder, DriverSystem& system) {
  // QorUsb calls this from an exported function: nothing may escape, and
  // the entries read before a failure stay usable for later devices.
  try {
    std::u16string driverFolder = folder.empty() ? system.DefaultDriverFolder() : folder;
    if (!driverFolder.empty() && driverFolder.back() != kSeparator
#ifdef _WIN32
        && driverFolder.back() != u'/'
#endif
    )
      driverFolder += kSeparator;

    for (const std::u16string& infPath : InfFilesIn(driverFolder)) {
      ReadIntoDriverList(infPath);
      // Placed whether or not it could be read: the store is the judge of a
      // package, not our reader.
      system.PlaceInStore(infPath);
    }

    bool restart = false;
    std::u16string hardwareId;
    while (FindDeviceNeedingDriver(&hardwareId, system) && InstallDriverFor(hardwareId, &restart, system)) {
    }
    if (restart) RequestRestart(kRestartNotice, kRestartNoticeSeconds, system);
  } catch (...) {
  }
  return !DriverList().empty();
}

bool FindDeviceNeedingDriver(std::u16string* hardwareId, DriverSystem& system) {
  if (DriverList().empty()) return false;
  for (const UsbDevice& device : system.PresentUsbDevices()) {
    const std::u16string* matched = nullptr;
    for (const std::u16string& id : device.hardwareIds)
      if (DriverList().Lookup(id)) {
        matched = &id;
        break;
      }
    if (!matched) continue;
    bool waiting = device.statusKnown && device.hasProblem &&
                   (device.problem == kProblemNotConfigured || device.problem == kProblemFailedInstall);
    if (!waiting || TriedDevices().Contains(device.instance)) continue;
    TriedDevices().Append(Hardware{device.instance});
    *hardwareId = *matched;
    return true;
  }
  return false;
}

bool InstallDriverFor(const std::u16string& hardwareId, bool* restart, DriverSystem& system) {
  const DriverInfo* driver = DriverList().Lookup(hardwareId);
  if (!driver) return false;
  DriverUpdate update = system.UpdateDriver(hardwareId, driver->infPath, false);
  if (!update.succeeded) {
    if (!RetriesInteractively(update.error)) return false;
    update = system.UpdateDriver(hardwareId, driver->infPath, true);
    if (!update.succeeded) return false;
  }
  if (restart && update.restartNeeded) *restart = true;
  return true;
}

bool RequestRestart(const std::u16string& message, std::uint32_t seconds, DriverSystem& system) {
  return system.RequestRestart(message, seconds);
}

void FreeDriverLists() {
  DriverList().clear();
  TriedDevices().clear();
}

}  // namespace qor::usb
