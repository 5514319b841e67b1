// The [controller] flag editor: before and after texts.
#include "config/game_toml_edit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"

using namespace PSXBrenmarkV4;

namespace {

// One row of the table: the text before the edit, the flag to set and the exact text expected
// after it. The name only labels a failure.
struct EditCase {
  const char* name;
  std::string before;
  bool value;
  std::string after;
};

// Runs the editor on strings alone, so placement and line ends are checked without touching a
// disk.
TEST(GameTomlControllerFlag, BeforeAndAfter) {
  // An existing line is replaced whole, losing its indent and comment. Otherwise the new line
  // follows the last non-blank line of the table: with "a = 1", two blank lines and [video], it
  // lands right after "a = 1" and both blanks stay before [video]. If no header matches, a blank
  // line and a new table go at the end, which is why an empty text gains a leading line feed. A
  // missing final line feed is kept missing when the table exists, but added when the table has to
  // be created.
  const std::vector<EditCase> cases = {
      {"value flipped, nothing else touched", "# top\n[controller]\nmultitap_analog = true\nx = 1\n", false,
       "# top\n[controller]\nmultitap_analog = false\nx = 1\n"},
      {"indented line with a comment replaced whole", "[controller]\n  multitap_analog=true # old\n", true,
       "[controller]\nmultitap_analog = true\n"},
      {"spaces and a tab before the equals sign", "[controller]\nmultitap_analog \t  = false\n", true,
       "[controller]\nmultitap_analog = true\n"},
      {"only in a comment: inserted after the last non-blank line",
       "[controller]\n# multitap_analog = true\np1 = 1\n\n", true,
       "[controller]\n# multitap_analog = true\np1 = 1\nmultitap_analog = true\n\n"},
      {"a longer key is another key", "[controller]\nmultitap_analog_x = 1\n", true,
       "[controller]\nmultitap_analog_x = 1\nmultitap_analog = true\n"},
      {"blank lines before the next table stay after the line", "[controller]\na = 1\n\n\n[video]\nb = 2\n", false,
       "[controller]\na = 1\nmultitap_analog = false\n\n\n[video]\nb = 2\n"},
      {"header directly followed by another header", "[controller]\n[video]\n", true,
       "[controller]\nmultitap_analog = true\n[video]\n"},
      {"the key under another table is left alone", "[netplay]\nmultitap_analog = true\n[controller]\n", false,
       "[netplay]\nmultitap_analog = true\n[controller]\nmultitap_analog = false\n"},
      {"no table, no final line feed", "[video]\nb = 2", true,
       "[video]\nb = 2\n\n[controller]\nmultitap_analog = true\n"},
      {"no table, final line feed", "[video]\n", true, "[video]\n\n[controller]\nmultitap_analog = true\n"},
      {"empty file", "", false, "\n[controller]\nmultitap_analog = false\n"},
      {"CRLF ends become LF", "[video]\r\nb = 2\r\n[controller]\r\nmultitap_analog = true\r\n", false,
       "[video]\nb = 2\n[controller]\nmultitap_analog = false\n"},
      {"CRLF without the table", "a = 1\r\n", true, "a = 1\n\n[controller]\nmultitap_analog = true\n"},
      {"blanks inside the brackets", "[ \tcontroller ]\n", true, "[ \tcontroller ]\nmultitap_analog = true\n"},
      {"doubled brackets and dotted names are other tables", "[[controller]]\n[controller.extra]\n", true,
       "[[controller]]\n[controller.extra]\n\n[controller]\nmultitap_analog = true\n"},
      {"a header without ] never matches", "[controller\n", true,
       "[controller\n\n[controller]\nmultitap_analog = true\n"},
      {"last table without a final line feed", "[controller]\np1 = 1", true,
       "[controller]\np1 = 1\nmultitap_analog = true"},
      {"first matching header wins", "[controller]\n[other]\n[controller]\nmultitap_analog = true\n", false,
       "[controller]\nmultitap_analog = false\n[other]\n[controller]\nmultitap_analog = true\n"},
  };
  // Comparing whole texts also catches unwanted changes elsewhere, such as in another table or a
  // comment.
  for (const EditCase& c : cases) {
    EXPECT_EQ(upsert_controller_bool_text(c.before, "multitap_analog", c.value), c.after) << c.name;
  }
}

TEST(GameTomlControllerFlag, FileAccess) {
  psx_test::TempDir dir;
  const std::string path = dir.file("game.toml");
  // A null or empty key never touches the file, even to create it.
  EXPECT_FALSE(upsert_game_toml_controller_bool(path, nullptr, true));
  // The key is checked before the file is touched; the missing file below shows that nothing was
  // created.
  EXPECT_FALSE(upsert_game_toml_controller_bool(path, "", true));
  EXPECT_FALSE(psx_test::file_exists(path));
  // A missing file is created with the table alone.
  ASSERT_TRUE(upsert_game_toml_controller_bool(path, "multitap_analog", true));
  // Same result as for an empty text, including the leading blank line.
  EXPECT_EQ(psx_test::read_file(path), "\n[controller]\nmultitap_analog = true\n");
  // The second call finds the table written by the first and flips the value in place, with no
  // second table.
  ASSERT_TRUE(upsert_game_toml_controller_bool(path, "multitap_analog", false));
  EXPECT_EQ(psx_test::read_file(path), "\n[controller]\nmultitap_analog = false\n");
  // Something that cannot be read as a file: false, left as it was.
  const std::string folder = dir.file("folder.toml");
  // A directory stands in for a path that exists but cannot be read. It must not be treated like a
  // missing file, which would be created.
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  EXPECT_FALSE(upsert_game_toml_controller_bool(folder, "multitap_analog", true));
  EXPECT_TRUE(std::filesystem::is_directory(folder));
  // A read that fails part-way leaves the file byte for byte as it was.
  std::string big = "[game]\nname = \"Big\"\n";
  while (big.size() < 20000) big += "# a comment line that pads the file out past one read\n";
  // The table sits past 20000 bytes. An editor that took the first part of the file for the whole
  // would find no [controller], append a new one and lose everything after the cut.
  big += "[controller]\nmultitap_analog = true\n";
  ASSERT_TRUE(psx_test::write_file(path, big));
  for (bool shrink : {false, true}) {
    // The fault object lives for one pass of the loop, so it is gone before the file is read back
    // below.
    psx_test::FailingFileReads fault(4096, shrink);
    EXPECT_FALSE(upsert_game_toml_controller_bool(path, "multitap_analog", false)) << shrink;
  }
  // One comparison covers both passes, since a change made by either would still show here.
  EXPECT_EQ(psx_test::read_file(path), big);
}

}  // namespace
