// The catalog over a mods folder: the scan of bundled and installed, the
// migration of the legacy packages folder, developer-feature stripping.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "mods/mod_catalog.h"
#include "support/test_support.h"
#include "tests/mods/mod_fixtures.h"

namespace {

using namespace PSXBrenmarkV4;
namespace fs = std::filesystem;

// Because extra goes in before the [[target]] table, it must hold top-level keys such as channel
// or description. Text a caller appends to the result comes after that table, so it has to open a
// table of its own, as the [[feature]] text in the developer test does; a bare key there would
// belong to the target.
std::string manifest(const std::string& id, const std::string& version, const std::string& extra = "") {
  return "format_version = 6\nid = \"" + id + "\"\nversion = \"" + version + "\"\nname = \"" + id + "\"\n" + extra +
         "[[target]]\ngame_id = \"SLUS-00001\"\n";
}

// folder/id/version/manifest.toml for that id and version.
std::string put(const fs::path& folder, const std::string& id, const std::string& version,
                const std::string& text = "") {
  // The two folder names repeat what the manifest says, and the scan compares them. A test gets a
  // mismatch by passing text whose id or version differs from the arguments.
  const fs::path dir = folder / id / version;
  fs::create_directories(dir);
  const std::string path = (dir / "manifest.toml").string();
  // An empty text means the default manifest, so this helper cannot write an empty manifest file.
  psx_test::write_file(path, text.empty() ? manifest(id, version) : text);
  return path;
}

// Bundled 1.0.0 and 2.0.0 joined with installed 1.0.0 and 3.0.0 give three versions of p: the
// shared 1.0.0 comes from installed, the others from the one folder that has them.
TEST(ModCatalog, InstalledCopiesReplaceBundledOnes) {
  psx_test::TempDir tmp;
  const fs::path root = tmp.path();
  put(root / "bundled", "p", "1.0.0");
  put(root / "bundled", "p", "2.0.0");
  put(root / "installed", "p", "1.0.0");
  put(root / "installed", "p", "3.0.0");
  put(root / "installed", "q", "1.0.0");
  fs::create_directories(root / "installed/q/0.9.0");  // no manifest: skipped silently
  // A plain file where a package folder is expected is passed over as quietly, which the empty
  // warning list below confirms.
  psx_test::write_file((root / "installed/stray.txt").string(), "not a package");

  ModPackageManager m(root);
  m.selections["gone"].version = "9.9.9";
  std::string error;
  ASSERT_TRUE(m.scan(&error)) << error;
  EXPECT_TRUE(m.warnings.empty());
  // The size is checked before indexing with [], which would itself add an empty entry for a
  // missing id.
  ASSERT_EQ(m.packages.size(), 2u);
  const ModPackageVersions& p = m.packages["p"];
  ASSERT_EQ(p.size(), 3u);
  EXPECT_EQ(p.at("1.0.0").origin, ModPackageOrigin::installed);
  EXPECT_EQ(p.at("1.0.0").directory, root / "installed/p/1.0.0");
  EXPECT_EQ(p.at("2.0.0").origin, ModPackageOrigin::bundled);
  // The flag belongs to installed copies; a bundled version without an installed twin does not
  // carry it.
  EXPECT_FALSE(p.at("2.0.0").overrides_bundled);
  // Both installed versions of a bundled id, whichever was scanned first.
  EXPECT_TRUE(p.at("1.0.0").overrides_bundled);
  // There is no bundled 3.0.0: the flag goes by package id, not by version. For q, whose id is not
  // bundled at all, it stays false.
  EXPECT_TRUE(p.at("3.0.0").overrides_bundled);
  EXPECT_FALSE(m.packages["q"].at("1.0.0").overrides_bundled);
  EXPECT_EQ(m.selections.count("gone"), 1u);  // scans never touch selections
}

TEST(ModCatalog, ManifestsLeftOutBecomeWarnings) {
  psx_test::TempDir tmp;
  const fs::path root = tmp.path();
  const std::string mismatch = put(root / "installed", "p", "1.0.1", manifest("p", "1.0.0"));
  // A leading dot does not exempt a folder from the scan. Its manifest is read, and the id p does
  // not match the folder name, so it yields a warning.
  const std::string staging = put(root / "installed", ".staging-1", "1.0.0", manifest("p", "1.0.0"));
  const std::string broken = put(root / "bundled", "b", "1.0.0", manifest("b", "1.0.0", "channel = \"nightly\"\n"));
  // A directory link counts by its target.
  put(root / "elsewhere", "l", "1.0.0");
  fs::create_directories(root / "installed");
  fs::create_directory_symlink(root / "elsewhere/l", root / "installed/l");

  ModPackageManager m(root);
  // Three bad manifests do not fail the scan, and the error pointer may be null.
  ASSERT_TRUE(m.scan(nullptr));
  ASSERT_EQ(m.packages.size(), 1u);
  EXPECT_EQ(m.packages.count("l"), 1u);
  std::vector<std::string> warnings = m.warnings;
  // Directory iteration has no specified order, so both lists are sorted before they are compared.
  std::sort(warnings.begin(), warnings.end());
  const std::vector<std::string> expected = {
      broken + ": " + broken + ": channel must be stable, experimental or developer",
      mismatch + ": package path does not match manifest id/version",
      staging + ": package path does not match manifest id/version",
  };
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(warnings, sorted);

  // A new root keeps the warnings until the next scan.
  m.selections["p"].enabled = true;
  // Changing the root empties packages and selections at once, without a scan. The selection set
  // just above makes the second half of that visible.
  m.set_root(tmp.file("other"));
  EXPECT_TRUE(m.packages.empty());
  EXPECT_TRUE(m.selections.empty());
  EXPECT_EQ(m.warnings.size(), 3u);
  EXPECT_EQ(m.root, fs::path(tmp.file("other")));
  // Missing bundled and installed folders are no error, unlike a plain file standing in their
  // place, which the next test covers.
  ASSERT_TRUE(m.scan(nullptr));  // nothing there: an empty catalog
  EXPECT_TRUE(m.warnings.empty());
}

TEST(ModCatalog, UnlistableFoldersFailTheScan) {
  psx_test::TempDir tmp;
  const fs::path root = tmp.path();
  put(root / "installed", "p", "1.0.0");
  // Listing a plain file as a directory gives the system's "Not a directory" text, which the scan
  // passes on behind its own prefix.
  psx_test::write_file((root / "bundled").string(), "a file, not a folder");
  ModPackageManager m(root);
  std::string error;
  EXPECT_FALSE(m.scan(&error));
  EXPECT_EQ(error, "cannot scan packages: Not a directory");
  EXPECT_TRUE(m.packages.empty());  // installed is never reached

  fs::remove(root / "bundled");
  put(root / "bundled", "b", "1.0.0");
  psx_test::write_file((root / "installed/x").string(), "");
  fs::create_directory_symlink(root / "installed/x", root / "installed/id-link");  // a link to a file
  EXPECT_TRUE(m.scan(&error)) << error;
  // These are b and p; neither the file x nor the link to it adds a package or fails the scan.
  EXPECT_EQ(m.packages.size(), 2u);
}

TEST(ModCatalog, DeveloperFeaturesAreStrippedWhenNotAllowed) {
  using namespace mod_fixtures;
  // The developer feature sits in the middle, so the checks show that removal keeps the order of
  // its neighbours: b moves from index 2 to 1.
  ModPackage p = package("p", "1.0.0", {feature("a"), feature("dev"), feature("b")});
  p.features[1].channel = ModChannel::developer;
  p.options = {boolean_option("dev", "x", "false"), boolean_option("a", "y", "false")};
  // The first constraint belongs to dev and goes with it; the second belongs to a and stays.
  p.constraints = {needs("dev", "a"), needs("a", "b")};
  p.patches.resize(2);
  p.patches[0].feature = "dev";
  p.patches[1].feature = "b";
  p.overlays.resize(1);
  p.overlays[0].feature = "dev";
  p.plugins.resize(1);
  p.plugins[0].feature = "a";
  p.resources.resize(1);
  p.resources[0].feature = "dev";
  // A default-built derived disc is tied to no feature here, so stripping must leave it.
  p.derived_discs.resize(1);
  ASSERT_TRUE(strip_developer_features(p));
  ASSERT_EQ(p.features.size(), 2u);
  EXPECT_EQ(p.features[1].id, "b");
  ASSERT_EQ(p.options.size(), 1u);
  EXPECT_EQ(p.options[0].id, "y");
  ASSERT_EQ(p.constraints.size(), 1u);
  EXPECT_EQ(p.constraints[0].feature, "a");
  ASSERT_EQ(p.patches.size(), 1u);
  EXPECT_EQ(p.patches[0].feature, "b");
  EXPECT_TRUE(p.overlays.empty());
  EXPECT_EQ(p.plugins.size(), 1u);
  EXPECT_TRUE(p.resources.empty());
  EXPECT_EQ(p.derived_discs.size(), 1u);

  // Through a scan: a package of developer features only is dropped
  // silently; the flag is true in every catalog the product makes.
  psx_test::TempDir tmp;
  const std::string dev_only = "[[feature]]\nid = \"d\"\nname = \"D\"\nchannel = \"developer\"\n";
  put(fs::path(tmp.path()) / "installed", "dev", "1.0.0", manifest("dev", "1.0.0") + dev_only);
  put(fs::path(tmp.path()) / "installed", "mixed", "1.0.0",
      manifest("mixed", "1.0.0") + dev_only + "[[feature]]\nid = \"s\"\nname = \"S\"\n");
  ModPackageManager m(tmp.path());
  EXPECT_TRUE(m.allow_developer_features);
  ASSERT_TRUE(m.scan(nullptr));
  EXPECT_EQ(m.packages.size(), 2u);
  // The changed flag shows its effect after another scan, which builds the packages again from
  // their manifests.
  m.allow_developer_features = false;
  ASSERT_TRUE(m.scan(nullptr));
  ASSERT_EQ(m.packages.size(), 1u);
  // What is left is s, which names no channel and so does not count as a developer feature.
  EXPECT_EQ(m.packages["mixed"].at("1.0.0").features.size(), 1u);
  EXPECT_TRUE(m.warnings.empty());
}

TEST(ModCatalog, LegacyFolderMovesIntoInstalled) {
  psx_test::TempDir tmp;
  const fs::path root = tmp.path();
  put(root / "packages", "p", "1.0.0");
  psx_test::write_file((root / "packages/p/1.0.0/data.bin").string(), "payload");
  // The legacy copies of q and r carry a description and their rivals do not, so an empty
  // description later proves which copy of r survived.
  put(root / "packages", "q", "1.0.0", manifest("q", "1.0.0", "description = \"legacy copy\"\n"));
  put(root / "bundled", "q", "1.0.0");
  put(root / "packages", "r", "2.0.0", manifest("r", "2.0.0", "description = \"legacy copy\"\n"));
  put(root / "installed", "r", "2.0.0");
  // A stray file must not keep the old folder alive: packages is expected to be gone after the
  // scan.
  psx_test::write_file((root / "packages/stray.txt").string(), "");

  ModPackageManager m(root);
  ASSERT_TRUE(m.scan(nullptr));
  EXPECT_TRUE(m.warnings.empty());
  EXPECT_FALSE(fs::exists(root / "packages"));
  EXPECT_EQ(psx_test::read_file((root / "installed/p/1.0.0/data.bin").string()), "payload");
  // Versions already bundled or installed keep their copies; the legacy ones go.
  EXPECT_FALSE(fs::exists(root / "installed/q"));
  EXPECT_EQ(m.packages["q"].at("1.0.0").origin, ModPackageOrigin::bundled);
  EXPECT_TRUE(m.packages["r"].at("2.0.0").description.empty());
  EXPECT_EQ(m.packages["p"].at("1.0.0").origin, ModPackageOrigin::installed);

  fs::create_directories(root / "packages");  // empty: simply removed
  ASSERT_TRUE(m.scan(nullptr));
  EXPECT_TRUE(m.warnings.empty());
  EXPECT_FALSE(fs::exists(root / "packages"));
}

// A packages link to another file system: rename fails there and the
// version is copied.
class ModCatalogCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X characters, so this has to be a writable array.
    char pattern[] = "/dev/shm/psx_mod_legacy_XXXXXX";
    // A skip here leaves elsewhere_ empty, which TearDown checks before it removes anything.
    if (!::mkdtemp(pattern)) GTEST_SKIP() << "no /dev/shm";
    elsewhere_ = pattern;
    struct stat a {}, b{};
    // Equal device numbers would let rename succeed, and the copying path would go untested.
    if (::stat(elsewhere_.c_str(), &a) != 0 || ::stat(tmp_.path().c_str(), &b) != 0 || a.st_dev == b.st_dev) {
      GTEST_SKIP() << "/dev/shm shares the test folder's file system";
    }
    root_ = tmp_.path();
    fs::create_directory_symlink(elsewhere_, root_ / "packages");
    put(elsewhere_, "p", "1.0.0");
    fs::create_directories(elsewhere_ / "p/1.0.0/data/deep");
    psx_test::write_file((elsewhere_ / "p/1.0.0/data/deep/file.bin").string(), "payload");
    // The target is relative to the version folder, so the link still works after the move if it
    // is copied as a link with its text unchanged.
    fs::create_symlink("data/deep/file.bin", elsewhere_ / "p/1.0.0/link");
  }

  void TearDown() override {
    std::error_code ec;
    // This folder lies outside tmp_ and needs its own removal. The error_code form keeps a failed
    // cleanup from throwing.
    if (!elsewhere_.empty()) fs::remove_all(elsewhere_, ec);
  }

  psx_test::TempDir tmp_;
  fs::path elsewhere_;
  fs::path root_;
};

TEST_F(ModCatalogCopy, AWholeCopyReplacesTheLegacyVersion) {
  // A crash's partial copy is cleared first.
  fs::create_directories(root_ / "installed/p/.1.0.0.migrating/junk");
  ModPackageManager m(root_);
  ASSERT_TRUE(m.scan(nullptr));
  EXPECT_TRUE(m.warnings.empty());
  EXPECT_FALSE(fs::exists(elsewhere_ / "p/1.0.0"));
  EXPECT_FALSE(fs::exists(root_ / "packages"));  // the link
  EXPECT_FALSE(fs::exists(root_ / "installed/p/.1.0.0.migrating"));
  EXPECT_EQ(psx_test::read_file((root_ / "installed/p/1.0.0/data/deep/file.bin").string()), "payload");
  EXPECT_EQ(fs::read_symlink(root_ / "installed/p/1.0.0/link"), "data/deep/file.bin");
  EXPECT_EQ(m.packages["p"].count("1.0.0"), 1u);
}

TEST_F(ModCatalogCopy, AFailedCopyLeavesTheLegacyVersionAlone) {
  // A named pipe makes the copy fail even for a root user, whom permission bits would not stop.
  ASSERT_EQ(::mkfifo((elsewhere_ / "p/1.0.0/data/pipe").c_str(), 0600), 0);
  ModPackageManager m(root_);
  // A failed migration is a warning, so the rest of the scan still goes ahead.
  ASSERT_TRUE(m.scan(nullptr));
  ASSERT_EQ(m.warnings.size(), 1u);
  EXPECT_EQ(m.warnings[0], (root_ / "packages").string() + ": could not migrate 1 package version(s) to " +
                               (root_ / "installed").string() + "; the old catalog was left in place");
  EXPECT_TRUE(fs::exists(elsewhere_ / "p/1.0.0/data/deep/file.bin"));
  // Neither a partial version nor an empty p folder may stay behind; installed itself must exist,
  // or is_empty would throw.
  EXPECT_TRUE(fs::is_empty(root_ / "installed"));
  // The legacy folder is not a scan source of its own: a version that could not be moved is absent
  // from the catalog.
  EXPECT_TRUE(m.packages.empty());
  // Tried again at the next scan, with the same result.
  ASSERT_TRUE(m.scan(nullptr));
  // Still one, not two: warnings start afresh with a scan and do not pile up.
  EXPECT_EQ(m.warnings.size(), 1u);
  // Reading through packages also shows that the link was kept, not just the files behind it.
  EXPECT_TRUE(fs::exists(root_ / "packages/p/1.0.0/manifest.toml"));
}

}  // namespace
