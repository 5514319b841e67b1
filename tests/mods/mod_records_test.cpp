// Mod records: defaults, fixed enumeration values, value semantics.
#include <gtest/gtest.h>

#include <cstring>
#include <type_traits>
#include <utility>

#include "mods/mod_catalog.h"
#include "mods/mod_records.h"

namespace {

using namespace PSXBrenmarkV4;

// The enumerations' values are part of the state and plugin interfaces.
static_assert(sizeof(ModChannel) == 4 && static_cast<int>(ModChannel::developer) == 2);
static_assert(static_cast<int>(ModPackageOrigin::bundled) == 0 && static_cast<int>(ModPackageOrigin::installed) == 1);
static_assert(static_cast<int>(ModPatchTarget::disc_user) == 2);
static_assert(static_cast<int>(ModValueEncoding::mips_lui_ori_u32) == 3);
static_assert(static_cast<int>(ModIntegerPredicateOp::ge) == 5);
static_assert(static_cast<int>(ModOptionType::integer) == 2);
static_assert(static_cast<int>(ModConstraintKind::requires_feature) == 1);
static_assert(static_cast<int>(ModConstraintDirection::nonincreasing) == 1);
static_assert(!std::is_polymorphic_v<ModPackage> && !std::is_polymorphic_v<ModSelection>);

TEST(ModRecords, PackageDefaults) {
  const ModPackage p;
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
  EXPECT_TRUE(ModOverlay{}.when_feature.enabled);
  EXPECT_FALSE(ModOverlay{}.when_feature.present);
  EXPECT_EQ(ModRequirement{}.version, "*");
}

TEST(ModRecords, NameTablesInOrder) {
  const char* encodings[] = {"u8", "u16le", "u32le", "mips_lui_ori_u32"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_STREQ(kModValueEncodingNames[i].text, encodings[i]);
    EXPECT_EQ(static_cast<int>(kModValueEncodingNames[i].value), i);
  }
  const char* ops[] = {"eq", "ne", "lt", "le", "gt", "ge"};
  for (int i = 0; i < 6; ++i) {
    EXPECT_STREQ(kModIntegerPredicateOpNames[i].text, ops[i]);
    EXPECT_EQ(static_cast<int>(kModIntegerPredicateOpNames[i].value), i);
  }
}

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
  b.features["extra"].enabled = true;

  EXPECT_EQ(a.values.at("speed"), "2");
  EXPECT_EQ(a.features.at("hud").values.at("scale"), "3");
  EXPECT_EQ(a.features.at("hud").resources.size(), 1u);
  EXPECT_EQ(a.features.count("extra"), 0u);
}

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
  copy.patches[0].expected[0] = 9;
  EXPECT_EQ(p.patches[0].expected[0], 1);

  ModPackage moved = std::move(p);
  EXPECT_EQ(moved.id, "demo.mod");
  EXPECT_EQ(moved.patches.size(), 1u);
  EXPECT_TRUE(p.id.empty());  // NOLINT(bugprone-use-after-move): the moved-from state is the contract
  EXPECT_TRUE(p.patches.empty());
  EXPECT_TRUE(p.directory.empty());
}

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
  const ModPackageManager m("/games/mods");
  EXPECT_EQ(m.root, std::filesystem::path("/games/mods"));
  EXPECT_TRUE(m.allow_developer_features);
  EXPECT_EQ(m.installed_root(), std::filesystem::path("/games/mods/installed"));
  EXPECT_EQ(m.bundled_root(), std::filesystem::path("/games/mods/bundled"));
  EXPECT_TRUE(m.packages.empty() && m.selections.empty() && m.warnings.empty());
}

}  // namespace
