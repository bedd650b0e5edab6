#pragma once
// Native only: how a driver package names its kernel driver, and the other
// choices of the native device-and-driver interface, apart so that tests can
// check them without touching the machine.
//
// A package names the Linux kernel driver for its devices with the key
// "LinuxDriver" in the install section that its model line names:
//
//   [Models.NTx86]
//   %Cradle% = Cradle_Install, USB\VID_0B0B&PID_0001
//   [Cradle_Install]
//   LinuxDriver = cdc_acm
//
// SetupAPI ignores the key, so one package serves both systems.
#include <cstdint>
#include <string>
#include <vector>

namespace qor::usb {

constexpr char16_t kKernelDriverKey[] = u"LinuxDriver";

// $QOR_DRIVER_DIR or /usr/share/qor/drivers, ending with '/'.
std::u16string NativeDriverFolder();

// The kernel driver that the package at `infPath` names for `hardwareId`;
// empty when the package cannot be read or names none.
std::string KernelDriverFor(const std::u16string& infPath, const std::u16string& hardwareId);

// The command that asks for the restart: shutdown -r +MINUTES MESSAGE, the
// notice time rounded up to whole minutes.
std::vector<std::string> RestartCommand(const std::u16string& message, std::uint32_t seconds);

}  // namespace qor::usb
