// UserGrant: run once as administrator. It reads no command line and prints
// nothing on Windows, and always exits with 0.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "usb/drivers/driver_system.h"
#include "usergrant/grant.h"

namespace {

#ifndef _WIN32
// Only the native program answers --help: no Windows caller reads its output.
const char kHelp[] =
    "Usage: usergrant\n"
    "Installs the USB drivers of the current folder: every *.inf file is copied to the\n"
    "shared driver folder ($QOR_DRIVER_DIR, or /usr/share/qor/drivers) and waiting USB\n"
    "devices get the kernel driver their package names. Run it as root.\n"
    "On Windows it also lets standard users query, start and stop the desktop\n"
    "synchronisation service; this system has no such service, so that step does\n"
    "nothing here. Prints nothing and exits with 0 whatever happens.\n";
#endif

}  // namespace

int main(int argc, char** argv) {
#ifndef _WIN32
  if (argc > 1 && std::strcmp(argv[1], "--help") == 0) {
    std::fputs(kHelp, stdout);
    return 0;
  }
#else
  (void)argc;
  (void)argv;
#endif
  try {
    std::error_code error;
    std::filesystem::path folder = std::filesystem::current_path(error);
    if (error)
      // Without its own folder the installer would take the shared driver
      // folder instead; this program installs from its own folder only.
      qor::usergrant::GrantServiceRights(qor::usergrant::PlatformServiceSecurity());
    else
      qor::usergrant::Run(qor::usergrant::PlatformServiceSecurity(), qor::usb::PlatformDriverSystem(),
                          folder.u16string());
  } catch (...) {
    // Nothing to report to: the run just ends.
  }
  return 0;
}
