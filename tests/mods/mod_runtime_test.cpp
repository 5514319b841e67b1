// The mod runtime's lifecycle: initialise, commit (disc digest, errors, stock
// ranges, derived disc, saved selection, sector indexes), netplay clear.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>

#include "mods/mod_files.h"
#include "runtime/core/host_hooks.h"
#include "tests/mods/mod_disc_fixture.h"
#include "tests/mods/mod_plan_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;
using mod_plan::bytes;
using mod_plan::overlay;
using mod_plan::plan;
using mod_plan::write;
using testing::internal::CaptureStderr;
using testing::internal::CaptureStdout;
using testing::internal::GetCapturedStderr;
using testing::internal::GetCapturedStdout;

constexpr auto kRaw = ModPatchTarget::disc_raw;
constexpr auto kUser = ModPatchTarget::disc_user;

// The runtime is one shared object, so this test needs a process in which nothing has left it
// initialised.
TEST(ModRuntimeUninitialised, CommitAndClearSucceedWithoutEffect) {
  // The old text tells the two calls apart: a commit without a runtime leaves the error alone,
  // while the netplay clear empties it.
  std::string error = "stale";
  EXPECT_TRUE(mod_runtime_commit("/no/such/disc.bin", &error));
  EXPECT_EQ(error, "stale");
  EXPECT_TRUE(mod_runtime_commit_plan_for_tests("", mod_plan::plan(), &error));
  // The commits report success but store nothing: neither the plan's id nor the disc path is taken
  // over.
  EXPECT_EQ(mod_runtime_fingerprint(), "");
  EXPECT_EQ(mod_runtime().source_disc, fs::path());
  CaptureStdout();
  EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
  EXPECT_EQ(GetCapturedStdout(), "");
  EXPECT_EQ(error, "");
  mod_runtime_enable_disc_patches();
  // Arming is a plain switch that does not depend on initialisation.
  EXPECT_TRUE(mod_runtime().disc_patches_armed);
  EXPECT_FALSE(mod_runtime().initialized);
}

TEST(ModRuntimeInitialise, HashesTheExecutableAndReportsIgnoredManifests) {
  psx_test::TempDir dir;
  const std::string root = dir.path() + "/mods";
  fs::create_directories(root + "/installed/broken/1.0.0");
  // An integer where the id belongs makes the manifest unusable. That costs a warning and the
  // package, but initialisation still succeeds.
  psx_test::write_file(root + "/installed/broken/1.0.0/manifest.toml", "id = 7\n");
  psx_test::write_file(dir.file("game.exe"), "PS-X EXE body");
  std::string error;
  CaptureStderr();
  // The trigger is stored without its segment bits, 0xA0012345 becoming 0x00012345, so that it can
  // be compared with a dispatched address from another segment.
  ASSERT_TRUE(mod_runtime_initialize(root, "GAME", 0xA0012345u, dir.file("game.exe"), &error)) << error;
  const std::string err = GetCapturedStderr();
  EXPECT_NE(err.find("psxbrenmark: mod manifest ignored: "), std::string::npos) << err;
  const RuntimeMods& rt = mod_runtime();
  EXPECT_TRUE(rt.initialized);
  EXPECT_EQ(rt.exe_sha256, fingerprint_text("PS-X EXE body"));
  EXPECT_EQ(rt.trigger_address, 0x00012345u);
  EXPECT_EQ(rt.game_id, "GAME");
  // The console calls the plan's hooks from now on.
  EXPECT_EQ(g_psx_mod_dispatch_hook, &mod_runtime_on_dispatch);
  EXPECT_EQ(g_psx_mod_vblank_hook, &mod_runtime_on_vblank);
  EXPECT_EQ(g_psx_mod_sector_hook, &mod_runtime_patch_disc_sector);

  // An executable that cannot be read is no error: its digest stays empty.
  ASSERT_TRUE(mod_runtime_initialize(root, "GAME", 0, dir.file("missing.exe"), &error));
  EXPECT_EQ(mod_runtime().exe_sha256, "");
  EXPECT_EQ(mod_runtime().last_error, "");
}

TEST(ModRuntimeInitialise, AnUnreadableStateFileLeavesTheRuntimeOff) {
  psx_test::TempDir dir;
  const std::string root = dir.path() + "/mods";
  fs::create_directories(root);
  // Unlike a broken manifest, a state file that cannot be parsed fails the whole initialisation.
  psx_test::write_file(root + "/state.toml", "[[[ not toml");
  std::string error;
  EXPECT_FALSE(mod_runtime_initialize(root, "GAME", 0, "", &error));
  EXPECT_NE(error, "");
  // The same text goes to the caller and into last_error.
  EXPECT_EQ(mod_runtime().last_error, error);
  EXPECT_FALSE(mod_runtime().initialized);
  EXPECT_TRUE(mod_runtime_commit("", &error)) << "an uninitialised runtime commits nothing";
}

// The inherited commit takes the plan, then optionally a place for the error and the path of the
// disc image.
class ModRuntimeCommit : public mod_plan::RuntimeTest {};

TEST_F(ModRuntimeCommit, TheDiscIsHashedOnlyWhenItsPathChanges) {
  psx_test::write_file(dir_.file("a.bin"), "first");
  psx_test::write_file(dir_.file("b.bin"), "second");
  ASSERT_TRUE(commit(plan(), nullptr, dir_.file("a.bin")));
  EXPECT_EQ(rt().disc_sha256, fingerprint_text("first"));
  // The file now has other content under the same path. The digest is tied to the path, so the
  // next commit does not notice the change.
  psx_test::write_file(dir_.file("a.bin"), "changed");
  ASSERT_TRUE(commit(plan(), nullptr, dir_.file("a.bin")));
  EXPECT_EQ(rt().disc_sha256, fingerprint_text("first")) << "same path: the stored digest is reused";
  ASSERT_TRUE(commit(plan(), nullptr, dir_.file("b.bin")));
  EXPECT_EQ(rt().disc_sha256, fingerprint_text("second"));
  // A disc that cannot be read does not fail the commit. Its digest is empty, which also shows
  // that the digest of b.bin is not carried over, and its path is recorded.
  ASSERT_TRUE(commit(plan(), nullptr, dir_.file("missing.bin")));
  EXPECT_EQ(rt().disc_sha256, "");
  EXPECT_EQ(rt().source_disc, fs::path(dir_.file("missing.bin")));
}

TEST_F(ModRuntimeCommit, ResolutionErrorsAreJoinedAndKeepThePlanInForce) {
  ModResolution good = plan("good");
  // User offset 4096 is 2 * 2048, the start of sector 2, which is where the index is checked after
  // the failed commits.
  good.writes.push_back(write(kUser, 4096, "ab", "cd"));
  ASSERT_TRUE(commit(good));
  for (const std::vector<std::string>& errors :
       {std::vector<std::string>{"a/x: one"}, std::vector<std::string>{"a/x: one", "b: two", "c/y: three"}}) {
    ModResolution bad = plan("bad");
    bad.ok = false;
    bad.errors = errors;
    // Diagnostics travel with the pending plan for display and add nothing to the error text,
    // which is built from errors alone.
    bad.diagnostics.push_back({"a/x: one", "plugin:p", "a", "x", "b", "y"});
    std::string error;
    EXPECT_FALSE(commit(bad, &error));
    std::string joined;
    // One error stands alone and three are joined by two line breaks, with none at the end.
    for (const std::string& e : errors) joined += (joined.empty() ? "" : "\n") + e;
    EXPECT_EQ(error, joined);
    EXPECT_EQ(rt().last_error, joined);
    EXPECT_EQ(rt().pending.plan_id, "bad") << "pending holds every resolution, failed ones too";
    EXPECT_EQ(rt().pending.diagnostics.size(), 1u);
    EXPECT_EQ(mod_runtime_fingerprint(), "good");
    // The sector index must keep matching the plan in force. Were it rebuilt from the failed plan,
    // position 0 would point into a list without writes.
    EXPECT_EQ(rt().user_write_index.positions(2), std::vector<uint64_t>{0});
  }
  ASSERT_TRUE(commit(plan("good")));
  EXPECT_EQ(rt().last_error, "") << "a successful commit empties last_error";
}

// An index maps a sector to positions in the plan's writes or overlays list. Positions count the
// entries of that whole list, whatever their target, so main_exe at position 0 shifts the disc
// writes to 1, 2 and 3.
TEST_F(ModRuntimeCommit, IndexesListEachSectorAPatchTouches) {
  ModResolution p = plan();
  p.writes.push_back(write(ModPatchTarget::main_exe, 0x80010000u, "ab", "cd"));
  p.writes.push_back(write(kUser, 4096, "ab", "cd"));
  p.writes.push_back(write(kRaw, 4704, "ab", "cd"));
  // Offset 4100 is byte 4 of user sector 2, the sector that 4096 starts, so the two share one
  // index entry with positions 1 and 3.
  p.writes.push_back(write(kUser, 4100, "ab", "cd"));
  // Covers user bytes 1000 to 3999, which reach from sector 0 into sector 1, so its position is
  // listed under both.
  p.overlays.push_back(overlay(kUser, 1000, std::string(3000, 'o')));
  // The last byte of raw sector 0 and the first of sector 1: two bytes are enough for two entries.
  p.overlays.push_back(overlay(kRaw, 2351, "xy"));
  // The counterpart without a crossing: one byte at 2047 ends with sector 0 and must not be listed
  // under sector 1.
  p.overlays.push_back(overlay(kUser, 2047, "z"));
  ASSERT_TRUE(commit(p));
  EXPECT_EQ(rt().user_write_index.positions(2), (std::vector<uint64_t>{1, 3}));
  EXPECT_EQ(rt().raw_write_index.positions(2), std::vector<uint64_t>{2});
  EXPECT_EQ(rt().raw_write_index.sector_count() + rt().user_write_index.sector_count(), 2u)
      << "main_exe writes are not indexed";
  EXPECT_EQ(rt().user_overlay_index.positions(0), (std::vector<uint64_t>{0, 2}));
  EXPECT_EQ(rt().user_overlay_index.positions(1), std::vector<uint64_t>{0});
  EXPECT_EQ(rt().user_overlay_index.sector_count(), 2u);
  EXPECT_EQ(rt().raw_overlay_index.positions(0), std::vector<uint64_t>{1});
  EXPECT_EQ(rt().raw_overlay_index.positions(1), std::vector<uint64_t>{1});

  ASSERT_TRUE(commit(plan("empty")));
  EXPECT_TRUE(rt().user_write_index.empty() && rt().raw_write_index.empty() && rt().user_overlay_index.empty() &&
              rt().raw_overlay_index.empty());
}

TEST_F(ModRuntimeCommit, StockRangesUnderOverlaysMustMatch) {
  const std::string raw = mod_disc::raw_image(4);
  ASSERT_NE(mod_disc::write_disc(dir_.path(), "disc", raw, false), "");
  const std::string cue = dir_.file("disc.cue");
  // User bytes 2046..2049 lie at the end of sector 0 and the start of sector 1.
  const std::string user = raw.substr(24 + 2046, 2) + raw.substr(2352 + 24, 2);
  const std::string right = fingerprint_text(user);

  ModResolution p = plan();
  p.overlays.push_back(overlay(kUser, 2046, "wxyz", right));
  // An overlay without an expected digest is not compared with the stock image.
  p.overlays.push_back(overlay(kRaw, 0, "unchecked"));
  std::string error;
  EXPECT_TRUE(commit(p, &error, cue)) << error;

  // The first case reads a valid range with another digest. The second starts at 9406 and asks for
  // 4 bytes of a 9408-byte image. The third has no disc path at all, and the last names a sheet
  // that does not exist.
  const struct {
    const char* name;
    ModResolution::Overlay overlay;
    std::string disc;
    std::string message;
  } failures[] = {
      {"differing bytes", overlay(kUser, 2046, "wxyz", fingerprint_text("nope"), "p", "f"), cue,
       "p/f: stock overlay range checksum failed"},
      {"beyond the image", overlay(kRaw, 4 * 2352 - 2, "wxyz", right), cue,
       "overlay expected range exceeds stock image"},
      {"no disc", overlay(kUser, 0, "ab", right, "q", "g"), "", "q/g: stock overlay range checksum failed"},
      {"unreadable sheet", overlay(kUser, 0, "ab", right), dir_.file("missing.cue"),
       "cannot open disc CUE: " + dir_.file("missing.cue")},
  };
  for (const auto& f : failures) {
    ModResolution bad = plan("bad");
    // Passes because it has no digest, so the failure must come from the second overlay and the
    // check has to go through the whole list.
    bad.overlays.push_back(overlay(kRaw, 0, "first", ""));
    bad.overlays.push_back(f.overlay);
    EXPECT_FALSE(commit(bad, &error, f.disc)) << f.name;
    EXPECT_EQ(error, f.message) << f.name;
    // The plan committed before the loop stays in force through the failures.
    EXPECT_EQ(mod_runtime_fingerprint(), "plan-1") << f.name;
  }
}

TEST_F(ModRuntimeCommit, SavesAChangedSelectionAndGoesOnWhenItCannot) {
  ASSERT_TRUE(commit(plan()));
  EXPECT_FALSE(fs::exists(root_ + "/state.toml")) << "the empty selection is not written";
  // Changes the selection behind the manager's edit functions; the next commit finds the
  // difference and saves it.
  rt().manager.selections["pkg"].enabled = true;
  ASSERT_TRUE(commit(plan()));
  EXPECT_EQ(psx_test::read_file(root_ + "/state.toml"), "format_version = 2\n\n[[package]]\nid = \"pkg\"\n");

  // Nothing can be written any more: an unchanged selection is not tried,
  // a changed one gives one warning with the reason, and the plan goes on.
  fs::create_directories(root_ + "/state.toml.tmp/keep");
  std::string error = "untouched";
  CaptureStderr();
  EXPECT_TRUE(commit(plan("same"), &error));
  EXPECT_EQ(GetCapturedStderr(), "");
  // This makes the selection differ from the saved one again, so the next commit has to try the
  // write and meets the directory.
  rt().manager.selections["pkg"].version = "2.0.0";
  CaptureStderr();
  EXPECT_TRUE(commit(plan("next"), &error));
  EXPECT_EQ(GetCapturedStderr(), "psxbrenmark: WARNING: mod selection not saved: cannot write " + root_ +
                                     "/state.toml.tmp: Is a directory\n");
  // A selection that cannot be saved is a warning on stderr and not a commit error, so neither the
  // caller's text nor last_error changes.
  EXPECT_EQ(error, "untouched");
  EXPECT_EQ(mod_runtime_fingerprint(), "next");
  EXPECT_EQ(rt().last_error, "");
}

TEST_F(ModRuntimeCommit, ADerivedDiscBecomesTheEffectiveDisc) {
  psx_test::write_file(dir_.file("delta.vcdiff"), "delta bytes");
  ModResolution::DerivedDisc d;
  d.kind = "vcdiff";
  d.patch = dir_.file("delta.vcdiff");
  d.patch_sha256 = fingerprint_text("delta bytes");
  // Size and digest describe the finished disc, here the 6 bytes of "output", and not the patch.
  d.output_size = 6;
  d.output_sha256 = fingerprint_text("output");
  d.package = "pkg";
  fs::create_directories(root_ + "/cache");
  // The cached file is named after the plan id. As its content matches the expected size and
  // digest, nothing has to be built, and stock.bin need not exist.
  psx_test::write_file(root_ + "/cache/with-disc.bin", "output");  // a cache hit
  ModResolution p = plan("with-disc");
  p.derived_discs.push_back(d);
  std::string error;
  ASSERT_TRUE(commit(p, &error, dir_.file("stock.bin"))) << error;
  EXPECT_EQ(mod_runtime_effective_disc_path(), fs::path(root_ + "/cache/with-disc.bin"));

  // The digest no longer fits the patch file, so the commit fails before a disc is produced and
  // the earlier effective disc stays.
  d.patch_sha256 = fingerprint_text("other delta");
  ModResolution bad = plan("broken");
  bad.derived_discs.push_back(d);
  EXPECT_FALSE(commit(bad, &error, dir_.file("stock.bin")));
  EXPECT_EQ(error, "pkg: derived-disc patch checksum failed");
  EXPECT_EQ(mod_runtime_effective_disc_path(), fs::path(root_ + "/cache/with-disc.bin")) << "a failure keeps it";

  d.patch_sha256 = fingerprint_text("delta bytes");
  // A new plan id has no file in the cache, so this disc would have to be built, and building
  // needs a stock image.
  ModResolution no_stock = plan("no-stock");
  no_stock.derived_discs.push_back(d);
  // With a decoder program named, the empty disc path is what makes the commit fail. The variable
  // is removed right after it so that later tests do not see it.
  setenv("PSXBRENMARK_XDELTA3", "/bin/true", 1);
  EXPECT_FALSE(commit(no_stock, &error, ""));
  unsetenv("PSXBRENMARK_XDELTA3");
  EXPECT_EQ(error, "pkg: derived disc needs a stock disc image");

  // A plan without a derived disc empties the effective path, which means that no disc replaces
  // the stock one.
  ASSERT_TRUE(commit(plan("plain"), &error, dir_.file("stock.bin")));
  EXPECT_EQ(mod_runtime_effective_disc_path(), fs::path());
}

TEST_F(ModRuntimeCommit, NetplayClearDropsThePlanButKeepsTheDisc) {
  psx_test::write_file(dir_.file("a.bin"), "disc");
  ModResolution p = plan();
  // Gives the plan one indexed sector, so that the empty index below proves something was dropped.
  p.writes.push_back(write(kRaw, 0, "a", "b"));
  ASSERT_TRUE(commit(p, nullptr, dir_.file("a.bin")));
  mod_runtime_enable_disc_patches();
  std::string error = "stale";
  CaptureStdout();
  EXPECT_TRUE(mod_runtime_clear_for_netplay(&error));
  EXPECT_EQ(GetCapturedStdout(), "psxbrenmark: mods cleared for netplay (vanilla session)\n");
  EXPECT_EQ(error, "");
  EXPECT_EQ(mod_runtime_fingerprint(), "");
  EXPECT_TRUE(rt().raw_write_index.empty());
  EXPECT_FALSE(rt().disc_patches_armed);
  EXPECT_FALSE(rt().pending.ok);
  // The path and digest belong to the disc and not to the mods. Keeping both lets a later commit
  // on the same path reuse the digest.
  EXPECT_EQ(rt().source_disc, fs::path(dir_.file("a.bin")));
  EXPECT_EQ(rt().disc_sha256, fingerprint_text("disc"));
}

}  // namespace
