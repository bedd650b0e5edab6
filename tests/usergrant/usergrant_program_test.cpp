// The UserGrant program as it is run: silent, exit code 0, and the INF files
// of its folder placed in the driver store. On win32 (under Wine) the store
// is C:\windows\inf and the service is made with sc; on native the store is
// $QOR_DRIVER_DIR and the devices come from an empty fake sysfs tree, so the
// run never reaches the machine's own devices.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "tests/support/temp_folder.h"
#include "tests/support/test_support.h"

namespace qor::test {
namespace {

namespace fs = std::filesystem;

const char* const kProgram = on_win32 ? "UserGrant" : "usergrant";

// A package for a device nobody has, so that nothing is ever installed.
// The store keeps one copy of identical packages, so every package written
// differs from the others by its model name.
const char kPackage[] =
    "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Ports\r\n"
    "ClassGuid={4D36E978-E325-11CE-BFC1-08002BE10318}\r\nProvider=Acme\r\n"
    "[Manufacturer]\r\nAcme=Models,NTx86\r\n"
    "[Models.NTx86]\r\n%s=Cradle_Install,USB\\VID_0000&PID_0000&MI_7F\r\n"
    "[Cradle_Install]\r\nLinuxDriver=cdc_acm\r\n";

class UserGrantProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = on_win32 ? fs::path("C:\\windows\\inf") : work_.path() / "store";
    if (!on_win32) {
      fs::create_directories(work_.path() / "sys");
      environment_ = {"QOR_SYSFS_ROOT=" + (work_.path() / "sys").string(), "QOR_DRIVER_DIR=" + store_.string()};
    }
  }

  // Runs the program in a folder of its own with the given packages.
  int RunIn(const std::vector<std::string>& packages, std::string* output) {
    fs::path folder = work_.path() / unique_name("run");
    fs::create_directories(folder);
    for (const std::string& name : packages) {
      std::string text = kPackage;
      text.replace(text.find("%s"), 2, fs::path(name).stem().string());
      std::ofstream(folder / name, std::ios::binary) << text;
    }
    return run_captured(kProgram, "", output, folder.string(), environment_);
  }

  // Removes a package from the store again (the Wine prefix outlives the test).
  void Forget(const std::string& name) {
    std::error_code ignored;
    fs::remove(store_ / name, ignored);
    fs::remove(store_ / (fs::path(name).stem().string() + ".PNF"), ignored);
  }

  TempFolder work_;
  fs::path store_;
  std::vector<std::string> environment_;
};

TEST_F(UserGrantProgramTest, PlacesThePackagesOfItsFolderSilently) {
  if (on_win32) std::system("sc create WcesComm binPath= C:\\windows\\system32\\notepad.exe >nul 2>&1");
  std::string first = unique_name("qorcradle") + ".inf", second = unique_name("qordock") + ".inf";
  std::string output = "not run";
  EXPECT_EQ(RunIn({first, second}, &output), 0);
  EXPECT_EQ(output, "");
  EXPECT_TRUE(fs::exists(store_ / first));
  EXPECT_TRUE(fs::exists(store_ / second));
  Forget(first);
  Forget(second);

  output = "not run";
  EXPECT_EQ(RunIn({}, &output), 0);
  EXPECT_EQ(output, "");
  if (on_win32) std::system("sc delete WcesComm >nul 2>&1");
}

TEST_F(UserGrantProgramTest, WithoutTheServiceOnlyTheDriverPartRuns) {
  if (on_win32) std::system("sc delete WcesComm >nul 2>&1");
  std::string package = unique_name("qorcradle") + ".inf";
  std::string output = "not run";
  EXPECT_EQ(RunIn({package}, &output), 0);
  EXPECT_EQ(output, "");
  EXPECT_TRUE(fs::exists(store_ / package));
  Forget(package);
}

TEST_F(UserGrantProgramTest, TheNativeProgramExplainsItselfOnRequest) {
  if (on_win32) GTEST_SKIP() << "the Windows program reads no command line";
  std::string output;
  EXPECT_EQ(run_captured(kProgram, "--help", &output, "", environment_), 0);
  EXPECT_NE(output.find("Usage: usergrant"), std::string::npos);
  EXPECT_NE(output.find("no such service"), std::string::npos);
}

}  // namespace
}  // namespace qor::test
