// The launcher's PlayStation keyboard store: the fresh keybinds.ini byte for
// byte, older layouts, refilled players, two keys per action, the game's key
// names, the duplicate rule, ranges, and files it must not replace.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <string>

#include "bind_test_util.h"
#include "launcher/support/psx_binds.h"
#include "support/test_support.h"

namespace {

using bind_test::golden;
using bind_test::inode_of;

// Same order as the store's actions, from kUp at 0 to kSelect at 15. The stick directions that
// follow, up to index 23, have no name here.
enum Action { kUp, kDown, kLeft, kRight, kTriangle, kCircle, kCross, kSquare, kL1, kL2, kR1, kR2, kL3, kR3, kStart,
              kSelect };

class PsxKeys : public ::testing::Test {
 protected:
  void SetUp() override { bind_test::reset_stores(); }
  // Writes the file and then has it read. It does not drop the store itself, so ReaderEdgeCases
  // resets before each case.
  void load(const std::string& text) {
    psx_test::write_file(path, text);
    bui_psx_binds_init(path.c_str());
  }
  // Players count from 0, so player 0 is [player1]. Slot 0 is the primary key and slot 1 the
  // alternate; 0 as a result means no key.
  int key(int player, int action, int slot = 0) { return bui_psx_binds_get_slot(path.c_str(), player, action, slot); }
  psx_test::TempDir dir;
  std::string path = dir.file("keybinds.ini");
};

TEST_F(PsxKeys, NoFileIsWrittenWithTheDefaults) {
  bui_psx_binds_init(path.c_str());
  EXPECT_EQ(psx_test::read_file(path), golden("fresh_keybinds.ini"));
  EXPECT_EQ(key(4, kSelect), SDL_SCANCODE_RSHIFT);
}

TEST_F(PsxKeys, OlderLayoutsAreReset) {
  // This layout is recognised and the whole file replaced, so up is the arrow key again and not W.
  // Brevity alone is not the trigger: WritesTwoKeysAndMouseNames keeps a file with a single line.
  load("[player1]\nup = W\ndown = S\nleft = A\nright = D\nstart = Space\nselect = Tab\nl2 = 1\nr2 = 2\nl3 = 3\nr3 = 4\n");
  EXPECT_EQ(key(0, kUp), SDL_SCANCODE_UP);
  EXPECT_EQ(psx_test::read_file(path), golden("fresh_keybinds.ini"));
  load("");
  EXPECT_EQ(psx_test::read_file(path), golden("fresh_keybinds.ini")) << "an empty file";
}

TEST_F(PsxKeys, AnAllNonePlayerGetsTheDefaultsInMemoryOnly) {
  std::string text = golden("fresh_keybinds.ini");
  const size_t p3 = text.find("[player3]");
  const size_t p4 = text.find("[player4]");
  std::string none = "[player3]\n";
  // All 24 actions must be listed, since the refill is for a player with no key at all. One that
  // merely lacks some keys keeps its gaps, as the unbound start in DuplicateRule shows after a
  // reload.
  for (const char* k : {"up", "down", "left", "right", "triangle", "circle", "cross", "square", "l1", "l2", "r1", "r2",
                        "l3", "r3", "start", "select", "ls_up", "ls_down", "ls_left", "ls_right", "rs_up", "rs_down",
                        "rs_left", "rs_right"}) {
    none += std::string(k) + " = None\n";
  }
  // Swaps out everything from [player3] up to [player4]; the added newline restores the blank line
  // between the sections.
  text.replace(p3, p4 - p3, none + "\n");
  load(text);
  // Index 2 is [player3].
  EXPECT_EQ(key(2, kCross), SDL_SCANCODE_X);
  EXPECT_EQ(psx_test::read_file(path), text) << "the file keeps its None lines";
}

TEST_F(PsxKeys, ReaderEdgeCases) {
  // Mouse buttons are coded as 512 plus SDL's button number, above the range of SDL's scancodes:
  // Mouse1 is 513, the right button 515 and X2 517. A name that cannot be read leaves the action
  // unbound and does not bring back its default X. A comma separates the two keys, so it cannot
  // name one itself.
  struct Case {
    const char* what;
    const char* line;
    int primary;
    int alternate;
  } cases[] = {
      {"two keys", "cross = Return, Mouse1", SDL_SCANCODE_RETURN, 513},
      {"mouse3 alias", "cross = mouse3", 515, 0},
      {"rmb alias", "cross = rmb", 515, 0},
      {"mouse left alias", "cross = mouse left", 513, 0},
      {"mouse x2 alias", "cross = Mouse X2", 517, 0},
      {"lalt alias", "cross = lalt", SDL_SCANCODE_LALT, 0},
      {"SDL names in any case", "cross = left shift", SDL_SCANCODE_LSHIFT, 0},
      {"unknown name", "cross = Nope", 0, 0},
      {"a comma key cannot be a primary", "cross = ,", 0, 0},
  };
  for (const Case& c : cases) {
    bind_test::reset_stores();
    load(std::string("[player1]\n") + c.line + "\n");
    EXPECT_EQ(key(0, kCross), c.primary) << c.what;
    EXPECT_EQ(key(0, kCross, 1), c.alternate) << c.what;
  }
}

TEST_F(PsxKeys, SectionNames) {
  // None of the four headers with cross = Q counts: the number must be 1 to 5, player12 must not
  // pass for player1, and a capital P does not match. The real [player2] at the end shows that
  // reading goes on after the ignored sections.
  load("[player0]\ncross = Q\n[Player2]\ncross = Q\n[player6]\ncross = Q\n[player12]\ncross = Q\n[player2]\nsquare = P\n");
  for (int p = 0; p < 5; ++p) EXPECT_EQ(key(p, kCross), SDL_SCANCODE_X) << p;
  EXPECT_EQ(key(1, kSquare), SDL_SCANCODE_P);
}

TEST_F(PsxKeys, WritesTwoKeysAndMouseNames) {
  load("[player1]\ncross = X, rmb\n");
  ASSERT_EQ(bui_psx_binds_save(path.c_str()), 1);
  // rmb is read as 515 and written back under its standard name, Mouse3, so aliases do not survive
  // a save.
  const std::string text = psx_test::read_file(path);
  EXPECT_NE(text.find("cross     = X, Mouse3\n"), std::string::npos) << text;
}

TEST_F(PsxKeys, DuplicateRule) {
  bui_psx_binds_init(path.c_str());
  // Return as player 1's cross alternate unbinds its start; player 2 keeps it.
  EXPECT_EQ(bui_psx_binds_set_slot(path.c_str(), 0, kCross, 1, SDL_SCANCODE_RETURN), 1);
  EXPECT_EQ(key(0, kStart), 0);
  EXPECT_EQ(key(0, kCross, 1), SDL_SCANCODE_RETURN);
  // The duplicate rule works within one player; two players may share a key.
  EXPECT_EQ(key(1, kStart), SDL_SCANCODE_RETURN);
  // The primary of the same action also loses it.
  bui_psx_binds_set_slot(path.c_str(), 0, kCircle, 0, SDL_SCANCODE_X);
  bui_psx_binds_set_slot(path.c_str(), 0, kCircle, 1, SDL_SCANCODE_X);
  // X went to circle's primary first, which took it from cross, and then to circle's alternate,
  // which emptied the primary. One key is thus held by one slot per player.
  EXPECT_EQ(key(0, kCircle), 0);
  EXPECT_EQ(key(0, kCircle, 1), SDL_SCANCODE_X);
  EXPECT_EQ(key(0, kCross), 0);
  // Zero only clears the slot.
  bui_psx_binds_set_slot(path.c_str(), 0, kCircle, 1, 0);
  EXPECT_EQ(key(0, kCircle, 1), 0);
  EXPECT_EQ(key(0, kUp), SDL_SCANCODE_UP);
  // The file says what memory says.
  bind_test::reset_stores();
  // The store was just dropped, so these values come from the file: set_slot saves by itself,
  // without a call to save.
  EXPECT_EQ(key(0, kCross, 1), SDL_SCANCODE_RETURN);
  EXPECT_EQ(key(0, kStart), 0);
}

TEST_F(PsxKeys, RangesAndReset) {
  bui_psx_binds_init(path.c_str());
  // Player 5 and action 24 are each one past the end. The 0 returned looks the same as an unbound
  // slot.
  EXPECT_EQ(bui_psx_binds_get_slot(path.c_str(), 5, kCross, 0), 0);
  EXPECT_EQ(bui_psx_binds_get_slot(path.c_str(), 0, 24, 0), 0);
  // Taken before the refused calls, to show that they do not write the file either.
  const long long inode = inode_of(path);
  EXPECT_EQ(bui_psx_binds_set_slot(path.c_str(), 5, kCross, 0, 4), 0);
  EXPECT_EQ(bui_psx_binds_set_slot(path.c_str(), 0, -1, 0, 4), 0);
  EXPECT_EQ(bui_psx_binds_reset(path.c_str(), 5), 0);
  EXPECT_EQ(inode_of(path), inode);
  // Both slots are changed first, so the reset has to restore the primary Q and also empty the
  // alternate.
  bui_psx_binds_set_slot(path.c_str(), 3, kL1, 1, SDL_SCANCODE_9);
  bui_psx_binds_set(path.c_str(), 3, kL1, SDL_SCANCODE_8);
  EXPECT_EQ(bui_psx_binds_reset(path.c_str(), 3), 1);
  EXPECT_EQ(key(3, kL1), SDL_SCANCODE_Q);
  EXPECT_EQ(key(3, kL1, 1), 0);
  // Comparing the whole file shows that the reset was saved and left the other players at their
  // defaults.
  EXPECT_EQ(psx_test::read_file(path), golden("fresh_keybinds.ini"));
}

TEST_F(PsxKeys, FilesItMustNotReplace) {
  const std::string user = "[player1]\ncross = P\n";
  psx_test::write_file(path, user);
  // The file can be written but not read. Init must not mistake that for a missing file and put
  // the defaults over the user's keys.
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  const int written = psx_test::run_unprivileged(dir.path(), [&] {
    bui_psx_binds_init(path.c_str());
    // A sum of 0 means that both the change and the explicit save were refused.
    return bui_psx_binds_set_slot(path.c_str(), 0, kSquare, 0, SDL_SCANCODE_K) + bui_psx_binds_save(path.c_str());
  });
  chmod(path.c_str(), 0644);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(psx_test::read_file(path), user);

  load(golden("fresh_keybinds.ini"));
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  // Nothing has changed since the load, yet save still has to report 0 when the folder does not
  // let it write.
  const int saved = psx_test::run_unprivileged(dir.path(), [&] { return bui_psx_binds_save(path.c_str()); });
  // The mode is restored before the checks, so a failed one does not leave a locked folder behind.
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(psx_test::read_file(path), golden("fresh_keybinds.ini"));
}

}  // namespace
