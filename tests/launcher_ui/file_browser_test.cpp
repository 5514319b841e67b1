// The built-in file browser's matching, listing and start rules.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/ui/file_browser.h"
#include "support/test_support.h"

namespace {

// Keeps the text after the last slash, so listings compare without the temporary folder's path.
// Without a slash, npos plus one wraps to 0 and the whole path stays.
std::vector<std::string> names(const std::vector<PickerEntry>& rows) {
  std::vector<std::string> r;
  for (const PickerEntry& e : rows) {
    const std::string base = e.path.substr(e.path.rfind('/') + 1);
    r.push_back(e.is_folder ? "[Folder] " + base : base);
  }
  return r;
}

// An empty list, an empty pattern, "*" and "*.*" accept names without a dot too. Other patterns
// ignore case, look at the last path component and must cover all of it, so "*.cue" refuses
// game.cue.bak.
TEST(FileBrowser, PatternMatching) {
  const std::vector<std::string> cue = {"*.cue"};
  struct Case {
    std::vector<std::string> patterns;
    const char* name;
    bool match;
  } cases[] = {
      {{}, "anything", true},
      {{"*.*"}, "noext", true},
      {{"*"}, "noext", true},
      {{""}, "x", true},
      {cue, "GAME.CUE", true},
      {cue, "/d/a.b.cue", true},
      {cue, "cue", false},
      {cue, "game.cue.bak", false},
      {{"*.BIN", "*.rom"}, "scph1001.bin", true},
      {{"exact.txt"}, "/x/EXACT.TXT", true},
      {{"exact.txt"}, "exact.txt2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(picker_name_matches(c.patterns, c.name), c.match) << c.name;
}

TEST(FileBrowser, ListingOrderAndFilter) {
  psx_test::TempDir dir;
  ASSERT_EQ(::mkdir(dir.file("b").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("A").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(dir.file("disc.cue").c_str(), 0755), 0);
  psx_test::write_file(dir.file("c.bin"), "");
  psx_test::write_file(dir.file("B.bin"), "");
  psx_test::write_file(dir.file("x.cue"), "");
  // The relative target resolves beside the link, to A, so the link is listed as a folder. The
  // dangling link fits "*.cue" but must be missing from both listings.
  ASSERT_EQ(::symlink("A", dir.file("link").c_str()), 0);
  ASSERT_EQ(::symlink("missing", dir.file("dangling.cue").c_str()), 0);
  std::vector<PickerEntry> rows;
  ASSERT_TRUE(picker_list_folder(dir.path().c_str(), {}, &rows));
  EXPECT_EQ(names(rows), (std::vector<std::string>{"[Folder] A", "[Folder] b", "[Folder] disc.cue", "[Folder] link",
                                                   "B.bin", "c.bin", "x.cue"}));
  ASSERT_TRUE(picker_list_folder(dir.path().c_str(), {"*.cue"}, &rows));
  EXPECT_EQ(names(rows), (std::vector<std::string>{"[Folder] A", "[Folder] b", "[Folder] disc.cue", "[Folder] link",
                                                   "x.cue"}));
  EXPECT_EQ(rows[0].path, dir.path() + "/A");
  // rows still holds the filtered listing here, so the emptiness check proves that a failed call
  // clears it.
  EXPECT_FALSE(picker_list_folder((dir.path() + "/nope").c_str(), {}, &rows));
  EXPECT_TRUE(rows.empty());
  EXPECT_FALSE(picker_list_folder(dir.file("c.bin").c_str(), {}, &rows));
}

TEST(FileBrowser, ParentFolder) {
  EXPECT_EQ(picker_parent_folder("/"), "/");
  EXPECT_EQ(picker_parent_folder("/home"), "/");
  EXPECT_EQ(picker_parent_folder("/home/user"), "/home");
  // A trailing slash adds no level: the result is /home, not /home/user.
  EXPECT_EQ(picker_parent_folder("/home/user/"), "/home");
  EXPECT_EQ(picker_parent_folder("relative"), "");
  EXPECT_EQ(picker_parent_folder("a/b"), "a");
}

// Runs each test with the three variables unset and restores them afterwards, so the caller's own
// HOME cannot decide a result.
class StartChain : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"BRENMARK_DISC_HINT", "BRENMARK_APPIMAGE_PATH", "HOME"}) {
      const char* old = std::getenv(v);
      // The value is copied before unsetenv can invalidate getenv's pointer. The flag tells an
      // unset variable from one set to an empty string.
      saved_.push_back({v, old ? std::string(old) : std::string(), old != nullptr});
      ::unsetenv(v);
    }
  }
  void TearDown() override {
    for (const auto& s : saved_) {
      if (s.set) {
        ::setenv(s.name, s.value.c_str(), 1);
      } else {
        ::unsetenv(s.name);
      }
    }
  }
  struct Saved {
    // Points at a string literal from SetUp's list, so it outlives the loop.
    const char* name;
    std::string value;
    bool set;
  };
  std::vector<Saved> saved_;
};

// Adds sources from weakest to strongest: working directory, HOME, the AppImage's folder, the disc
// hint. Earlier ones stay set, so each new one must win over them.
TEST_F(StartChain, GameFallsBackInOrder) {
  psx_test::TempDir dir(true);
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  std::string folder;
  std::string selected;
  picker_start_location(nullptr, Game, &folder, &selected);
  EXPECT_EQ(folder, cwd);  // no hint, no AppImage, no HOME
  EXPECT_EQ(selected, "");

  ASSERT_EQ(::mkdir(dir.file("home").c_str(), 0755), 0);
  ::setenv("HOME", dir.file("home").c_str(), 1);
  picker_start_location(nullptr, Game, &folder, &selected);
  EXPECT_EQ(folder, dir.file("home"));

  ::setenv("BRENMARK_APPIMAGE_PATH", dir.file("app/Game.AppImage").c_str(), 1);  // parent missing
  // The app folder does not exist yet, so the choice falls through to HOME. Once it is made, the
  // same value wins although the AppImage file itself is never created.
  picker_start_location(nullptr, Game, &folder, &selected);
  EXPECT_EQ(folder, dir.file("home"));
  ASSERT_EQ(::mkdir(dir.file("app").c_str(), 0755), 0);
  picker_start_location(nullptr, Game, &folder, &selected);
  EXPECT_EQ(folder, dir.file("app"));

  psx_test::write_file(dir.file("disc.cue"), "");
  ::setenv("BRENMARK_DISC_HINT", dir.file("disc.cue").c_str(), 1);
  picker_start_location(nullptr, Game, &folder, &selected);
  EXPECT_EQ(folder, dir.path());
  EXPECT_EQ(selected, dir.file("disc.cue"));
  // The hint serves game requests only.
  picker_start_location(nullptr, DiscEntry, &folder, &selected);
  EXPECT_EQ(folder, dir.file("app"));
  // selected held disc.cue after the previous call, so this shows that it is reset.
  EXPECT_EQ(selected, "");

  ::setenv("BRENMARK_DISC_HINT", dir.file("app").c_str(), 1);  // a folder is no hint
  ::unsetenv("BRENMARK_APPIMAGE_PATH");
  ::setenv("HOME", dir.file("nohome").c_str(), 1);
  // All three sources now fail, the last because HOME names a missing folder, which leaves the
  // working directory.
  picker_start_location(nullptr, Game, &folder, &selected);
  EXPECT_EQ(folder, cwd);
}

}  // namespace
