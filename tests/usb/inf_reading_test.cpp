// One table of INF files, read on win32 by SetupAPI (under Wine in the test
// runs) and on native by our own reader: both must give the same models.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "usb/drivers/inf_models.h"

namespace qor::usb {
namespace {

// Version header with a Windows NT signature. Every case that is expected to open starts with it;
// the case with no signature at all is expected to fail.
const std::string kVersion = "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=Ports\r\n";

// opens is the expected result of ReadInfModels. models lists (install section, hardware id) pairs
// in the order they must come out.
struct InfCase {
  const char* name;
  std::string bytes;
  bool opens;
  std::vector<std::pair<std::u16string, std::u16string>> models;  // install section, hardware id
};

// Writes the FF FE byte order mark, then each UTF-16 unit low byte first. For example, u"A"
// becomes "\xFF\xFE" "A" "\0".
std::string Utf16(const std::u16string& text) {
  std::string bytes = "\xFF\xFE";
  for (char16_t c : text) {
    bytes += static_cast<char>(c & 0xFF);
    bytes += static_cast<char>(c >> 8);
  }
  return bytes;
}

// Further points the cases pin down. When decorations are listed, the decorated sections are read
// instead of the bare one. Only the first hardware id of a line is kept. A line with no id or an
// empty id adds nothing. A line with no key and "=" still gives a model. A repeated section is
// read in file order. A token with no Strings entry stays as it is.
std::vector<InfCase> Cases() {
  return {
      {"decorations name the sections read, not the bare name",
       kVersion +
           "[Manufacturer]\r\n%Mfg%=Models,NTx86,NTamd64\r\n"
           "[Models]\r\n%Dev%=Bare,USB\\VID_0001&PID_0001\r\n"
           "[Models.NTx86]\r\n%Dev%=X86,USB\\VID_0001&PID_0002\r\n"
           "[Models.NTamd64]\r\n%Dev%=Amd64,USB\\VID_0001&PID_0003\r\n",
       true,
       {{u"X86", u"USB\\VID_0001&PID_0002"}, {u"Amd64", u"USB\\VID_0001&PID_0003"}}},
      {"no decoration reads the models section itself; names ignore case",
       kVersion +
           "[manufacturer]\r\nAcme=Models\r\nOther=Second,ntx86\r\n"
           "[MODELS]\r\nDev=Install,USB\\VID_0002&PID_0001\r\n"
           "[second.NTX86]\r\nDev=Install2,USB\\VID_0002&PID_0002\r\n",
       true,
       {{u"Install", u"USB\\VID_0002&PID_0001"}, {u"Install2", u"USB\\VID_0002&PID_0002"}}},
      {"a line without a hardware id adds nothing; further ids are not taken",
       kVersion +
           "[Manufacturer]\r\nAcme=Models\r\n"
           "[Models]\r\nDev=OnlyInstall\r\nDev=EmptyId,\r\nDev=Install,USB\\VID_0003&PID_0001,USB\\Class_02\r\n"
           "Install2,USB\\VID_0003&PID_0002\r\n",
       true,
       {{u"Install", u"USB\\VID_0003&PID_0001"}, {u"Install2", u"USB\\VID_0003&PID_0002"}}},
      {"comments, blanks and quotes",
       kVersion +
           "; a comment before the section\r\n"
           "[Manufacturer] ; trailing comment\r\nAcme = Models ; comment\r\n"
           "[Models]\r\n"
           "   ; indented comment\r\n"
           "  Dev  =  Install  ,  USB\\VID_0004&PID_0001   ; the first\r\n"
           "Dev = \" Quoted ;kept \" , \"USB\\VID_0004&PID_0002\"\r\n"
           "Dev = Say\"\"\"Hi\"\"\", USB\\VID_0004&PID_0003\r\n",
       true,
       {{u"Install", u"USB\\VID_0004&PID_0001"},
        {u" Quoted ;kept ", u"USB\\VID_0004&PID_0002"},
        {u"Say\"Hi\"", u"USB\\VID_0004&PID_0003"}}},
      {"a backslash at the end of a line continues it",
       kVersion +
           "[Manufacturer]\r\nAcme=Models,\\\r\n  NTx86\r\n"
           "[Models.NTx86]\r\nDev=Install,\\ ; a comment after the backslash\r\n  USB\\VID_0005&PID_0001\r\n",
       true,
       {{u"Install", u"USB\\VID_0005&PID_0001"}}},
      {"a section that occurs twice is read as one",
       kVersion +
           "[Models]\r\nDev=First,USB\\VID_0006&PID_0001\r\n"
           "[Manufacturer]\r\nAcme=Models\r\n"
           "[models]\r\nDev=Second,USB\\VID_0006&PID_0002\r\n",
       true,
       {{u"First", u"USB\\VID_0006&PID_0001"}, {u"Second", u"USB\\VID_0006&PID_0002"}}},
      {"string tokens: defined ones are replaced, others stay",
       kVersion +
           "[Manufacturer]\r\n%Mfg%=%ModelsName%\r\n"
           "[Models]\r\n%Dev%=%Undefined%,USB\\VID_0007&PID_0001\r\n"
           "[Strings]\r\nMfg=\"Acme\"\r\nModelsName=Models\r\n",
       true,
       {{u"%Undefined%", u"USB\\VID_0007&PID_0001"}}},
      {"UTF-16 text",
       Utf16(u"[Version]\r\nSignature=\"$Chicago$\"\r\n[Manufacturer]\r\nAcme=Models\r\n"
             u"[Models]\r\nDev=Caf\u00e9,USB\\VID_0008&PID_0001\r\n"),
       true,
       {{u"Caf\u00e9", u"USB\\VID_0008&PID_0001"}}},
      {"ANSI text in code page 1252",
       kVersion + "[Manufacturer]\r\nAcme=Models\r\n[Models]\nDev=Caf\xE9,USB\\VID_0009&PID_0001\n",
       true,
       {{u"Caf\u00e9", u"USB\\VID_0009&PID_0001"}}},
      {"no Manufacturer section", kVersion + "[Models]\r\nDev=Install,USB\\VID_000A&PID_0001\r\n", true, {}},
      {"not the Windows 2000 style (no signature)",
       "[Manufacturer]\r\nAcme=Models\r\n[Models]\r\nDev=Install,USB\\VID_000B&PID_0001\r\n", false, {}},
      {"not an INF file at all", std::string("\x7F" "ELF\x01\x02\x00\x00garbage", 16), false, {}},
  };
}

// Each case goes to its own numbered file in one temporary folder, so no case reads another's
// bytes. Models are compared only for files that are expected to open.
TEST(InfReadingTest, TableOfFiles) {
  test::TempFolder folder;
  int index = 0;
  for (const InfCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    std::filesystem::path path = folder.path() / ("case" + std::to_string(index++) + ".inf");
    {
      std::ofstream out(path, std::ios::binary);
      out << c.bytes;
    }
    std::vector<InfModel> models;
    ASSERT_EQ(ReadInfModels(path.u16string(), &models), c.opens);
    if (!c.opens) continue;
    std::vector<std::pair<std::u16string, std::u16string>> got;
    // Only the install section and hardware id of each model are compared.
    for (const InfModel& model : models) got.emplace_back(model.installSection, model.hardwareId);
    EXPECT_EQ(got, c.models);
  }
}

// A path with no file behind it returns false, like a file that is not an INF.
TEST(InfReadingTest, AMissingFileDoesNotOpen) {
  test::TempFolder folder;
  std::vector<InfModel> models;
  EXPECT_FALSE(ReadInfModels((folder.path() / "missing.inf").u16string(), &models));
}

}  // namespace
}  // namespace qor::usb
