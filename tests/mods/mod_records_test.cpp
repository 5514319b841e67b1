// Mod records: defaults, fixed enumeration values, value semantics.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <utility>

#include "mods/mod_catalog.h"
#include "mods/mod_records.h"
#include "support/test_support.h"

namespace {

using namespace PSXBrenmarkV4;

// The enumerations' values are part of the state and plugin interfaces.
static_assert(sizeof(ModChannel) == 4 && static_cast<int>(ModChannel::developer) == 2);
// Checked at compile time, so a renumbered value stops the build. Testing a late enumerator also
// catches one inserted before it: a new entry ahead of disc_user would turn its 2 into 3.
static_assert(static_cast<int>(ModPackageOrigin::bundled) == 0 && static_cast<int>(ModPackageOrigin::installed) == 1);
static_assert(static_cast<int>(ModPatchTarget::disc_user) == 2);
static_assert(static_cast<int>(ModValueEncoding::mips_lui_ori_u32) == 3);
static_assert(static_cast<int>(ModIntegerPredicateOp::ge) == 5);
static_assert(static_cast<int>(ModOptionType::integer) == 2);
static_assert(static_cast<int>(ModConstraintKind::requires_feature) == 1);
static_assert(static_cast<int>(ModConstraintDirection::nonincreasing) == 1);
// The records are plain data without virtual functions, copied and moved by value.
static_assert(!std::is_polymorphic_v<ModPackage> && !std::is_polymorphic_v<ModSelection>);

TEST(ModRecords, PackageDefaults) {
  const ModPackage p;
  // 0 is not a version the manifests in these tests use; they state 1, 5 or 6, so it marks a
  // record that no manifest has filled.
  EXPECT_EQ(p.format_version, 0);
  EXPECT_EQ(p.resolver, "declarative");
  EXPECT_EQ(p.save_compatibility, "shared");
  EXPECT_EQ(p.channel, ModChannel::stable);
  EXPECT_EQ(p.origin, ModPackageOrigin::installed);
  EXPECT_FALSE(p.overrides_bundled);
  EXPECT_TRUE(p.id.empty() && p.version.empty() && p.name.empty() && p.directory.empty());
  EXPECT_TRUE(p.targets.empty() && p.dependencies.empty() && p.conflicts.empty() && p.features.empty() &&
              p.options.empty() && p.constraints.empty() && p.patches.empty() && p.overlays.empty() &&
              p.plugins.empty() && p.resources.empty() && p.derived_discs.empty() && p.author_links.empty());
  // An overlay without a condition still has enabled set, so enabled alone doesn't tell whether a
  // condition exists; present does.
  EXPECT_TRUE(ModOverlay{}.when_feature.enabled);
  EXPECT_FALSE(ModOverlay{}.when_feature.present);
  // A requirement that names no version holds "*"; the reader test below sees the same for a
  // dependency without a version key.
  EXPECT_EQ(ModRequirement{}.version, "*");
}

// Position, text and enumerator value must agree, so that an entry's index is also its value:
// "u32le" is at 2 and its enumerator is 2.
TEST(ModRecords, NameTablesInOrder) {
  const char* encodings[] = {"u8", "u16le", "u32le", "mips_lui_ori_u32"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(kModValueEncodingNames[i].text, encodings[i]);
    EXPECT_EQ(static_cast<int>(kModValueEncodingNames[i].value), i);
  }
  // The order matters as much as the texts: swapping "lt" and "le" would break the match between
  // index and value.
  const char* ops[] = {"eq", "ne", "lt", "le", "gt", "ge"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(kModIntegerPredicateOpNames[i].text, ops[i]);
    EXPECT_EQ(static_cast<int>(kModIntegerPredicateOpNames[i].value), i);
  }
}

// Changes the copy at three depths, the package's values, a feature's values and a feature's
// resources, and then checks that the source kept its own.
TEST(ModRecords, SelectionCopiesAreDeep) {
  ModSelection a;
  a.version = "1.0.0";
  a.values["speed"] = "2";
  a.features["hud"].values["scale"] = "3";
  a.features["hud"].resources["font"] = "/tmp/font.bin";

  ModSelection b = a;
  b.values["speed"] = "4";
  b.features["hud"].values["scale"] = "5";
  b.features["hud"].resources.clear();
  // operator[] creates the missing feature in the copy.
  b.features["extra"].enabled = true;

  // The source is read with at() and count(), since operator[] would add the very entries whose
  // absence is being tested.
  EXPECT_EQ(a.values.at("speed"), "2");
  EXPECT_EQ(a.features.at("hud").values.at("scale"), "3");
  EXPECT_EQ(a.features.at("hud").resources.size(), 1u);
  EXPECT_EQ(a.features.count("extra"), 0u);
}

// Covers both ways of handing a package on: a copy shares nothing with its source, and a move
// leaves the source empty.
TEST(ModRecords, PackageMoveEmptiesTheSource) {
  ModPackage p;
  p.id = "demo.mod";
  p.directory = "/mods/installed/demo.mod/1.0.0";
  p.features.push_back(ModFeature{});
  ModPatch patch;
  patch.expected = {1, 2, 3};
  patch.conditions["mode"] = "fast";
  p.patches.push_back(patch);

  ModPackage copy = p;
  // Reaches into a vector inside a vector element, where a shallow copy would show through in p.
  copy.patches[0].expected[0] = 9;
  EXPECT_EQ(p.patches[0].expected[0], 1);

  ModPackage moved = std::move(p);
  EXPECT_EQ(moved.id, "demo.mod");
  EXPECT_EQ(moved.patches.size(), 1u);
  // The standard promises only a valid but unspecified state for a moved-from string or path.
  // Callers here rely on more, an empty record, so the test states it.
  EXPECT_TRUE(p.id.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the contract
  EXPECT_TRUE(p.patches.empty());
  EXPECT_TRUE(p.directory.empty());
}

// The key is two bytes, 0xC3 0xA9. As a signed char 0xC3 would be negative and sort before "z";
// std::string compares it as 195, after 'z' at 122. "z" precedes "za" because a prefix sorts
// first.
TEST(ModRecords, MapsOrderKeysAsUnsignedBytes) {
  ModSelection s;
  s.values["\xc3\xa9"] = "1";  // a byte above 0x7f sorts after ASCII
  s.values["z"] = "2";
  s.values["za"] = "3";
  std::vector<std::string> keys;
  for (const auto& [k, v] : s.values) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"z", "za", "\xc3\xa9"}));
}

TEST(ModRecords, CatalogRoots) {
  // Construction only sets the paths: the directory needn't exist, and no packages, selections or
  // warnings are loaded.
  const ModPackageManager m("/games/mods");
  EXPECT_EQ(m.root, std::filesystem::path("/games/mods"));
  EXPECT_TRUE(m.allow_developer_features);
  EXPECT_EQ(m.installed_root(), std::filesystem::path("/games/mods/installed"));
  EXPECT_EQ(m.bundled_root(), std::filesystem::path("/games/mods/bundled"));
  EXPECT_TRUE(m.packages.empty() && m.selections.empty() && m.warnings.empty());
}

// The records as the manifest reader fills them.
class ModRecordsReader : public ::testing::Test {
 protected:
  // Goes through a real file because the reader takes a path. The file name is fixed, so a second
  // call within one test overwrites the first manifest.
  ModPackage read(const std::string& text) {
    const std::string path = tmp.file("manifest.toml");
    psx_test::write_file(path, text);
    ModPackage p;
    std::string error;
    // EXPECT rather than ASSERT, as a fatal assertion can't be used in a function that returns a
    // value. After a failure the test goes on with whatever was filled in.
    EXPECT_TRUE(ModPackageManager::read_manifest(path, p, &error)) << error;
    return p;
  }
  // The package keys and one target, then the rest of the manifest.
  static std::string manifest(int format, const std::string& id, const std::string& package_keys,
                              const std::string& rest) {
    // The package keys must stand before [[target]]: in TOML a key after a table header belongs to
    // that table. The texts are inserted without escaping, so an id with a quote would break the
    // manifest.
    return "format_version = " + std::to_string(format) + "\nid = \"" + id +
           "\"\nversion = \"1.0.0\"\nname = \"Legacy\"\n" + package_keys +
           "\n[[target]]\ngame_id = \"SLUS-00001\"\n" + rest;
  }
  psx_test::TempDir tmp;
};

TEST_F(ModRecordsReader, LegacyPackage) {
  const ModPackage p = read(manifest(1, "legacy.pack", R"(author = "Ann"
description = "Old style"
channel = "experimental"
)", R"(
[[dependency]]
id = "base.pack"

[[option]]
id = "speed"
label = "Speed"
type = "integer"
min = -10
max = 10
default = -7

[[option]]
id = "fast"
label = "Fast"
type = "boolean"

[[patch]]
target = "main_exe"
address = 0x80010000
expected = "00000000"
replace = "01000000"

[[patch]]
target = "main_exe"
address = 0x80010010
expected = "00000000"
replace = "02000000"
order = 7

[[patch]]
target = "main_exe"
address = 0x80010020
expected = "00000000"
replace = "03000000"
)"));
  // The manifest declares no [[feature]], so the reader makes one with the id "legacy" and hangs
  // the package's options and patches on it.
  ASSERT_EQ(p.features.size(), 1u);
  const ModFeature& f = p.features[0];
  EXPECT_EQ(f.id, "legacy");
  EXPECT_TRUE(f.legacy);
  // Taken from the package's name, which manifest() sets to "Legacy"; it isn't derived from the
  // feature id.
  EXPECT_EQ(f.name, "Legacy");
  EXPECT_EQ(f.author, "Ann");
  EXPECT_EQ(f.description, "Old style");
  EXPECT_EQ(f.group, "General");
  EXPECT_EQ(f.channel, ModChannel::experimental);
  // The made-up feature starts switched off but visible, so a legacy package does nothing until
  // someone enables it.
  EXPECT_FALSE(f.default_enabled || f.hidden);
  ASSERT_EQ(p.dependencies.size(), 1u);
  EXPECT_EQ(p.dependencies[0].version, "*");
  ASSERT_EQ(p.options.size(), 2u);
  EXPECT_EQ(p.options[0].feature, "legacy");
  // Defaults are kept as text whatever the option's type: the TOML integer -7 becomes "-7", and a
  // boolean without a default becomes "false".
  EXPECT_EQ(p.options[0].default_value, "-7");
  EXPECT_EQ(p.options[1].default_value, "false");
  ASSERT_EQ(p.patches.size(), 3u);
  // A patch without an order key takes its position in the manifest. The third one gets 2, not 8,
  // so the explicit 7 doesn't shift its successors, and sorting by order puts the third patch
  // before the second.
  EXPECT_EQ(p.patches[0].order, 0);
  EXPECT_EQ(p.patches[1].order, 7);
  EXPECT_EQ(p.patches[2].order, 2);
  for (const ModPatch& patch : p.patches) EXPECT_EQ(patch.feature, "legacy");
  // The folder that holds the manifest, not the manifest's own path.
  EXPECT_EQ(p.directory, std::filesystem::path(tmp.path()));
  EXPECT_EQ(p.origin, ModPackageOrigin::installed);  // the reader leaves it alone
}

TEST_F(ModRecordsReader, LegacyResourcesBelongToLegacy) {
  const ModPackage p = read(manifest(5, "legacy.res", "", R"(
[[resource]]
id = "music"
label = "Music"
)"));
  // Format 5 without a [[feature]] still gets the legacy one, and the resource, which names no
  // feature, is assigned to it.
  ASSERT_EQ(p.features.size(), 1u);
  EXPECT_TRUE(p.features[0].legacy);
  ASSERT_EQ(p.resources.size(), 1u);
  EXPECT_EQ(p.resources[0].feature, "legacy");
  // With no format key a resource counts as a plain file.
  EXPECT_EQ(p.resources[0].format, "file");
}

TEST_F(ModRecordsReader, FeatureChannelsDefaultToThePackage) {
  // "a" has no channel key and takes the package's "experimental"; "b" names its own, which wins
  // over the package.
  const ModPackage p = read(manifest(6, "feature.pack", "channel = \"experimental\"\n", R"(
[[feature]]
id = "a"
name = "A"

[[feature]]
id = "b"
name = "B"
channel = "stable"
)"));
  ASSERT_EQ(p.features.size(), 2u);
  EXPECT_EQ(p.features[0].channel, ModChannel::experimental);
  EXPECT_EQ(p.features[1].channel, ModChannel::stable);
  // Declared features aren't marked as legacy, so no extra feature is added: the count above stays
  // at two.
  EXPECT_FALSE(p.features[0].legacy);
}

}  // namespace
