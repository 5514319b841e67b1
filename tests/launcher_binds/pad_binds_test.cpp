// The gamepad mapping store through the PlayStation and SNES descriptions:
// the fresh file byte for byte, foreign lines, healing, the legacy layout,
// profiles and their names, labels as the game reads the file, kept source
// lists, and files it must not replace.
#include <gtest/gtest.h>

#include <SDL.h>
#include <sys/stat.h>

#include <string>

#include "bind_test_util.h"
#include "launcher/support/psx_binds.h"
#include "launcher/support/snes_pad_binds.h"
#include "support/test_support.h"

namespace {

using bind_test::golden;
using bind_test::inode_of;

// The last eight characters, 14010000, come back in the fallback name that ProfilesAndNames
// expects, so changing this value breaks that test too.
constexpr const char* kGuid = "030000005e0400008e02000014010000";  // 32 characters

// The calls take a bare action index, so these enumerators must keep the order of the store's own
// action table: kUp is 0 and kL1 is 8. The store has more actions than are named here; the first
// index out of range is 24.
enum PsxAction { kUp, kDown, kLeft, kRight, kTriangle, kCircle, kCross, kSquare, kL1 };

class PadBinds : public ::testing::Test {
 protected:
  // A store stays in memory between calls. Without this reset a test could get answers from the
  // file of the test before it.
  void SetUp() override { bind_test::reset_stores(); }
  // An empty guid asks for the default mapping. The buffer starts uninitialised, so the helper
  // relies on the call writing a terminated string even for an unbound or out-of-range action.
  std::string label(const char* guid, int action) {
    char out[32];
    bui_psx_pad_binds_label(path.c_str(), guid, action, out, sizeof out);
    return out;
  }
  std::string text() { return psx_test::read_file(path); }
  psx_test::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in declaration
  // order.
  std::string path = dir.file("input.ini");
};

TEST_F(PadBinds, NoFileGivesTheSeedAndTheDefaultMapping) {
  bui_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(text(), golden("fresh_input.ini"));
  EXPECT_EQ(bui_psx_pad_binds_known_count(path.c_str()), 0);
  // [gamepads] appears once a profile has a name.
  bui_psx_pad_binds_set(path.c_str(), kGuid, kCross, 1, SDL_CONTROLLER_BUTTON_GUIDE, 0);
  // The newlines on both sides match the header only where it stands on a line of its own. The set
  // call has already created the profile, but a profile without a name gives [gamepads] nothing to
  // list.
  EXPECT_EQ(text().find("\n[gamepads]\n"), std::string::npos);
  // The -1 passes no dead zone, which is why the new section below shows the default of 10.
  bui_psx_pad_binds_remember(path.c_str(), kGuid, "Xbox Pad", -1);
  EXPECT_NE(text().find("[gamepads]\n" + std::string(kGuid) + " = Xbox Pad\n\n[mapping]\n"), std::string::npos);
  EXPECT_NE(text().find("[mapping." + std::string(kGuid) + "]\ndeadzone  = 10\nname_custom = 0\nup        = dpup\n"),
            std::string::npos);
}

TEST_F(PadBinds, ForeignLinesStayInOrderAndBlankLinesGo) {
  // The file has no ls_up line, so it counts as the legacy layout and init alone rewrites it; no
  // change to a binding is needed to see the new order. The deadzone under [controller] belongs to
  // a foreign section and must not be taken for a pad's dead zone.
  psx_test::write_file(path,
                       "; my pads\n\n[controller]\r\nenabled = true\ndeadzone = 4000\n\n[mapping]\ncross = b\n"
                       "[extra]\nkeep = 1\n  [gamepads]\nold = x\n[mapping.abc]\ncircle = x\n");
  bui_psx_pad_binds_init(path.c_str());
  const std::string t = text();
  // rfind with position 0 compared to 0 is a starts-with test. The foreign sections are gathered
  // ahead of the store's own ones: [extra] moves up past [mapping], the carriage return after
  // [controller] survives, and the indented [gamepads] header comes back without its indent.
  EXPECT_EQ(t.rfind("; my pads\n[controller]\r\nenabled = true\ndeadzone = 4000\n[extra]\nkeep = 1\n[gamepads]\n", 0), 0u)
      << t;
  EXPECT_NE(t.find("cross     = b\n"), std::string::npos);
  EXPECT_NE(t.find("[mapping.abc]\n"), std::string::npos);
}

TEST_F(PadBinds, ReadingEdgeCases) {
  // Each file carries an ls_up line so that it reads as the current layout, which keeps the legacy
  // upgrade out of these cases.
  struct Case {
    const char* what;
    const char* file;
    int action;
    const char* label;  // default mapping's label
  } cases[] = {
      {"a list: the first source", "[mapping]\ncross = a, x\nls_up = lefty-\n", kCross, "a"},
      {"NONE is no source", "[mapping]\ncircle = NONE\nls_up = lefty-\n", kCircle, "(unbound)"},
      {"disabled is no source", "[mapping]\ncircle = disabled\nls_up = lefty-\n", kCircle, "(unbound)"},
      {"upper case keys and values", "[MAPPING]\nL1 = LeftShoulder\nls_up = lefty-\n", kL1, "leftshoulder"},
      {"a leading none before a source", "[mapping]\nsquare = none, y\nls_up = lefty-\n", kSquare, "y"},
      {"unknown keys ignored", "[mapping]\ncrossx = b\nls_up = lefty-\n", kCross, "a"},
  };
  for (const Case& c : cases) {
    // All cases share one path, so the store has to be dropped before the next file is written, or
    // the previous case would answer.
    bind_test::reset_stores();
    psx_test::write_file(path, c.file);
    // There is no init call here: asking for a label is enough to load the file. Actions the file
    // leaves out take their defaults, which is why the crossx case still gives a.
    EXPECT_EQ(label("", c.action), c.label) << c.what;
  }
}

TEST_F(PadBinds, AHandEditedListKeepsItsTail) {
  // The uneven spacing around the second comma is deliberate: it shows below whether the tail is
  // kept as text or rebuilt from parsed sources.
  psx_test::write_file(path, "[mapping]\ncross = a, x\nls_up = lefty-\n[mapping.abc]\ncross = a, x ,rightshoulder\n");
  bui_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(label("abc", kCross), "a");
  // Setting a button replaces just the first source of the list: "a, x ,rightshoulder" becomes
  // "guide, x ,rightshoulder".
  bui_psx_pad_binds_set(path.c_str(), "abc", kCross, 1, SDL_CONTROLLER_BUTTON_GUIDE, 0);
  // The save writes the full mapping, so the up line, which the input file did not have, now leads
  // the section.
  EXPECT_NE(text().find("[mapping]\nup        = dpup\n"), std::string::npos);
  EXPECT_NE(text().find("cross     = a, x\n"), std::string::npos) << "the default mapping keeps its list";
  EXPECT_NE(text().find("[mapping.abc]\n"), std::string::npos);
  // Cut from the profile's header onwards, so that the cross line of the default mapping, which
  // comes earlier, cannot satisfy the search.
  const std::string section = text().substr(text().find("[mapping.abc]"));
  EXPECT_NE(section.find("cross     = guide, x ,rightshoulder\n"), std::string::npos) << section;
  // Clearing drops the list; so does a reset.
  bui_psx_pad_binds_set(path.c_str(), "abc", kCross, 0, 0, 0);
  EXPECT_NE(text().substr(text().find("[mapping.abc]")).find("cross     = none\n"), std::string::npos);
  EXPECT_EQ(label("abc", kCross), "(unbound)") << "the game reads none as no source";
  bui_psx_pad_binds_reset(path.c_str(), "abc");
  EXPECT_EQ(label("abc", kCross), "a");
  // The profile gets a alone. The ", x" that the default mapping still carried before the reset is
  // not copied into it.
  EXPECT_NE(text().substr(text().find("[mapping.abc]")).find("cross     = a\n"), std::string::npos);
}

TEST_F(PadBinds, LegacyFilesGainTheStickLines) {
  // The missing ls_up marks the file as legacy. Init adds the stick lines and saves, while the
  // user's cross = b has to survive the upgrade.
  psx_test::write_file(path, "[mapping]\ncross = b\n");
  bui_psx_pad_binds_init(path.c_str());
  EXPECT_NE(text().find("ls_up     = lefty-\n"), std::string::npos);
  EXPECT_NE(text().find("rs_right  = rightx+\n"), std::string::npos);
  EXPECT_NE(text().find("cross     = b\n"), std::string::npos);
  // A current file is not rewritten on load.
  bind_test::reset_stores();
  // An unchanged inode stands for "not rewritten". This works because a save puts a new file in
  // place of the old one; a save that wrote into the existing file would keep the inode and slip
  // past this check.
  const long long inode = inode_of(path);
  bui_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(inode_of(path), inode);
}

TEST_F(PadBinds, Healing) {
  // down is missing and takes its default, dpdown, so up and down would share one source. The
  // direction that strayed from its default, up, goes back to dpup, and the result is saved.
  psx_test::write_file(path, "[mapping]\nup = dpdown\nls_up = lefty-\n");
  bui_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(label("", kUp), "dpup");
  EXPECT_NE(text().find("up        = dpup\n"), std::string::npos);
  // A swap is the user's choice.
  bind_test::reset_stores();
  psx_test::write_file(path, "[mapping]\nup = dpdown\ndown = dpup\nls_up = lefty-\n");
  // Taken after the test's own write and before init, so a difference could come only from the
  // load. Each direction has a source of its own here, so nothing is healed even though both
  // differ from their defaults.
  const long long inode = inode_of(path);
  bui_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(label("", kUp), "dpdown");
  EXPECT_EQ(inode_of(path), inode);
  // A direction healed makes an earlier one healable: both heal at once, so
  // the next load finds nothing to heal and leaves the file as it is.
  bind_test::reset_stores();
  // right is missing and defaults to dpright, which down also holds, so down heals to dpdown. Only
  // then does up, on dpdown, clash with down and heal to dpup. A single pass from up onwards would
  // look at up too early and miss it.
  psx_test::write_file(path, "[mapping]\nup = dpdown\ndown = dpright\nls_up = lefty-\n");
  bui_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(label("", kUp), "dpup");
  EXPECT_EQ(label("", kDown), "dpdown");
  const long long healed = inode_of(path);
  bind_test::reset_stores();
  bui_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(inode_of(path), healed) << "healed again at the next load";
}

TEST_F(PadBinds, ProfilesAndNames) {
  // The guid is written in two cases, ABC and abc, and must end up as one pad in lower case. The
  // numbers lie outside their ranges on purpose: a dead zone is clamped to 0 to 100, so 250 gives
  // 100 and -4 gives 0, and a name_custom of 7 reads as 1.
  psx_test::write_file(path,
                       "[gamepads]\nABC = First\n[mapping.abc]\nname = Second\ndeadzone = 250\nname_custom = 7\n"
                       "ls_up = lefty-\n[mapping.def]\nname = Only\ndeadzone = -4\n");
  char guid[40], name[64];
  EXPECT_EQ(bui_psx_pad_binds_known_count(path.c_str()), 2);
  ASSERT_EQ(bui_psx_pad_binds_known_at(path.c_str(), 0, guid, sizeof guid, name, sizeof name), 1);
  EXPECT_STREQ(guid, "abc");
  EXPECT_STREQ(name, "First") << "the [gamepads] name came first";
  EXPECT_EQ(bui_psx_pad_binds_deadzone(path.c_str(), "abc"), 100);
  EXPECT_EQ(bui_psx_pad_binds_name_is_custom(path.c_str(), "abc"), 1);
  EXPECT_EQ(bui_psx_pad_binds_deadzone(path.c_str(), "def"), 0);
  // A guid without a profile gets the default dead zone, not an error.
  EXPECT_EQ(bui_psx_pad_binds_deadzone(path.c_str(), "none"), 10);
  // Valid indices end at count - 1; with two pads, index 2 returns 0.
  EXPECT_EQ(bui_psx_pad_binds_known_at(path.c_str(), 2, guid, sizeof guid, name, sizeof name), 0);

  // Listed names of pads without a usable one.
  bui_psx_pad_binds_remember(path.c_str(), kGuid, "Gamepad", -1);
  bui_psx_pad_binds_remember(path.c_str(), "1234567", "", -1);
  ASSERT_EQ(bui_psx_pad_binds_known_at(path.c_str(), 2, guid, sizeof guid, name, sizeof name), 1);
  // The literal is split because a hex escape takes in every hex digit that follows:
  // "\xA614010000" would be one oversized escape. The fallback name ends with the last eight
  // characters of the guid.
  EXPECT_STREQ(name, "Controller \xE2\x80\xA6" "14010000");
  ASSERT_EQ(bui_psx_pad_binds_known_at(path.c_str(), 3, guid, sizeof guid, name, sizeof name), 1);
  // "1234567" has seven characters, too few for an eight-character tail, so the plain word stands
  // alone.
  EXPECT_STREQ(name, "Controller");

  // remember keeps a user's name and ignores "Gamepad"; rename makes one.
  bui_psx_pad_binds_remember(path.c_str(), "def", "Device", 30);
  bui_psx_pad_binds_name(path.c_str(), "def", name, sizeof name);
  // "Only" came from the file without name_custom, so it does not count as the user's choice and
  // the device's name may replace it.
  EXPECT_STREQ(name, "Device");
  EXPECT_EQ(bui_psx_pad_binds_deadzone(path.c_str(), "def"), 30);
  bui_psx_pad_binds_rename(path.c_str(), "def", "Mine");
  bui_psx_pad_binds_remember(path.c_str(), "def", "Device", -1);
  bui_psx_pad_binds_name(path.c_str(), "def", name, sizeof name);
  EXPECT_STREQ(name, "Mine");
  bui_psx_pad_binds_remember(path.c_str(), "def", "Gamepad", -1);
  bui_psx_pad_binds_name(path.c_str(), "def", name, sizeof name);
  EXPECT_STREQ(name, "Mine");

  // save_profile dead zones.
  bui_psx_pad_binds_save_profile(path.c_str(), "def", "", 0, -1);
  // Here -1 selects the default of 10, and the 30 stored above is gone. Values that come in
  // through the call are capped at 100 just as those read from a file are.
  EXPECT_EQ(bui_psx_pad_binds_deadzone(path.c_str(), "def"), 10);
  bui_psx_pad_binds_save_profile(path.c_str(), "def", "", 0, 250);
  EXPECT_EQ(bui_psx_pad_binds_deadzone(path.c_str(), "def"), 100);

  // Outside names cannot break the file's lines.
  bui_psx_pad_binds_rename(path.c_str(), "def", "Two\nLines\r");
  bui_psx_pad_binds_name(path.c_str(), "def", name, sizeof name);
  // Each line break character becomes one space, so the final carriage return leaves a trailing
  // space. It is kept both in memory and in the file.
  EXPECT_STREQ(name, "Two Lines ");
  EXPECT_NE(text().find("def = Two Lines \n"), std::string::npos);
}

TEST_F(PadBinds, DeleteAndSlots) {
  bui_psx_pad_binds_init(path.c_str());
  // Sixteen pads fill the table. The next one is refused with 0, and no existing profile is pushed
  // out to make room.
  for (int i = 0; i < 16; ++i) bui_psx_pad_binds_remember(path.c_str(), ("pad" + std::to_string(i)).c_str(), "P", -1);
  EXPECT_EQ(bui_psx_pad_binds_known_count(path.c_str()), 16);
  EXPECT_EQ(bui_psx_pad_binds_remember(path.c_str(), "pad16", "P", -1), 0) << "a seventeenth pad";
  EXPECT_EQ(bui_psx_pad_binds_known_count(path.c_str()), 16);
  const long long inode = inode_of(path);
  EXPECT_EQ(bui_psx_pad_binds_delete(path.c_str(), "unknown"), 0);
  EXPECT_EQ(inode_of(path), inode) << "deleting a pad without a profile leaves the file";
  EXPECT_EQ(bui_psx_pad_binds_delete(path.c_str(), "pad3"), 1);
  bui_psx_pad_binds_remember(path.c_str(), "late", "L", -1);
  char guid[40];
  // Deleting pad3 frees index 3 and the next new pad takes it, so the order of the list is slot
  // order and not order of arrival. A null name buffer of size 0 is allowed when only the guid is
  // wanted.
  ASSERT_EQ(bui_psx_pad_binds_known_at(path.c_str(), 3, guid, sizeof guid, nullptr, 0), 1);
  EXPECT_STREQ(guid, "late") << "the freed slot";
}

TEST_F(PadBinds, SetAndLabels) {
  bui_psx_pad_binds_init(path.c_str());
  // The third value from the end is the kind of source: 1 is a button, 2 an axis, 0 clears. For an
  // axis the last argument gives the direction, -1 for the "-" suffix and 1 for "+".
  bui_psx_pad_binds_set(path.c_str(), kGuid, kCross, 2, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -1);
  EXPECT_EQ(label(kGuid, kCross), "lefttrigger-");
  bui_psx_pad_binds_set(path.c_str(), kGuid, kCircle, 2, SDL_CONTROLLER_AXIS_RIGHTY, 1);
  EXPECT_EQ(label(kGuid, kCircle), "righty+");
  // A kind that is neither button nor axis, such as 7, leaves the action unbound.
  bui_psx_pad_binds_set(path.c_str(), kGuid, kSquare, 7, 0, 0);
  EXPECT_EQ(label(kGuid, kSquare), "(unbound)");
  EXPECT_EQ(label(kGuid, kTriangle), "y") << "the profile was seeded from the default mapping";
  EXPECT_EQ(label("other", kCross), "a") << "a pad without a profile: the default mapping";
  // Actions run from 0 to 23. One past the end reads as unbound, and set refuses it with 0.
  EXPECT_EQ(label(kGuid, 24), "(unbound)");
  EXPECT_EQ(bui_psx_pad_binds_set(path.c_str(), kGuid, 24, 1, 0, 0), 0);
  // An empty guid is fine for reading the default mapping, but set refuses it.
  EXPECT_EQ(bui_psx_pad_binds_set(path.c_str(), "", kCross, 1, 0, 0), 0);
  char small[4];
  bui_psx_pad_binds_label(path.c_str(), kGuid, kCross, small, sizeof small);
  // Four bytes hold three characters and the terminator, so "lefttrigger-" is cut to "lef".
  EXPECT_STREQ(small, "lef");
}

TEST_F(PadBinds, FilesItMustNotReplace) {
  // A file that exists but cannot be read stays as it is, on load and on change.
  psx_test::write_file(path, "[mapping]\ncross = b\n");
  // Mode 0200 lets the owner write but not read, so the store cannot learn what it would
  // overwrite.
  ASSERT_EQ(chmod(path.c_str(), 0200), 0);
  // Root ignores permission bits, so the calls have to run without privileges for the modes to
  // matter. The two results are added: 0 means that neither call reported a save.
  const int written = psx_test::run_unprivileged(dir.path(), [&] {
    bui_psx_pad_binds_init(path.c_str());
    return bui_psx_pad_binds_set(path.c_str(), kGuid, kCross, 1, 5, 0) + bui_psx_pad_binds_save_profile(path.c_str(), kGuid, "n", 0, 5);
  });
  chmod(path.c_str(), 0644);
  EXPECT_EQ(written, 0);
  EXPECT_EQ(text(), "[mapping]\ncross = b\n");

  // A read-only folder keeps the old file and the save says so.
  bind_test::reset_stores();
  psx_test::write_file(path, golden("fresh_input.ini"));
  // Mode 0555 stops new files from being created in the folder, although the file itself is still
  // writable.
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  const int saved = psx_test::run_unprivileged(dir.path(), [&] {
    return bui_psx_pad_binds_save_profile(path.c_str(), kGuid, "n", 0, 5);
  });
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(saved, 0);
  EXPECT_EQ(text(), golden("fresh_input.ini"));
  // The same call succeeds once the folder is writable again, so the 0 above came from the folder
  // and not from the arguments.
  EXPECT_EQ(bui_psx_pad_binds_save_profile(path.c_str(), kGuid, "n", 0, 5), 1);
}

TEST_F(PadBinds, SnesDescription) {
  const std::string snes = dir.file("snes.ini");
  bui_snes_pad_binds_init(snes.c_str());
  const std::string t = psx_test::read_file(snes);
  EXPECT_EQ(t.rfind("; snesbrenmark input mapping.", 0), 0u);
  // Keys are padded to 11 characters before " = ", against 9 in the PlayStation file, so each
  // description brings its own column width.
  EXPECT_NE(t.find("\n\n[mapping]\nup          = dpup\n"), std::string::npos) << "key column 11";
  // SDL calls the right-hand face button b, and that is where a SNES pad has its A.
  EXPECT_NE(t.find("a           = b\n"), std::string::npos);
  EXPECT_STREQ(bui_snes_pad_binds_legacy_token("LB"), "leftshoulder");
  // Null means that there is no legacy name to translate.
  EXPECT_EQ(bui_snes_pad_binds_legacy_token("dpad_up"), nullptr);
  EXPECT_EQ(bui_snes_pad_binds_legacy_token("select"), nullptr);
  // The UI lists the actions in another order than the store, so 10 maps to 5. An index without a
  // counterpart gives -1.
  EXPECT_EQ(bui_snes_pad_binds_index_from_ui(10), 5);
  EXPECT_EQ(bui_snes_pad_binds_index_from_ui(12), -1);
  // Two descriptions keep two stores.
  bui_psx_pad_binds_init(path.c_str());
  EXPECT_EQ(bui_snes_pad_binds_deadzone(snes.c_str(), "x"), 10);
}

TEST_F(PadBinds, AFifthDescriptionHasNoStore) {
  static const char* const kNames[] = {"up"};
  // The four entries have equal contents, yet each needs a store of its own: stores are told apart
  // by the spec's address. The 7 is the default dead zone, chosen to differ from the usual 10.
  static const BuiPadBindsSpec kSpecs[4] = {
      {kNames, nullptr, 1, 0, 7, 0, "", nullptr},
      {kNames, nullptr, 1, 0, 7, 0, "", nullptr},
      {kNames, nullptr, 1, 0, 7, 0, "", nullptr},
      {kNames, nullptr, 1, 0, 7, 0, "", nullptr},
  };
  // This takes the first of four stores and the loop takes the other three, so kSpecs[3] finds
  // none left.
  bui_psx_pad_binds_init(path.c_str());
  for (int i = 0; i < 3; ++i) bui_pad_binds_init(&kSpecs[i], dir.file("s" + std::to_string(i)).c_str());
  testing::internal::CaptureStderr();
  const std::string fifth = dir.file("fifth");
  // Without a store the answer still comes from the spec, 7, while remember reports failure with
  // 0.
  EXPECT_EQ(bui_pad_binds_deadzone(&kSpecs[3], fifth.c_str(), "g"), 7);
  EXPECT_EQ(bui_pad_binds_remember(&kSpecs[3], fifth.c_str(), "g", "n", 1), 0);
  const std::string err = testing::internal::GetCapturedStderr();
  // The address after 0x changes from run to run, so the text is checked in two pieces around it.
  EXPECT_NE(err.find("[pad_binds] no free store for spec 0x"), std::string::npos) << err;
  EXPECT_NE(err.find(" \xE2\x80\x94 raise BUI_PAD_MAX_STORES\n"), std::string::npos);
  EXPECT_FALSE(psx_test::file_exists(fifth));
}

}  // namespace
