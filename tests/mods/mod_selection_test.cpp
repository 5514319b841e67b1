// Selection queries and edits of the catalog: every refusal, candidate
// copies stored whole or not at all, and version removal.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "mods/mod_catalog.h"
#include "support/test_support.h"
#include "tests/mods/mod_fixtures.h"

namespace {

using namespace PSXBrenmarkV4;
using namespace mod_fixtures;
namespace fs = std::filesystem;

// Fills a catalog in memory with one legacy-style and one feature-style package, without parsing
// manifests. Nothing is selected at the start, so tests begin from the defaults of the packages.
class ModSelectionTest : public ::testing::Test {
 protected:
  ModSelectionTest() : mods(tmp.path()) {
    // A legacy-style package in two versions.
    for (const char* v : {"1.0.0", "1.1.0"}) {
      ModPackage p = legacy_package("old", v);
      // Default 2 with the range 0 to 10; the refused values in the tests are chosen against these
      // limits.
      p.options = {integer_option("legacy", "speed", "2", 0, 10)};
      add(p);
    }
    // A feature-style package: hud requires core with mode 3; extra requires
    // hud; core orders lo <= hi.
    ModPackage fx = package("fx", "2.0.0", {feature("core"), feature("hud"), feature("extra"), feature("solo", true)});
    fx.options = {integer_option("core", "mode", "1", 0, 5), integer_option("core", "lo", "1", 0, 9, "Low"),
                  integer_option("core", "hi", "5", 0, 9, "High"), integer_option("solo", "n", "0", 0, 5)};
    // With the defaults, mode is 1, so hud's need for 3 is not met until something sets it, while
    // lo 1 and hi 5 already satisfy the order.
    fx.constraints = {needs("hud", "core", "mode", "3"), needs("extra", "hud"), ordered("core", {"lo", "hi"})};
    ModResource file;
    file.feature = "hud";
    file.id = "font";
    // Copied from file, so skins belongs to hud as well and differs only in its id and in
    // expecting a directory.
    ModResource folder = file;
    folder.id = "skins";
    folder.format = "folder";
    fx.resources = {file, folder};
    add(fx);
  }

  // Takes the package by value because it fills in origin and directory before storing it. The
  // directory and a small manifest are really created, so that removal has something to delete.
  void add(ModPackage p, ModPackageOrigin origin = ModPackageOrigin::installed) {
    p.origin = origin;
    p.directory = (origin == ModPackageOrigin::bundled ? mods.bundled_root() : mods.installed_root()) / p.id / p.version;
    fs::create_directories(p.directory);
    psx_test::write_file((p.directory / "manifest.toml").string(), "id = \"" + p.id + "\"\n");
    // The keys are still intact here: std::move is only a cast, and p is emptied by the
    // assignment, after both lookups.
    mods.packages[p.id][p.version] = std::move(p);
  }

  // Must be declared before mods, whose constructor argument reads its path; members are
  // initialised in the order of declaration.
  psx_test::TempDir tmp;
  ModPackageManager mods;
  std::string error;
};

TEST_F(ModSelectionTest, QueriesWithoutASelectedPackage) {
  // Without a selection the highest installed version counts.
  EXPECT_EQ(mods.selected_package("old")->version, "1.1.0");
  EXPECT_EQ(mods.selected_package("none"), nullptr);
  EXPECT_FALSE(mods.feature_enabled("none", "legacy"));
  EXPECT_EQ(mods.feature_option_value("none", "legacy", "speed"), "");
  EXPECT_EQ(mods.feature_resource_path("none", "hud", "font"), fs::path());
  EXPECT_TRUE(mods.feature_enabled("fx", "solo"));  // by default
  EXPECT_FALSE(mods.feature_enabled("fx", "nope"));
  EXPECT_EQ(mods.selected_feature("fx", "hud")->id, "hud");
  EXPECT_EQ(mods.feature_option_value("old", "legacy", "speed"), "2");
  // The queries above must not leave entries behind, as a lookup with operator[] would.
  EXPECT_TRUE(mods.selections.empty());
}

TEST_F(ModSelectionTest, PackageLevelEdits) {
  // A null message marks an edit that must succeed and leave the caller's error text alone.
  struct Case {
    const char* name;
    std::function<bool(ModPackageManager&, std::string*)> edit;
    const char* message;  // null: succeeds
  };
  // Versions and values are matched as text: "1.0" does not find 1.0.0, and "01" is refused
  // although it reads as 1. The value 11 is canonical but lies above the limit of 10.
  const Case cases[] = {
      {"enable unknown", [](auto& m, auto* e) { return m.set_enabled("zz", true, e); }, "package is not installed"},
      {"enable feature-style", [](auto& m, auto* e) { return m.set_enabled("fx", true, e); },
       "feature-style packages must be enabled per feature"},
      {"enable legacy", [](auto& m, auto* e) { return m.set_enabled("old", true, e); }, nullptr},
      {"pin by another form", [](auto& m, auto* e) { return m.select_version("old", "1.0", e); },
       "package version is not installed"},
      {"pin unknown id", [](auto& m, auto* e) { return m.select_version("zz", "1.0.0", e); },
       "package version is not installed"},
      {"option of unknown id", [](auto& m, auto* e) { return m.set_option("zz", "speed", "1", e); },
       "package/version is not installed"},
      {"option of feature-style", [](auto& m, auto* e) { return m.set_option("fx", "mode", "1", e); },
       "feature-style package options must name a feature"},
      {"unknown option", [](auto& m, auto* e) { return m.set_option("old", "size", "1", e); },
       "unknown package option"},
      {"non-canonical value", [](auto& m, auto* e) { return m.set_option("old", "speed", "01", e); },
       "invalid option value"},
      {"out of range", [](auto& m, auto* e) { return m.set_option("old", "speed", "11", e); },
       "invalid option value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh copy per case keeps one edit from influencing the next.
    ModPackageManager m = mods;
    std::string e = "untouched";
    EXPECT_EQ(c.edit(m, &e), c.message == nullptr);
    EXPECT_EQ(e, c.message ? c.message : "untouched");
    if (c.message) {
      // A refused edit at package level does not even leave an empty selection, unlike a refused
      // feature edit.
      EXPECT_EQ(m.selections.size(), 0u);
    }
  }

  // The value is set while the package is off and must survive both switching it on and pinning
  // another version.
  ASSERT_TRUE(mods.set_option("old", "speed", "1", nullptr));
  ASSERT_TRUE(mods.set_enabled("old", true, nullptr));
  EXPECT_EQ(mods.selections.at("old").values.at("speed"), "1");
  EXPECT_TRUE(mods.feature_enabled("old", "legacy"));
  ASSERT_TRUE(mods.select_version("old", "1.0.0", nullptr));
  EXPECT_EQ(mods.selected_package("old")->version, "1.0.0");
  EXPECT_EQ(mods.feature_option_value("old", "legacy", "speed"), "1");  // kept for the pinned version

  // A pinned version that goes away leaves the id without a selected package.
  mods.packages["old"].erase("1.0.0");
  EXPECT_FALSE(mods.set_enabled("old", false, &error));
  EXPECT_EQ(error, "package/version is not installed");
}

TEST_F(ModSelectionTest, SwitchingOnPullsInRequiredFeaturesAndValues) {
  // Follows the requirements from extra to hud and on to core, and raises core's mode from its
  // default 1 to the 3 that hud needs.
  ASSERT_TRUE(mods.set_feature_enabled("fx", "extra", true, &error)) << error;
  EXPECT_TRUE(mods.feature_enabled("fx", "extra"));
  EXPECT_TRUE(mods.feature_enabled("fx", "hud"));
  EXPECT_TRUE(mods.feature_enabled("fx", "core"));
  EXPECT_EQ(mods.feature_option_value("fx", "core", "mode"), "3");

  // Switching core off takes hud and extra with it.
  ASSERT_TRUE(mods.set_feature_enabled("fx", "core", false, &error)) << error;
  EXPECT_FALSE(mods.feature_enabled("fx", "hud"));
  EXPECT_FALSE(mods.feature_enabled("fx", "extra"));
  // A feature that is switched off keeps an entry marked as an explicit choice and does not return
  // to its default.
  EXPECT_TRUE(mods.selections.at("fx").features.at("extra").enabled_set);
}

TEST_F(ModSelectionTest, RefusedFeatureEditsChangeNothing) {
  // Two features requiring different values of one option: the second
  // switch-on is refused as a whole. A first edit creates the selection
  // before its copy; it stays even when refused.
  ModPackage& fx = mods.packages["fx"]["2.0.0"];
  // alt needs mode 4 while hud needs mode 3, so the two cannot be on together.
  fx.features.push_back(feature("alt"));
  fx.constraints.push_back(needs("alt", "core", "mode", "4"));
  ASSERT_TRUE(mods.set_feature_enabled("fx", "hud", true, &error)) << error;
  const ModSelection before = mods.selections.at("fx");
  EXPECT_FALSE(mods.set_feature_enabled("fx", "alt", true, &error));
  // The message names hud, the feature already on whose rule the new value would break, and not
  // alt.
  EXPECT_EQ(error, "fx/hud: requires core mode = 3");
  EXPECT_EQ(mods.selections.at("fx").features.size(), before.features.size());
  EXPECT_FALSE(mods.feature_enabled("fx", "alt"));
  EXPECT_EQ(mods.feature_option_value("fx", "core", "mode"), "3");

  mods.packages["fx2"]["1.0.0"] = fx;
  mods.packages["fx2"]["1.0.0"].id = "fx2";
  // Here alt also needs hud, so a single switch-on asks for mode 3 and mode 4 at once and fails
  // without an earlier choice being involved.
  mods.packages["fx2"]["1.0.0"].constraints.push_back(needs("alt", "hud"));
  EXPECT_FALSE(mods.set_feature_enabled("fx2", "alt", true, &error));  // hud wants mode 3, alt 4
  // The entry for fx2 was made before the edit ran on a copy, so it remains, but without features.
  ASSERT_EQ(mods.selections.count("fx2"), 1u);
  EXPECT_TRUE(mods.selections.at("fx2").features.empty());

  // An order of core's options that breaks is refused.
  ASSERT_TRUE(mods.set_feature_enabled("fx", "hud", true, nullptr));
  // Equal values satisfy the order, so lo may rise to 5 while hi is 5; hi at 4 is then refused.
  ASSERT_TRUE(mods.set_feature_option("fx", "core", "lo", "5", nullptr));
  EXPECT_FALSE(mods.set_feature_option("fx", "core", "hi", "4", &error));
  EXPECT_EQ(error, "fx/core: Low must be less than or equal to High");
  EXPECT_EQ(mods.feature_option_value("fx", "core", "hi"), "5");

  // A state file may hold a broken order: switching extra's requirement off
  // then fails on it, and nothing changes.
  ModSelection loaded = mods.selections.at("fx");
  loaded.features["core"].values["hi"] = "4";
  loaded.features["extra"] = chosen(true);
  mods.selections["fx"] = loaded;
  // Switching hud off would take extra along, but core stays on and its broken order refuses the
  // result, so extra is still on afterwards.
  EXPECT_FALSE(mods.set_feature_enabled("fx", "hud", false, &error));
  EXPECT_EQ(error, "fx/core: Low must be less than or equal to High");
  EXPECT_TRUE(mods.feature_enabled("fx", "extra"));
  // Repairs the order so that the following edits are judged on their own effect.
  mods.selections["fx"].features["core"].values["hi"] = "5";

  // Changing the required value switches hud off instead of refusing.
  ASSERT_TRUE(mods.set_feature_option("fx", "core", "mode", "2", &error)) << error;
  // Mode 2 does not meet hud's need for 3. A changed option wins over the features that depend on
  // it, whereas switching on alt gave way to hud.
  EXPECT_FALSE(mods.feature_enabled("fx", "hud"));
  EXPECT_TRUE(mods.feature_enabled("fx", "core"));

  // With core off its order no longer binds; an option of an off feature is stored.
  ASSERT_TRUE(mods.set_feature_enabled("fx", "core", false, nullptr));
  // hi 0 is below lo 5, yet it is stored, because an order is checked only while its feature is
  // on.
  EXPECT_TRUE(mods.set_feature_option("fx", "core", "hi", "0", &error)) << error;
  // n is an option of solo, and an option has to be named under its own feature.
  EXPECT_FALSE(mods.set_feature_option("fx", "extra", "n", "1", &error));
  EXPECT_EQ(error, "unknown feature option");
}

TEST_F(ModSelectionTest, FeatureEditMessages) {
  ModPackage bad = package("bad", "1.0.0", {feature("a"), feature("b")});
  // b requires a feature that does not exist. Switching on a reaches this through b, which is why
  // the message names b.
  bad.constraints = {needs("a", "b"), needs("b", "ghost")};
  add(bad);
  struct Case {
    const char* name;
    std::function<bool(ModPackageManager&, std::string*)> edit;
    const char* message;
  };
  // Queries answer for the feature "legacy" of an old-style package, but the feature edits refuse
  // it. Mode 6 is one above the upper limit of 5.
  const Case cases[] = {
      {"unknown package", [](auto& m, auto* e) { return m.set_feature_enabled("zz", "a", true, e); },
       "unknown package feature"},
      {"unknown feature", [](auto& m, auto* e) { return m.set_feature_enabled("fx", "zz", true, e); },
       "unknown package feature"},
      {"legacy feature", [](auto& m, auto* e) { return m.set_feature_enabled("old", "legacy", true, e); },
       "unknown package feature"},
      {"invalid requirement", [](auto& m, auto* e) { return m.set_feature_enabled("bad", "a", true, e); },
       "b: has an invalid feature requirement"},
      {"option of another feature", [](auto& m, auto* e) { return m.set_feature_option("fx", "hud", "mode", "1", e); },
       "unknown feature option"},
      {"legacy option", [](auto& m, auto* e) { return m.set_feature_option("old", "legacy", "speed", "1", e); },
       "unknown feature option"},
      {"bad value", [](auto& m, auto* e) { return m.set_feature_option("fx", "core", "mode", "6", e); },
       "invalid feature option value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModPackageManager m = mods;
    std::string e;
    EXPECT_FALSE(c.edit(m, &e));
    EXPECT_EQ(e, c.message);
    // Runs on the manager that has just refused the edit, so it also shows that the first refusal
    // did not make the second attempt pass.
    EXPECT_FALSE(c.edit(m, nullptr));  // no place for the message: refused all the same
  }
}

TEST_F(ModSelectionTest, ResourcePaths) {
  const std::string file = tmp.file("font.bin");
  psx_test::write_file(file, "x");
  struct Case {
    const char* resource;
    std::string path;
    const char* message;  // null: stored
  };
  // The byte 0xff cannot occur in UTF-8. The same directory is refused for font and accepted for
  // skins, and the file the other way round, so the resource's format decides what the path has to
  // be.
  const Case cases[] = {
      {"ghost", file, "unknown feature resource"},
      {"font", "", "resource path is empty"},
      {"font", tmp.path() + "/\xff.bin", "selected resource path is not valid UTF-8"},
      {"font", tmp.path(), "selected resource path is not a file"},
      {"font", tmp.file("missing"), "selected resource path is not a file"},
      {"skins", file, "selected resource path is not a directory"},
      {"skins", tmp.path(), nullptr},
      {"font", file, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(mods.set_feature_resource_path("fx", "hud", c.resource, c.path, &error), c.message == nullptr);
    if (c.message) {
      EXPECT_EQ(error, c.message);
    } else {
      EXPECT_EQ(mods.feature_resource_path("fx", "hud", c.resource), fs::path(c.path));
    }
  }
  // Storing a path does not switch the feature on.
  EXPECT_FALSE(mods.feature_enabled("fx", "hud"));  // the state is not touched
  // font belongs to hud, so the same id under core is unknown even though the file exists.
  EXPECT_FALSE(mods.set_feature_resource_path("fx", "core", "font", file, &error));
  EXPECT_EQ(error, "unknown feature resource");
}

TEST_F(ModSelectionTest, RemoveVersion) {
  // main is on by default, which makes user active and its dependency binding without a selection.
  ModPackage user = package("user", "1.0.0", {feature("main", true)});
  user.dependencies = {{"old", ">=1.0.0"}};
  add(user);
  ModPackage shipped = legacy_package("ship", "1.0.0");
  add(shipped, ModPackageOrigin::bundled);
  // Copied now, because the package entry that holds the path is gone after the removal.
  const fs::path solo_dir = mods.packages["fx"]["2.0.0"].directory;

  struct Case {
    const char* id;
    const char* version;
    const char* message;
  };
  // The cases fix the order of the checks: version 9.0.0 does not exist, yet the dependant is
  // reported first. A required version is refused by id, even if another installed one would
  // satisfy ">=1.0.0".
  const Case refusals[] = {
      {"fx", "2.0.0", "cannot remove an active package version"},  // solo is on by default
      {"old", "1.0.0", "cannot remove a version required by user"},  // though 1.1.0 would do
      {"old", "9.0.0", "cannot remove a version required by user"},  // checked before "not installed"
      {"ship", "1.0.0", "cannot remove a bundled package; it ships with the game"},
      {"fx", "1.0.0", "package version is not installed"},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.message);
    EXPECT_FALSE(mods.remove_version(c.id, c.version, &error));
    EXPECT_EQ(error, c.message);
  }
  // A refusal leaves the files on disk as well.
  EXPECT_TRUE(fs::exists(solo_dir));

  // With every feature off the version in use can go; it was the only one.
  ASSERT_TRUE(mods.set_feature_enabled("fx", "solo", false, nullptr));
  ASSERT_TRUE(mods.remove_version("fx", "2.0.0", &error)) << error;
  EXPECT_FALSE(fs::exists(solo_dir));
  // The id goes with its last version, so no empty entry is left in the catalog.
  EXPECT_EQ(mods.packages.count("fx"), 0u);
  // The selection outlives the package, and with it the choice to have solo off.
  EXPECT_EQ(mods.selections.count("fx"), 1u);

  // Once the dependant is off, the dependency goes.
  ASSERT_TRUE(mods.set_feature_enabled("user", "main", false, nullptr));
  ASSERT_TRUE(mods.remove_version("old", "1.0.0", &error)) << error;
  // Removing one version leaves the others of the same id in place.
  EXPECT_EQ(mods.packages.at("old").count("1.1.0"), 1u);
}

// Layer k has two features, each requiring both of layer k + 1.
TEST_F(ModSelectionTest, DiamondAndChainEdits) {
  ModPackage d = package("diamond", "1.0.0", {});
  // Layers 0 to 40 with two features each make 82 features.
  for (int k = 0; k <= 40; ++k) {
    for (const char* side : {"l", "r"}) d.features.push_back(feature(side + std::to_string(k)));
  }
  for (int k = 0; k < 40; ++k) {
    for (const char* side : {"l", "r"}) {
      // Layer 40 gets no requirements, so the graph ends there. Between l0 and that layer there
      // are 2^40 paths, so the edits must visit a feature once and not once per path, or the test
      // would not finish.
      d.constraints.push_back(needs(side + std::to_string(k), "l" + std::to_string(k + 1)));
      d.constraints.push_back(needs(side + std::to_string(k), "r" + std::to_string(k + 1)));
    }
  }
  add(d);
  ASSERT_TRUE(mods.set_feature_enabled("diamond", "l0", true, &error)) << error;
  // l0 itself and both features of layers 1 to 40: 1 + 2 * 40 = 81. Nothing requires r0, so it
  // gets no entry.
  EXPECT_EQ(mods.selections.at("diamond").features.size(), 81u);
  EXPECT_TRUE(mods.feature_enabled("diamond", "r40"));
  EXPECT_FALSE(mods.feature_enabled("diamond", "r0"));

  ASSERT_TRUE(mods.set_feature_enabled("diamond", "r40", false, &error)) << error;
  // Both features of layer 39 need r40, and the loss passes upwards from layer to layer until it
  // reaches l0.
  for (int k = 0; k < 40; ++k) EXPECT_FALSE(mods.feature_enabled("diamond", "l" + std::to_string(k))) << k;
  // l40 shares a layer with r40 but does not require it, so it stays on.
  EXPECT_TRUE(mods.feature_enabled("diamond", "l40"));
}

}  // namespace
