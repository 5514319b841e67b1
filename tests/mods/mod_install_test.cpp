// Installing packages from ZIP archives: well-formed ones from Python's
// zipfile, and hostile ones each carrying one fault. After every failure
// nothing of the attempt is left: no destination, no staging folder.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "mods/mod_catalog.h"
#include "mods/mod_files.h"
#include "platform/hash.h"
#include "support/test_support.h"

namespace {

using namespace PSXBrenmarkV4;
namespace fs = std::filesystem;

std::string fixture(const std::string& name) { return std::string(MOD_ZIP_FIXTURES) + "/" + name; }

// The staging folder is named after the CRC-32 of the archive's bytes, in decimal, so the same
// archive maps to the same folder and a test can work out the path beforehand. An unreadable
// fixture fails the test here, yet a path is still returned.
fs::path staging_of(const ModPackageManager& mods, const std::string& archive) {
  std::vector<uint8_t> bytes;
  EXPECT_TRUE(read_file(fixture(archive), bytes, nullptr));
  return mods.root / ".staging" / ("install-" + std::to_string(crc32_compute(bytes.data(), bytes.size())));
}

// The error_code overloads keep a file system error from throwing. An error in exists counts as
// missing, while an error in is_empty counts as not empty.
bool empty_or_missing(const fs::path& folder) {
  std::error_code ec;
  return !fs::exists(folder, ec) || fs::is_empty(folder, ec);
}

class ModInstallTest : public ::testing::Test {
 protected:
  ModInstallTest() : mods(tmp.path()) {}

  // Clears the three outputs first, so a value left by an earlier call in the same test cannot
  // pass for a result of this one.
  bool install(const std::string& archive) {
    id.clear();
    version.clear();
    error.clear();
    return mods.install_archive(fixture(archive), &id, &version, &error);
  }

  std::string text(const fs::path& path) { return psx_test::read_file(path.string()); }

  // Declared before mods, because members are built in declaration order and mods is constructed
  // from tmp.path(). It is also destroyed after mods.
  psx_test::TempDir tmp;
  ModPackageManager mods;
  std::string id;
  std::string version;
  std::string error;
};

TEST_F(ModInstallTest, RefusedArchivesLeaveNothingBehind) {
  struct Case {
    const char* archive;
    // A std::string, since the message for unsafe_nul.zip contains a NUL byte. Its length of 21 is
    // 17 characters up to the space after the colon, plus two dots, the NUL and x; without the
    // length the text would stop after the dots.
    std::string message;
  };
  const Case cases[] = {
      {"tiny.zip", "not a ZIP archive"},
      {"lone_end.zip", "archive root does not contain manifest.toml"},
      {"end_too_far.zip", "ZIP end record is missing"},
      {"cut_end.zip", "ZIP end record is missing"},
      {"cut_half.zip", "ZIP end record is missing"},
      {"entries_4097.zip", "ZIP central directory is invalid"},
      {"directory_beyond_end.zip", "ZIP central directory is invalid"},
      {"record_cut.zip", "ZIP entry record is invalid"},
      {"record_signature.zip", "ZIP entry record is invalid"},
      {"encrypted.zip", "encrypted ZIP entries are not supported"},
      {"method12.zip", "ZIP compression method is not supported"},
      {"method9.zip", "ZIP compression method is not supported"},
      {"name_truncated.zip", "ZIP entry name is truncated"},
      {"unsafe_backslash.zip", "unsafe ZIP path: ../evil.txt"},
      {"unsafe_drive.zip", "unsafe ZIP path: C:x"},
      {"unsafe_absolute.zip", "unsafe ZIP path: /x"},
      {"unsafe_nul.zip", std::string("unsafe ZIP path: ..\0x", 21)},
      {"unsafe_root_dir.zip", "unsafe ZIP path: /"},
      {"total_at_limit.zip", "archive root does not contain manifest.toml"},  // passes the size limit
      {"total_over_limit.zip", "expanded archive exceeds the size limit"},
      {"shared_run.zip", "ZIP central directory is invalid"},
      {"nested_manifest.zip", "archive root does not contain manifest.toml"},
      {"capital_manifest.zip", "archive root does not contain manifest.toml"},
      {"local_invalid.zip", "ZIP local entry is invalid"},
      {"payload_invalid.zip", "ZIP entry payload is invalid"},
      {"bad_crc.zip", "ZIP entry checksum failed: data/a.txt"},
      {"stored_10_12.zip", "stored ZIP entry has inconsistent size"},
      {"more_bytes.zip", "cannot inflate ZIP entry: data/a.txt"},
      {"fewer_bytes.zip", "cannot inflate ZIP entry: data/a.txt"},
      {"central_size_112MiB.zip", "cannot inflate ZIP entry: manifest.toml"},
      {"slash_version.zip", "package version cannot be used as a folder name"},
      {"missing.zip", "cannot open " + fixture("missing.zip")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    EXPECT_FALSE(install(c.archive));
    EXPECT_EQ(error, c.message);
    EXPECT_TRUE(id.empty() && version.empty());
    EXPECT_TRUE(empty_or_missing(mods.root / ".staging"));
    EXPECT_TRUE(empty_or_missing(mods.installed_root()));
    EXPECT_TRUE(mods.packages.empty());
  }
  EXPECT_FALSE(fs::exists(mods.root / "y"));  // the "/" version's target
}

// The central directory's size is the entry's size, but a claim is no
// reason to page memory in: the 112 MiB one is refused while the installing
// process grows by a small part of it.
TEST_F(ModInstallTest, AClaimedSizeIsNotPagedInAhead) {
  // Works out to 114688 KiB, so the bound below, a quarter of it, is 28672 KiB or 28 MiB. Linux
  // reports ru_maxrss in KiB.
  constexpr long kClaimKiB = 117440615 / 1024;
  long grown_kib = -1;
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  // The install runs in a child process, whose changes to variables do not reach the parent. So
  // the growth comes back through the pipe and the verdict through the exit status. ru_maxrss is a
  // peak, so even a buffer that was freed again would count.
  const int status = psx_test::run_forked([&] {
    close(fds[0]);
    rusage before{}, after{};
    getrusage(RUSAGE_SELF, &before);
    const bool refused = !install("central_size_112MiB.zip") && error == "cannot inflate ZIP entry: manifest.toml";
    getrusage(RUSAGE_SELF, &after);
    const long grown = after.ru_maxrss - before.ru_maxrss;
    return write(fds[1], &grown, sizeof grown) == sizeof grown && refused ? 0 : 1;
  });
  // If the parent kept its own write end open, the read below would wait forever when the child
  // had ended without writing. With it closed, the read returns 0 bytes and the assertion fails.
  close(fds[1]);
  ASSERT_EQ(read(fds[0], &grown_kib, sizeof grown_kib), static_cast<ssize_t>(sizeof grown_kib));
  close(fds[0]);
  EXPECT_EQ(status, 0) << "refused: " << error;
  EXPECT_LT(grown_kib, kClaimKiB / 4) << "peak resident size grew by " << grown_kib << " KiB";
}

TEST_F(ModInstallTest, ManifestErrorsPassThrough) {
  EXPECT_FALSE(install("bad_manifest.zip"));
  // rfind with position 0 can only match at the start, so this tests for a prefix. The prefix
  // names the staging folder, because the manifest is read there before the package reaches its
  // destination.
  EXPECT_EQ(error.rfind((staging_of(mods, "bad_manifest.zip") / "manifest.toml").string() + ": ", 0), 0u) << error;
  EXPECT_TRUE(empty_or_missing(mods.root / ".staging"));
}

TEST_F(ModInstallTest, InstallsStoredAndDeflatedArchives) {
  ASSERT_TRUE(install("stored.zip")) << error;
  EXPECT_EQ(id, "demo.pack");
  EXPECT_EQ(version, "1.0.0");
  const fs::path dest = mods.installed_root() / "demo.pack" / "1.0.0";
  EXPECT_EQ(text(dest / "docs" / "readme.txt"), "hello\n");
  EXPECT_TRUE(fs::is_regular_file(dest / "empty.bin"));
  EXPECT_EQ(fs::file_size(dest / "empty.bin"), 0u);
  const ModPackage& p = mods.packages.at("demo.pack").at("1.0.0");
  EXPECT_EQ(p.directory, dest);
  EXPECT_EQ(p.origin, ModPackageOrigin::installed);
  EXPECT_TRUE(empty_or_missing(mods.root / ".staging"));

  // The same archive again, then the same id and version from another one.
  for (const char* again : {"stored.zip", "deflated.zip"}) {
    SCOPED_TRACE(again);
    EXPECT_FALSE(install(again));
    EXPECT_EQ(error, "package version is already installed");
    EXPECT_TRUE(empty_or_missing(mods.root / ".staging"));
  }
  // The test removes only the folder and leaves the entry in mods.packages. The next install must
  // still succeed, so a leftover catalog entry alone does not block it.
  fs::remove_all(dest);
  ASSERT_TRUE(install("deflated.zip")) << error;
  EXPECT_EQ(fs::file_size(dest / "data" / "text.txt") > 100000, true);
  EXPECT_EQ(fs::file_size(dest / "data" / "noise.bin"), 50000u);
  EXPECT_EQ(text(dest / "sub" / "file.bin"), "backslash");
  // symlink_status does not follow links, so an entry unpacked as a symbolic link would fail here.
  // The text of the link's target must end up as plain file content.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dest / "link")));  // attributes are ignored
  EXPECT_EQ(text(dest / "link"), "../../outside");
}

TEST_F(ModInstallTest, CommentsDescriptorsAndTrailingBytes) {
  for (const char* archive : {"comment.zip", "descriptors.zip", "end_in_reach.zip"}) {
    SCOPED_TRACE(archive);
    ASSERT_TRUE(install(archive)) << error;
    // Removes both the files and the catalog entries, so the next archive is not refused as
    // already installed if it carries the same id and version.
    fs::remove_all(mods.installed_root());
    mods.packages.clear();
  }
}

TEST_F(ModInstallTest, OverlayPathsMoveWithThePackage) {
  ASSERT_TRUE(install("overlay.zip")) << error;
  const fs::path dest = mods.installed_root() / "overlay.pack" / "1.0.0";
  const ModPackage& p = mods.packages.at("overlay.pack").at("1.0.0");
  ASSERT_EQ(p.overlays.size(), 1u);
  // The manifest is read in the staging folder before the package moves, so a path resolved there
  // would point into a folder that is gone. The stored path has to lie under the destination.
  EXPECT_EQ(p.overlays[0].file, dest / "data" / "payload.bin");
  EXPECT_TRUE(fs::is_regular_file(p.overlays[0].file));
  EXPECT_EQ(p.overlays[0].size, 4096u);
}

TEST_F(ModInstallTest, DeveloperOnlyPackages) {
  mods.allow_developer_features = false;
  EXPECT_FALSE(install("developer.zip"));
  EXPECT_EQ(error, "this package contains only developer-channel features, which are not available in this build");
  EXPECT_TRUE(empty_or_missing(mods.root / ".staging"));
  mods.allow_developer_features = true;
  EXPECT_TRUE(install("developer.zip")) << error;
}

TEST_F(ModInstallTest, LeftOverStagingBlocksAndStays) {
  const fs::path staging = staging_of(mods, "stored.zip");
  fs::create_directories(staging / "half");
  EXPECT_FALSE(install("stored.zip"));
  EXPECT_EQ(error, "install staging path already exists; remove " + staging.string());
  // Cleaning up after a failure covers only what the attempt made itself; a folder it found has to
  // survive with its contents.
  EXPECT_TRUE(fs::exists(staging / "half"));
  fs::remove_all(staging);

  // fs::exists follows links and reports this one as absent, so the check has to look at the link
  // itself. The last line confirms that nothing was created at the link's target.
  fs::create_symlink(tmp.file("nowhere"), staging);  // a dangling link blocks as well
  EXPECT_FALSE(install("stored.zip"));
  EXPECT_EQ(error, "install staging path already exists; remove " + staging.string());
  EXPECT_TRUE(fs::is_symlink(staging));
  EXPECT_FALSE(fs::exists(tmp.file("nowhere")));
}

TEST_F(ModInstallTest, InstalledCopyReplacesTheBundledEntry) {
  const fs::path bundled = mods.bundled_root() / "demo.pack" / "1.0.0";
  fs::create_directories(bundled);
  psx_test::write_file((bundled / "manifest.toml").string(),
                       "format_version = 1\nid = \"demo.pack\"\nversion = \"1.0.0\"\nname = \"Demo\"\n\n"
                       "[[target]]\ngame_id = \"SLUS-00001\"\n");
  // The scan puts the bundled copy into the catalog first. That copy does not make the install a
  // duplicate; its entry under the same id and version is replaced.
  ASSERT_TRUE(mods.scan(&error)) << error;
  ASSERT_EQ(mods.packages.at("demo.pack").at("1.0.0").origin, ModPackageOrigin::bundled);
  ASSERT_TRUE(install("stored.zip")) << error;
  const ModPackage& p = mods.packages.at("demo.pack").at("1.0.0");
  EXPECT_EQ(p.origin, ModPackageOrigin::installed);
  EXPECT_EQ(p.directory, mods.installed_root() / "demo.pack" / "1.0.0");
  EXPECT_TRUE(fs::exists(p.directory / "manifest.toml"));
}

}  // namespace
