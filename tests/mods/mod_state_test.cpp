// state.toml: the writer's exact text, round trips, every load error and
// failed saves that leave the old file alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mods/mod_catalog.h"
#include "mods/mod_state.h"
#include "support/test_support.h"
#include "tests/mods/mod_fixtures.h"

namespace {

using namespace PSXBrenmarkV4;
using namespace mod_fixtures;
namespace fs = std::filesystem;

// A catalog over tmp with legacy-style "old" (versions 1.9.0 and 1.10.0)
// and feature-style "new" whose feature "on" defaults to enabled.
ModPackageManager catalog(const psx_test::TempDir& tmp) {
  ModPackageManager m(tmp.path());
  m.packages["old"]["1.9.0"] = legacy_package("old", "1.9.0");
  m.packages["old"]["1.10.0"] = legacy_package("old", "1.10.0");
  m.packages["new"]["2.0.0"] = package("new", "2.0.0", {feature("on", true), feature("off")});
  return m;
}

// The state file of a manager whose root is tmp.path(). Tests with another root spell out their
// own path.
std::string state_path(const psx_test::TempDir& tmp) { return tmp.file("state.toml"); }

// Saves a selection that mixes stored, derived and dropped fields, compares the whole file, then
// loads it into a second manager. Tables come out sorted, not in the order of insertion: "old" is
// selected first here but written after "new", and the feature tables follow all package tables,
// ordered by package and then by id.
TEST(ModState, WritesTheExactText) {
  psx_test::TempDir tmp;
  ModPackageManager m = catalog(tmp);
  // This reference is read again near the end, after two more selections were inserted, so the
  // container must keep references valid across insertions.
  ModSelection& old = m.selections["old"];
  old.enabled = true;
  old.values = {{"speed", "3"}, {"a.b", "x\"y"}};
  ModSelection& pinned = m.selections["new"];
  pinned.version = "2.0.0";
  pinned.enabled = true;  // not legacy-style: not written
  pinned.values["ignored"] = "1";
  pinned.features["on"].values["level"] = "2";  // not set explicitly: the default, true
  pinned.features["off"].enabled = true;
  pinned.features["off"].enabled_set = true;
  // The text holds one backslash and a real line feed. In the file both must be escaped, or the
  // basic string would be malformed.
  pinned.features["off"].resources["tex"] = "C:\\textures\n";
  ModSelection& absent = m.selections["zz-absent"];  // not installed: id, version and features only
  absent.version = "1.0.0";
  absent.enabled = true;
  absent.values["v"] = "1";
  absent.features["f"].enabled = true;  // no package to give a default: the stored value

  std::string error;
  ASSERT_TRUE(m.save_state(&error)) << error;
  // A key is quoted only where TOML needs it: a.b bare would be a dotted key, while speed stays
  // bare. "old" has no version line because its version is empty. "new" and "zz-absent" have
  // neither an enabled line nor values, though both were set above.
  EXPECT_EQ(psx_test::read_file(state_path(tmp)),
            "format_version = 2\n"
            "\n[[package]]\nid = \"new\"\nversion = \"2.0.0\"\n"
            "\n[[package]]\nid = \"old\"\nenabled = true\n[package.values]\n\"a.b\" = \"x\\\"y\"\nspeed = \"3\"\n"
            "\n[[package]]\nid = \"zz-absent\"\nversion = \"1.0.0\"\n"
            "\n[[feature]]\npackage_id = \"new\"\nid = \"off\"\nenabled = true\n"
            "[feature.resources]\ntex = \"C:\\\\textures\\n\"\n"
            "\n[[feature]]\npackage_id = \"new\"\nid = \"on\"\nenabled = true\n[feature.values]\nlevel = \"2\"\n"
            "\n[[feature]]\npackage_id = \"zz-absent\"\nid = \"f\"\nenabled = true\n");
  // The text goes through this temporary name first, so after a successful save it must be gone.
  EXPECT_FALSE(fs::exists(tmp.file("state.toml.tmp")));

  // Read back: what was written, every feature now explicitly set.
  ModPackageManager back(tmp.path());
  // No packages are added to this manager, so what it holds afterwards comes from the file.
  ASSERT_TRUE(back.load_state(&error)) << error;
  ASSERT_EQ(back.selections.size(), 3u);
  EXPECT_TRUE(back.selections["old"].enabled);
  EXPECT_EQ(back.selections["old"].values, old.values);
  // It was true in m, but no enabled line is written for a package that is not legacy-style, so it
  // loads as false. The ignored value is lost the same way.
  EXPECT_FALSE(back.selections["new"].enabled);
  EXPECT_TRUE(back.selections["new"].values.empty());
  const ModFeatureSelection& on = back.selections["new"].features["on"];
  EXPECT_TRUE(on.enabled);
  // Nobody set this flag in m. The save wrote the default out as enabled = true, and a feature
  // table that was read counts as an explicit choice.
  EXPECT_TRUE(on.enabled_set);
  EXPECT_EQ(on.values, pinned.features["on"].values);
  EXPECT_EQ(back.selections["new"].features["off"].resources, pinned.features["off"].resources);
  EXPECT_EQ(back.selections["zz-absent"].version, "1.0.0");
  EXPECT_FALSE(back.selections["zz-absent"].enabled);
  EXPECT_TRUE(back.selections["zz-absent"].values.empty());
}

// A missing state file is a successful load of nothing, and both calls accept a null error
// pointer.
TEST(ModState, NoSelectionsNoFile) {
  psx_test::TempDir tmp;
  ModPackageManager m(tmp.file("mods/nested"));
  // Indexing alone creates the entry, which gives the load something it must clear.
  m.selections["x"];
  ASSERT_TRUE(m.load_state(nullptr));  // nothing there
  EXPECT_TRUE(m.selections.empty());
  // The test never creates this nested root itself, yet the save must succeed. With nothing
  // selected, the file holds the version line alone.
  ASSERT_TRUE(m.save_state(nullptr));
  EXPECT_EQ(psx_test::read_file(tmp.file("mods/nested/state.toml")), "format_version = 2\n");
}

// Keys and values must survive a save and a load byte for byte as long as they are UTF-8. Text
// that is not must be refused before the file on disk changes.
TEST(ModState, AnyTextRoundTrips) {
  psx_test::TempDir tmp;
  ModPackageManager m = catalog(tmp);
  // Built by count, because a string made from the literal "\0" would be empty. With the loop it
  // holds bytes 0 to 127, and then one character each of two, three and four UTF-8 bytes.
  std::string every_byte(1, '\0');
  for (int c = 1; c < 128; ++c) every_byte.push_back(static_cast<char>(c));
  every_byte += "\u00e9\u20ac\U0001F600";
  ModSelection& old = m.selections["old"];
  // Keys take the same escaping as values. An empty key, one with a tab and one outside ASCII are
  // all impossible as bare TOML keys, so each has to be quoted.
  old.values = {{"", "empty key"}, {"tab\tkey", "\x01\x1f\x7f"}, {"bell", every_byte}, {"ünï", "ok"}};
  old.features["f"].resources["r"] = every_byte;
  // An empty value is still an entry. The comparison of whole maps below would notice if it were
  // dropped.
  old.features["f"].values["x.y"] = "";
  std::string error;
  ASSERT_TRUE(m.save_state(&error)) << error;
  ModPackageManager back(tmp.path());
  ASSERT_TRUE(back.load_state(&error)) << error;
  EXPECT_EQ(back.selections["old"].values, old.values);
  EXPECT_EQ(back.selections["old"].features["f"].resources, old.features["f"].resources);
  EXPECT_EQ(back.selections["old"].features["f"].values, old.features["f"].values);


  // Bytes that are not UTF-8 cannot be written so that they load again.
  const std::string before = psx_test::read_file(state_path(tmp));
  // Each text breaks UTF-8 in its own way: a lead byte followed by a plain dot, an overlong slash,
  // the surrogate U+D800, a value of 0x110000, one past the last code point, and a three-byte
  // sequence cut after two bytes.
  for (const char* bad : {"caf\xe9.png", "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82"}) {
    old.features["f"].resources["r"] = bad;
    EXPECT_FALSE(m.save_state(&error));
    EXPECT_EQ(error, "cannot write " + tmp.file("state.toml.tmp") + ": a selection text is not UTF-8");
    // Checked after every refusal, so a bad text may not even shorten the published file.
    EXPECT_EQ(psx_test::read_file(state_path(tmp)), before);
  }

  // Line feed and carriage return get their short escapes, a tab stays as it is, and DEL becomes
  // four uppercase hex digits.
  EXPECT_EQ(quote_toml("a\"b\\c\nd\re\tf\x7f"), "\"a\\\"b\\\\c\\nd\\re\tf\\u007F\"");
  // The length is given because the plain constructor would stop at the leading NUL.
  EXPECT_EQ(quote_toml(std::string("\0\x1b", 2)), "\"\\u0000\\u001B\"");
}

// Covers what a load tolerates: fields of the wrong type, repeated tables, a feature without a
// package table, and the older format.
TEST(ModState, LoadReadsScalarsAndFormats) {
  psx_test::TempDir tmp;
  // The first "a" table has a string for enabled and an integer for version, and neither fails the
  // load. Both "a" and feature "f" appear twice, and the later table counts.
  psx_test::write_file(state_path(tmp),
                       "format_version = 2\n"
                       "[[package]]\nid = \"a\"\nenabled = \"yes\"\nversion = 3\nvalues = { n = -7, b = true, s = \"x\" }\n"
                       "[[package]]\nid = \"a\"\nversion = \"1.0.0\"\n"
                       "[[feature]]\npackage_id = \"b\"\nid = \"f\"\nenabled = false\n"
                       "values = { n = 7 }\nresources = { r = \"/tmp\" }\n"
                       "[[feature]]\npackage_id = \"b\"\nid = \"f\"\nenabled = true\n");
  ModPackageManager m(tmp.path());
  std::string error;
  ASSERT_TRUE(m.load_state(&error)) << error;
  ASSERT_EQ(m.selections.size(), 2u);
  EXPECT_EQ(m.selections["a"].version, "1.0.0");  // the later table replaces the earlier
  // Replaced, not merged: the n, b and s values of the earlier table must not shine through.
  EXPECT_TRUE(m.selections["a"].values.empty());
  const ModSelection& b = m.selections["b"];  // made by its feature table alone
  EXPECT_FALSE(b.enabled);
  EXPECT_TRUE(b.version.empty());
  ASSERT_EQ(b.features.count("f"), 1u);
  EXPECT_TRUE(b.features.at("f").enabled);
  // The same rule for features: n = 7 belonged to the first "f" table and is gone.
  EXPECT_TRUE(b.features.at("f").values.empty());

  // Loaded into the same manager, so "b" from the previous load must disappear for the size to be
  // 1. The feature table here lacks enabled, which format 2 refuses; it does no harm because
  // format 1 skips it.
  psx_test::write_file(state_path(tmp), "format_version = 1\n"
                                        "[[package]]\nid = \"a\"\nenabled = 1\nversion = 3\n"
                                        "values = { n = -7, b = true, s = \"x\" }\n"
                                        "[[feature]]\npackage_id = \"b\"\nid = \"F\"\n");
  ASSERT_TRUE(m.load_state(&error)) << error;  // format 1: feature tables are not read
  ASSERT_EQ(m.selections.size(), 1u);
  // The integer 1 does not count as true, and a version that is not a string is left empty.
  EXPECT_FALSE(m.selections["a"].enabled);
  EXPECT_TRUE(m.selections["a"].version.empty());
  // Scalars are kept as text: the integer -7 becomes "-7" and the boolean true becomes "true".
  EXPECT_EQ(m.selections["a"].values,
            (std::map<std::string, std::string>{{"b", "true"}, {"n", "-7"}, {"s", "x"}}));
}

// Each case is a small file with one expected message. The versions 2^32 + 1 and 2^32 + 2 would
// become 1 and 2 if cut to 32 bits, so the number has to be compared at full width. The last case
// opens 65 inline tables, one more than the limit of 64. Where a resource id and another entry's
// path are both bad, the id is reported.
TEST(ModState, LoadErrors) {
  const struct {
    const char* name;
    std::string text;
    std::string message;  // "[error]...": the library's text holding this
  } cases[] = {
      {"no format_version", "[[package]]\nid = \"a\"\n", "[error] key \"format_version\" not found"},
      {"format_version a string", "format_version = \"2\"\n", "[error] toml::value::cast: bad_cast to integer"},
      {"format_version 3", "format_version = 3\n", "unsupported state format_version"},
      {"format_version 2^32 + 1", "format_version = 4294967297\n", "unsupported state format_version"},
      {"format_version 2^32 + 2", "format_version = 4294967298\n", "unsupported state format_version"},
      {"package not an array", "format_version = 2\npackage = 1\n", "[error] toml::value::as_array(): bad_cast"},
      {"package id", "format_version = 2\n[[package]]\nid = \"A\"\n", "invalid state package id"},
      {"package without id", "format_version = 2\n[[package]]\nversion = \"1.0.0\"\n", "[error] key \"id\" not found"},
      {"float value", "format_version = 2\n[[package]]\nid = \"a\"\nvalues = { x = 1.5 }\n",
       "state option values must be scalar"},
      {"values not a table", "format_version = 2\n[[package]]\nid = \"a\"\nvalues = 1\n",
       "[error] toml::value::as_table(): bad_cast"},
      {"feature identity", "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \".f\"\nenabled = true\n",
       "invalid state feature identity"},
      {"feature package identity", "format_version = 2\n[[feature]]\npackage_id = \"\"\nid = \"f\"\nenabled = true\n",
       "invalid state feature identity"},
      {"feature without enabled", "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\n",
       "[error] key \"enabled\" not found"},
      {"feature array value",
       "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nvalues = { x = [1] }\n",
       "state feature option values must be scalar"},
      {"resource id",
       "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\n"
       "resources = { Tex = \"/x\", b = 1 }\n",
       "invalid state feature resource id"},
      {"resource path",
       "format_version = 2\n[[feature]]\npackage_id = \"a\"\nid = \"f\"\nenabled = true\nresources = { t = 1 }\n",
       "state feature resource paths must be strings"},
      {"not TOML", "format_version = 2\n[[package]\n", "[error]"},
      {"nested too deep", "format_version = 2\nx = " + std::string(65, '{') + std::string(65, '}') + "\n",
       "TOML nesting is deeper than 64 levels"},
  };
  psx_test::TempDir tmp;
  for (const auto& c : cases) {
    psx_test::write_file(state_path(tmp), c.text);
    ModPackageManager m(tmp.path());
    // A failed load must drop what the manager held before, not keep it beside the error.
    m.selections["stale"];
    std::string error;
    EXPECT_FALSE(m.load_state(&error)) << c.name;
    EXPECT_EQ(m.selections.count("stale"), 0u) << c.name;
    // rfind with position 0 is a starts-with test. Messages from the TOML library carry more text
    // than the case lists, so only the prefix and a fragment are compared; the loader's own
    // messages must match in full.
    if (c.message.rfind("[error]", 0) == 0) {
      EXPECT_EQ(error.rfind(state_path(tmp) + ": [error]", 0), 0u) << c.name << ": " << error;
      EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    } else {
      EXPECT_EQ(error, state_path(tmp) + ": " + c.message) << c.name;
    }
  }

  // Nothing of a file refused half-way is applied: not the selections read
  // before the error either.
  psx_test::write_file(state_path(tmp), "format_version = 2\n[[package]]\nid = \"a\"\n[[package]]\nid = \"B\"\n");
  ModPackageManager m(tmp.path());
  // A null error pointer is allowed on the failing path too.
  EXPECT_FALSE(m.load_state(nullptr));
  EXPECT_TRUE(m.selections.empty());

  // A folder, a FIFO: refused without blocking.
  fs::remove(state_path(tmp));
  fs::create_directory(state_path(tmp));
  std::string error;
  EXPECT_FALSE(m.load_state(&error));
  // Only the path in front is fixed here; the reason after it is left open.
  EXPECT_EQ(error.rfind(state_path(tmp) + ": ", 0), 0u);
}

// state_saved answers from the file on disk, so it follows changes on either side: an edited
// selection and a rewritten file.
TEST(ModState, SavedWhenTheFileHoldsTheSelection) {
  psx_test::TempDir tmp;
  ModPackageManager m = catalog(tmp);
  EXPECT_TRUE(m.state_saved()) << "no file holds the empty selection";
  m.selections["old"].enabled = true;
  EXPECT_FALSE(m.state_saved());
  std::string error;
  ASSERT_TRUE(m.save_state(&error)) << error;
  EXPECT_TRUE(m.state_saved());
  m.selections["old"].values["speed"] = "2";
  EXPECT_FALSE(m.state_saved());
  // Clearing is a change like any other, since the file still lists "old".
  m.selections.clear();
  EXPECT_FALSE(m.state_saved()) << "the file still holds the earlier selection";
  psx_test::write_file(state_path(tmp), "format_version = 1\n");
  EXPECT_FALSE(m.state_saved()) << "an older format is written again";
  // The selection is empty here and in the step before, so the format version alone turns the
  // answer.
  psx_test::write_file(state_path(tmp), "format_version = 2\n");
  EXPECT_TRUE(m.state_saved());
}

// Blocks a save at three different steps in turn: the publish, the temporary file and the root
// directory. Each has its own message prefix, and the last lines show that the manager still works
// once the obstacles are gone.
TEST(ModState, FailedSavesKeepTheOldFile) {
  psx_test::TempDir tmp;
  ModPackageManager m = catalog(tmp);
  m.selections["old"].enabled = true;
  std::string error;

  // state.toml a non-empty folder: the publish fails and the folder stays.
  fs::create_directories(tmp.file("state.toml/keep"));
  EXPECT_FALSE(m.save_state(&error));
  EXPECT_EQ(error.rfind("cannot publish state: ", 0), 0u) << error;
  EXPECT_TRUE(fs::is_directory(tmp.file("state.toml/keep")));
  fs::remove_all(tmp.file("state.toml"));
  // Frees the temporary name for the directory made next. fs::remove just returns false if the
  // failed save left nothing there.
  fs::remove(tmp.file("state.toml.tmp"));

  // A directory under the temporary name makes opening it for writing fail, so the save stops
  // before it touches state.toml.
  fs::create_directory(tmp.file("state.toml.tmp"));
  EXPECT_FALSE(m.save_state(&error));
  EXPECT_EQ(error, "cannot write " + tmp.file("state.toml.tmp") + ": Is a directory") << "with the system's reason";
  fs::remove(tmp.file("state.toml.tmp"));

  psx_test::write_file(tmp.file("file"), "");
  // The parent of this root is a regular file, so the directory cannot be created whatever the
  // permissions.
  ModPackageManager nowhere(tmp.file("file/mods"));
  EXPECT_FALSE(nowhere.save_state(&error));
  EXPECT_EQ(error.rfind("cannot create mods directory: ", 0), 0u) << error;

  ASSERT_TRUE(m.save_state(&error)) << error;
  // The load replaces the selections, so the enabled flag checked next has been through the file.
  ASSERT_TRUE(m.load_state(&error)) << error;
  EXPECT_TRUE(m.selections["old"].enabled);
}

}  // namespace
