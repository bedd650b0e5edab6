/*
 * Checks the pipe host's data-file helpers against the folder of a qor::test::TempFolder, where
 * the relative paths used here land. One test places file names under a default path. Others turn
 * a path into the folders that lead to it and make them, append header-prefixed lines to a file,
 * and build those lines from an optional three-digit number and name.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pipehost/data_files.h"
#include "tests/support/temp_folder.h"

using namespace qor::pipehost;
namespace fs = std::filesystem;

TEST(DataFiles, ResolveUnderTheDefaultPath) {
  struct Case {
    const char* path;
    const char* default_path;
    const char* resolved;
  };
  // Only a bare file name moves under the default path. A trailing backslash on the default is not
  // doubled, and a folder, drive or empty default leaves the path as given.
  const Case cases[] = {
      {"orders.txt", "C:\\QOR2\\RIVO63\\DATA", "C:\\QOR2\\RIVO63\\DATA\\orders.txt"},
      {"orders.txt", "C:\\DATA\\", "C:\\DATA\\orders.txt"},
      {"sub\\orders.txt", "C:\\DATA", "sub\\orders.txt"},
      {"D:orders.txt", "C:\\DATA", "D:orders.txt"},
      {"C:\\X\\orders.txt", "C:\\DATA", "C:\\X\\orders.txt"},
      {"orders.txt", "", "orders.txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_data_path(c.path, c.default_path), c.resolved) << c.path;
}

TEST(DataFiles, DirectoryChainAndTextStreamLines) {
  qor::test::TempFolder folder;
  create_directory_chain("data\\a\\b\\orders.txt");
  EXPECT_TRUE(fs::is_directory(folder.path() / "data" / "a" / "b"));
  EXPECT_FALSE(fs::exists(folder.path() / "data" / "a" / "b" / "orders.txt")) << "the file itself is not made";
  // A second call over the same folders still passes, so existing folders are not an error.
  create_directory_chain("data\\a\\b\\orders.txt");  // existing folders are fine

  ASSERT_TRUE(append_text("data\\a\\b\\orders.txt", data_file_line(true, true, 5, "ORD", "HELLO")));
  ASSERT_TRUE(append_text(".\\data\\a\\b\\orders.txt", data_file_line(false, false, 7, "ORD", "x\ny")));
  // The number is written as three digits, the ".\\" path reaches the same file, and each "\n" of
  // the text is stored as "\r\n".
  EXPECT_EQ(folder.read("data/a/b/orders.txt"), "005|ORD|HELLO\r\nx\r\ny\r\n");
  EXPECT_TRUE(file_exists("data\\a\\b\\orders.txt"));
  EXPECT_FALSE(file_exists("data\\missing.txt"));
  EXPECT_FALSE(append_text("nofolder\\orders.txt", "x\n")) << "folders are not created by an append";
}

TEST(DataFiles, LineHeaders) {
  EXPECT_EQ(data_file_line(false, false, 5, "ORD", "D"), "D\n");
  EXPECT_EQ(data_file_line(true, false, 5, "ORD", "D"), "005|D\n");
  EXPECT_EQ(data_file_line(false, true, 5, "ORD", "D"), "ORD|D\n");
  // 255 still fits three digits; an empty name and empty data leave empty fields between the bars.
  EXPECT_EQ(data_file_line(true, true, 255, "", ""), "255||\n");
}

TEST(DataFiles, DirectoryChainKeepsTheRootOfThePath) {
  struct Case {
    const char* path;
    std::vector<std::string> folders;
  };
  // The root of a path is never listed: a drive, a leading backslash or "\\\\server\\share". "C:A"
  // counts as one folder, and a doubled backslash is kept as written.
  const Case cases[] = {
      {"x.txt", {}},
      {"a\\b\\x.txt", {"a", "a\\b"}},
      {".\\a\\x.txt", {".", ".\\a"}},
      {"C:\\A\\B\\x.txt", {"C:\\A", "C:\\A\\B"}},
      {"C:A\\x.txt", {"C:A"}},
      {"C:\\x.txt", {}},
      {"\\QOR\\DATA\\x.txt", {"\\QOR", "\\QOR\\DATA"}},
      {"\\x.txt", {}},
      {"\\\\server\\share\\dir\\x.txt", {"\\\\server\\share\\dir"}},
      {"\\\\server\\share\\x.txt", {}},
      {"\\\\server\\share\\a\\\\b\\x.txt", {"\\\\server\\share\\a", "\\\\server\\share\\a\\\\b"}},
  };
  for (const auto& c : cases) EXPECT_EQ(directory_chain(c.path), c.folders) << c.path;
}
