// The stand-in's word on the instance's configuration file: each problem a
// user would otherwise meet only as data that never arrives.
#include "linkserver/configuration_check.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/support/temp_folder.h"
#include "tests/support/test_support.h"

using namespace qor;

namespace {

// Joins the returned problems one per line, so a failed count assertion prints every problem the
// check produced, not just the number.
std::string joined(const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) all += line + "\n";
  return all;
}

// Each case writes its file, or none, into its own fresh folder, and expects exactly as many
// problems as substrings, the i-th problem containing the i-th substring, so order matters. "all
// well" shows that a lowercase "dispatch_255", a ";" note line and "\r\n" line ends raise nothing,
// while Dispatch_7, Dispatch_256 and Entry each get an "ignored" line.
TEST(ConfigurationCheck, SaysWhatPipeHostWillPassOver) {
  struct Case {
    const char* what;
    std::string file_name, contents;
    std::vector<std::string> expected;  // substrings, one per problem line
  } cases[] = {
      {"all well", "QORLNK01.ini", "[DISPATCHER]\r\nDispatch_000=pipe|ORDERS|ORD|000|Y\r\ndispatch_255=file|x.txt|A|000\r\n; a note=1\r\n", {}},
      {"no file", "", "", {"no QORLNK01.ini in "}},
      {"a key PipeHost never reads", "QORLNK01.ini",
       "[DISPATCHER]\r\nDispatch_7=pipe|A|B|000\r\nDispatch_256=pipe|A|B|000\r\nEntry=pipe|A|B|000\r\n",
       {"[DISPATCHER] Dispatch_7: ignored", "[DISPATCHER] Dispatch_256: ignored", "[DISPATCHER] Entry: ignored"}},
      {"too few fields", "QORLNK01.ini", "[DISPATCHER]\r\nDispatch_001=pipe||ORDERS|ORD|\r\n",
       {"Dispatch_001=pipe||ORDERS|ORD|: ignored; an entry needs at least four fields"}},
      {"a kind that is neither", "QORLNK01.ini", "[DISPATCHER]\r\nDispatch_002=pipes|ORDERS|ORD|000\r\n",
       {"the kind \"pipes\" is not \"pipe\", so the entry is a data file named \"ORDERS\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder per case keeps one case's file out of the next; "no file" depends on the folder
    // being empty.
    test::TempFolder folder;
    // Binary mode writes the "\r\n" line ends exactly as given instead of letting the stream
    // translate them.
    if (!c.file_name.empty()) std::ofstream(folder.path() / c.file_name, std::ios::binary) << c.contents;
    std::vector<std::string> problems = linkserver::check_configuration(folder.path().string(), "QORLNK01");
    // ASSERT ends this case on a count mismatch, so the loop below never indexes past c.expected.
    ASSERT_EQ(problems.size(), c.expected.size()) << joined(problems);
    for (std::size_t i = 0; i < problems.size(); ++i)
      EXPECT_NE(problems[i].find(c.expected[i]), std::string::npos) << problems[i];
  }
}

// A file whose name differs only in case is not the instance's file on a
// case-sensitive file system: the message names it.
TEST(ConfigurationCheck, NamesAFileThatDiffersOnlyInCase) {
  if (test::on_win32) GTEST_SKIP() << "Windows file names ignore case: the file is the instance's";
  test::TempFolder folder;
  // Only the lowercase file exists, and exactly one problem is expected, so the check reports the
  // name mismatch and raises nothing about the file's contents.
  std::ofstream(folder.path() / "qorlnk01.ini") << "[DISPATCHER]\n";
  std::vector<std::string> problems = linkserver::check_configuration(folder.path().string(), "QORLNK01");
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_NE(problems[0].find("qorlnk01.ini is there, but the name must match the instance exactly"),
            std::string::npos)
      << problems[0];
}

}  // namespace
