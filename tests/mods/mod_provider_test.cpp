// The launcher's provider table, used only through its pointer as the
// launcher does: lists and records, edits with their re-plan, install and
// removal of a zipfile-made archive, diagnostics, resources, commits.
#include <gtest/gtest.h>

#include <string>

#include "mods/mod_provider.h"
#include "tests/mods/mod_fixtures.h"
#include "tests/mods/mod_plan_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;
using mod_fixtures::boolean_option;
using mod_fixtures::feature;
using mod_fixtures::package;

// The directory is a string macro supplied by the build, so the tests don't depend on the working
// directory.
std::string fixture(const std::string& name) { return std::string(MOD_ZIP_FIXTURES) + "/" + name; }

// Tests reach the provider through p_ alone and use rt() to prepare or inspect the state behind
// it. The table's user_data is null, and the calls pass null for it as well.
class Provider : public mod_plan::RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    p_ = mod_runtime_launcher_provider();
    // A fatal failure in SetUp keeps the test body from running, so the tests can use p_ without
    // checking it again.
    ASSERT_NE(p_, nullptr);
  }

  // Puts a package straight into the manager, without an install and without a re-plan; the
  // pending plan stays as it was.
  void add(const ModPackage& p) { rt().manager.packages[p.id][p.version] = p; }

  const BrenmarkLauncherCModProvider* p_ = nullptr;
};

TEST_F(Provider, TheTableHoldsEverySlotButTheOptionalOnes) {
  EXPECT_EQ(p_->user_data, nullptr);
  EXPECT_EQ(p_->file_extension, nullptr);
  EXPECT_EQ(p_->file_filter, nullptr);
  EXPECT_EQ(p_->load_failure_count, nullptr);
  EXPECT_EQ(p_->load_failure_get, nullptr);
  // Reads the record as a plain array of pointers, which works only while its first 28 members are
  // pointer-sized. The indices are fixed numbers, so a member inserted among them shifts what 22
  // and 23 refer to.
  const void* const* slots = reinterpret_cast<const void* const*>(p_);
  for (int i = 1; i < 28; ++i) {
    if (i != 22 && i != 23) {
      EXPECT_NE(slots[i], nullptr) << "slot " << i;
    }
  }
  // Before any failing call the error text is already a valid empty string, so a caller can print
  // it unconditionally.
  EXPECT_STREQ(p_->error(nullptr), "");
}

TEST_F(Provider, PackagesAndVersionsInTextOrderWithTextsCut) {
  ModPackage b = package("b.pack", "1.9.0", {feature("f")});
  // Longer than the record's name field, to force a cut; the nine links below are one more than
  // the record holds.
  b.name = std::string(200, 'n');
  for (int i = 0; i < 9; ++i) b.author_links.push_back({"link" + std::to_string(i), "https://example.org/" + std::to_string(i)});
  b.author = "Author B";
  b.origin = ModPackageOrigin::installed;
  add(b);
  // The same record stored under a second version. Compared as text, "1.10.0" would sort before
  // "1.9.0", so the pair tells number order from text order.
  b.version = "1.10.0";
  add(b);
  ModPackage a = package("a.pack", "2.0.0", {feature("f", true)});
  a.origin = ModPackageOrigin::bundled;
  add(a);
  ModPackage pinned = package("c.pack", "1.0.0", {feature("f")});
  add(pinned);
  rt().manager.selections["c.pack"].version = "0.9.0";  // pinned to a removed version

  // The count covers ids, so c.pack is included although fetching index 2 fails below. A caller
  // must check the result of package_get even for an index within the count.
  ASSERT_EQ(p_->package_count(nullptr), 3);
  BrenmarkLauncherCModPackage rec{};
  ASSERT_EQ(p_->package_get(nullptr, 0, &rec), 1);
  EXPECT_STREQ(rec.id, "a.pack");
  // No selection is stored for a.pack; it counts as enabled because its feature was built with
  // true.
  EXPECT_EQ(rec.enabled, 1);
  EXPECT_EQ(rec.removable, 0) << "bundled";
  ASSERT_EQ(p_->package_get(nullptr, 1, &rec), 1);
  EXPECT_STREQ(rec.version, "1.10.0") << "the newest without a pin";
  // 200 characters are cut to 127, and the text still ends with a NUL.
  EXPECT_EQ(std::string(rec.name), std::string(127, 'n'));
  // The count is that of the links delivered, not the nine in the package, so index 7 is the last
  // one a caller may read.
  EXPECT_EQ(rec.author_link_count, 8);
  EXPECT_STREQ(rec.author_links[7].name, "link7");
  EXPECT_EQ(rec.removable, 1);
  EXPECT_EQ(rec.has_diagnostic, 0);
  EXPECT_EQ(p_->package_get(nullptr, 2, &rec), 0) << "the pinned version is gone";
  EXPECT_EQ(p_->package_get(nullptr, 3, &rec), 0);
  EXPECT_EQ(p_->package_get(nullptr, -1, &rec), 0);
  EXPECT_EQ(p_->package_get(nullptr, 0, nullptr), 0);

  ASSERT_EQ(p_->version_count(nullptr, "b.pack"), 2);
  BrenmarkLauncherCModVersion v{};
  ASSERT_EQ(p_->version_get(nullptr, "b.pack", 0, &v), 1);
  EXPECT_STREQ(v.version, "1.10.0");
  // Selected without any pin: the newest version is the one in use.
  EXPECT_EQ(v.selected, 1);
  ASSERT_EQ(p_->version_get(nullptr, "b.pack", 1, &v), 1);
  EXPECT_STREQ(v.version, "1.9.0");
  EXPECT_EQ(v.selected, 0);
  EXPECT_EQ(p_->version_count(nullptr, "nope"), 0);
  EXPECT_EQ(p_->version_count(nullptr, nullptr), 0);
  EXPECT_EQ(p_->version_get(nullptr, "b.pack", 2, &v), 0);

  // One feature from a.pack and one from the newest b.pack. The older b.pack version adds none,
  // and c.pack has no usable version.
  ASSERT_EQ(p_->feature_count(nullptr), 2) << "ids without a selected package add nothing";
  BrenmarkLauncherCModFeature f{};
  ASSERT_EQ(p_->feature_get(nullptr, 1, &f), 1);
  EXPECT_STREQ(f.package_id, "b.pack");
  EXPECT_STREQ(f.author, "Author B") << "the package's author when the feature names none";
  EXPECT_EQ(f.reserved, 0);
  EXPECT_EQ(p_->feature_get(nullptr, 2, &f), 0);
}

TEST_F(Provider, LegacyFeaturesEditThePackageAndEditsRePlan) {
  add(mod_fixtures::legacy_package("old.pack", "1.0.0"));
  ModPackage p = package("new.pack", "1.0.0", {feature("f")});
  p.options.push_back(boolean_option("f", "master", "false"));
  ModOption dep = boolean_option("f", "detail", "true");
  // While "master" is true, "detail" is reported as disabled.
  dep.disabled_by = "master";
  p.options.push_back(dep);
  add(p);

  EXPECT_EQ(p_->feature_enable(nullptr, "old.pack", "legacy", 1), 1);
  // For a legacy feature the switch lands on the package's own enabled flag.
  EXPECT_TRUE(rt().manager.selections["old.pack"].enabled);
  EXPECT_EQ(p_->feature_set_option(nullptr, "old.pack", "legacy", "x", "1"), 0) << "no such option";
  EXPECT_NE(std::string(p_->error(nullptr)), "");

  BrenmarkLauncherCModOption o{};
  // Options are indexed in package order within the feature, so index 1 is "detail".
  ASSERT_EQ(p_->feature_option_get(nullptr, "new.pack", "f", 1, &o), 1);
  EXPECT_STREQ(o.id, "detail");
  EXPECT_EQ(o.disabled, 0);
  ASSERT_EQ(p_->feature_set_option(nullptr, "new.pack", "f", "master", "true"), 1);
  EXPECT_STREQ(p_->error(nullptr), "") << "an empty text after a successful call, never null";
  ASSERT_EQ(p_->feature_option_get(nullptr, "new.pack", "f", 1, &o), 1);
  EXPECT_EQ(o.disabled, 1);
  // Disabling doesn't touch the value: "detail" keeps its "true" and can come back unchanged when
  // "master" is turned off.
  EXPECT_STREQ(o.value, "true");
  EXPECT_EQ(o.kind, 0);
  EXPECT_EQ(p_->feature_option_get(nullptr, "new.pack", "f", 2, &o), 0);

  // Without a committed disc every re-plan is an empty, refused plan.
  rt().pending = mod_plan::plan("stale");
  // The "stale" plan was put in place so that a re-plan is visible: the edit succeeds, yet it
  // replaces the pending plan with one that isn't ok and has no id.
  ASSERT_EQ(p_->feature_enable(nullptr, "new.pack", "f", 1), 1);
  EXPECT_FALSE(rt().pending.ok);
  EXPECT_EQ(rt().pending.plan_id, "");
  EXPECT_EQ(mod_runtime_fingerprint(), "") << "edits never make a plan active";
}

TEST_F(Provider, DiagnosticsAreSeenFromEitherSide) {
  add(package("a.pack", "1.0.0", {feature("x")}));
  add(package("b.pack", "1.0.0", {feature("y")}));
  // The fields are message, resource, then the reporting package and feature, then the other side.
  // Here a.pack/x is the other side; in the next entry it is the reporting one.
  rt().pending.diagnostics.push_back({"b/y: claimed", "disc_raw:0x10-0x11", "b.pack", "y", "a.pack", "x"});
  rt().pending.diagnostics.push_back({"a/x: second", "plugin:p", "a.pack", "x", "c.pack", "z"});
  // a.pack/x appears once on either side, which makes two; b.pack/y appears in the first entry
  // only.
  EXPECT_EQ(p_->diagnostic_count(nullptr, "a.pack", "x"), 2);
  EXPECT_EQ(p_->diagnostic_count(nullptr, "b.pack", "y"), 1);
  BrenmarkLauncherCModDiagnostic d{};
  ASSERT_EQ(p_->diagnostic_get(nullptr, "a.pack", "x", 0, &d), 1);
  EXPECT_EQ(d.severity, 2);
  EXPECT_STREQ(d.message, "b/y: claimed");
  EXPECT_STREQ(d.resource, "disc_raw:0x10-0x11");
  // The record is turned round for the asker: the reporting side of the stored entry becomes the
  // "other" one. For index 1, a.pack/x reported it itself, so the stored order stays.
  EXPECT_STREQ(d.other_package, "b.pack") << "the asked feature is the other side";
  EXPECT_STREQ(d.other_feature, "y");
  ASSERT_EQ(p_->diagnostic_get(nullptr, "a.pack", "x", 1, &d), 1);
  EXPECT_STREQ(d.other_package, "c.pack");
  EXPECT_EQ(p_->diagnostic_get(nullptr, "a.pack", "x", 2, &d), 0);

  BrenmarkLauncherCModFeature f{};
  ASSERT_EQ(p_->feature_get(nullptr, 0, &f), 1);
  // A feature record carries one text, the first of its diagnostics in plan order, here from the
  // entry reported by b.pack.
  EXPECT_STREQ(f.diagnostic, "b/y: claimed");
  EXPECT_EQ(f.has_diagnostic, 1);
}

TEST_F(Provider, ResourcesReportWhetherTheChosenPathIsThere) {
  ModPackage p = package("r.pack", "1.0.0", {feature("f")});
  // One resource expects a directory and the other a file; the format decides which of the two
  // counts as present.
  ModResource folder;
  folder.feature = "f";
  folder.id = "textures";
  folder.format = "folder";
  ModResource file = folder;
  file.id = "artwork";
  file.format = "png";
  file.required = true;
  p.resources = {folder, file};
  add(p);
  ASSERT_EQ(p_->feature_resource_count(nullptr, "r.pack", "f"), 2);
  BrenmarkLauncherCModResource r{};
  ASSERT_EQ(p_->feature_resource_get(nullptr, "r.pack", "f", 0, &r), 1);
  EXPECT_STREQ(r.status, "Not selected");

  fs::create_directory(dir_.file("tex"));
  psx_test::write_file(dir_.file("art.png"), "png");
  ASSERT_EQ(p_->feature_resource_set_path(nullptr, "r.pack", "f", "textures", dir_.file("tex").c_str()), 1)
      << p_->error(nullptr);
  ASSERT_EQ(p_->feature_resource_set_path(nullptr, "r.pack", "f", "artwork", dir_.file("art.png").c_str()), 1)
      << p_->error(nullptr);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(p_->feature_resource_get(nullptr, "r.pack", "f", i, &r), 1);
    EXPECT_STREQ(r.status, "Selected") << i;
    EXPECT_EQ(r.valid, 1);
  }
  // After the loop r still holds index 1, the artwork, so these checks belong to the png resource.
  EXPECT_EQ(std::string(r.path), dir_.file("art.png"));
  EXPECT_EQ(r.required, 1);
  EXPECT_STREQ(r.format, "png");
  // fs::remove deletes a directory only when it is empty, which "tex" is.
  fs::remove(dir_.file("tex"));
  fs::remove(dir_.file("art.png"));
  fs::create_directory(dir_.file("art.png"));  // a folder where a file was chosen
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(p_->feature_resource_get(nullptr, "r.pack", "f", i, &r), 1);
    // The status is worked out from the disk at each call: the stored paths haven't changed since
    // they were "Selected". For the png, a folder of the same name doesn't count as the file.
    EXPECT_STREQ(r.status, "Selected path is missing") << i;
    EXPECT_EQ(r.valid, 0);
  }
  EXPECT_EQ(p_->feature_resource_get(nullptr, "r.pack", "f", 2, &r), 0);
  // A null feature id counts as having no resources.
  EXPECT_EQ(p_->feature_resource_count(nullptr, "r.pack", nullptr), 0);
}

TEST_F(Provider, InstallSelectsTheArchiveAndRemoveDeletesIt) {
  ASSERT_EQ(p_->install(nullptr, fixture("deflated.zip").c_str()), 1) << p_->error(nullptr);
  // An archive is unpacked to installed/<id>/<version> under the mod root, the same directory that
  // remove deletes below.
  EXPECT_TRUE(fs::exists(root_ + "/installed/demo.pack/1.0.0/manifest.toml"));
  ASSERT_EQ(p_->package_count(nullptr), 1);
  BrenmarkLauncherCModVersion v{};
  ASSERT_EQ(p_->version_get(nullptr, "demo.pack", 0, &v), 1);
  EXPECT_EQ(v.selected, 1);
  // Installing pins the new version in the selection instead of relying on it being the newest.
  EXPECT_EQ(rt().manager.selections["demo.pack"].version, "1.0.0");
  // The install succeeds even though its re-plan yields a refused plan, so the return value says
  // nothing about the plan.
  EXPECT_FALSE(rt().pending.ok) << "no disc committed yet";

  // The failing install must leave a text for the launcher to show.
  EXPECT_EQ(p_->install(nullptr, fixture("bad_manifest.zip").c_str()), 0);
  EXPECT_NE(std::string(p_->error(nullptr)), "");
  EXPECT_EQ(p_->install(nullptr, nullptr), 0);

  ASSERT_EQ(p_->remove(nullptr, "demo.pack", "1.0.0"), 1) << p_->error(nullptr);
  EXPECT_FALSE(fs::exists(root_ + "/installed/demo.pack/1.0.0"));
  // A second removal finds no such version and returns 0.
  EXPECT_EQ(p_->remove(nullptr, "demo.pack", "1.0.0"), 0);
}

TEST_F(Provider, CommitsGoThroughTheRuntime) {
  psx_test::write_file(dir_.file("disc.bin"), "disc");
  ASSERT_EQ(p_->commit(nullptr, dir_.file("disc.bin").c_str()), 1) << p_->error(nullptr);
  EXPECT_EQ(rt().source_disc, fs::path(dir_.file("disc.bin")));
  EXPECT_FALSE(fs::exists(root_ + "/state.toml")) << "nothing selected, nothing to save";
  // A selection that cannot be saved is a warning; the commit stands.
  fs::create_directories(root_ + "/state.toml.tmp/keep");
  // The selection gives the commit something to save, while a non-empty directory sits where the
  // temporary state file must go. The package itself doesn't exist, and that alone doesn't fail
  // the commit.
  rt().manager.selections["absent.pack"].enabled = true;
  // Capturing has to start before the commit, because the warning goes to stderr and not to
  // error(), which stays for real failures.
  testing::internal::CaptureStderr();
  // A null path is accepted here, after a disc was committed above.
  EXPECT_EQ(p_->commit(nullptr, nullptr), 1) << p_->error(nullptr);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("mod selection not saved: cannot write "), std::string::npos);
  // A plan that does not resolve fails the commit with its reason.
  add(package("demo.pack", "1.0.0", {feature("f", true)}));
  // The package is there, but its pinned version isn't, so the plan can't be resolved.
  rt().manager.selections["demo.pack"].version = "9.9.9";
  EXPECT_EQ(p_->commit(nullptr, nullptr), 0);
  EXPECT_NE(std::string(p_->error(nullptr)), "");
  // The same selection that just failed a normal commit doesn't fail this one, and the old error
  // text is cleared.
  EXPECT_EQ(p_->commit_netplay(nullptr, "ignored"), 1);
  EXPECT_STREQ(p_->error(nullptr), "");
}

}  // namespace
