/*
 * Checks how the launcher applies a patch to a verified cartridge image, and the file helpers this
 * relies on. PatchBench writes a small ROM and a patch, and the model produces a patched copy in a
 * cache folder, named after the digests of both. The tests then compare the file, the recorded
 * checksums and the path that will be played, or the message given on refusal. Config changes come
 * before start(), which loads the game first and the patch second.
 */
#include <sys/stat.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "launcher/launcher_files.h"
#include "launcher/launcher_rom_patch.h"
#include "launcher/support/riviruviri_hash.h"
#include "launcher_features/feature_fixture.h"
#include "platform/hash.h"

namespace {

using lf::Bench;

std::string sha1_of(const std::string& data) {
  uint8_t d[RIVIRUVIRI_SHA1_SIZE];
  riviruviri_sha1_compute(data.data(), data.size(), d);
  char hex[RIVIRUVIRI_SHA1_HEX_SIZE];
  riviruviri_sha1_hex(d, hex);
  return hex;
}

const std::string kRom = "ROM-IMAGE-0123456789";
// An IPS patch: the PATCH header, a three-byte offset (4), a two-byte length (3), the data NEW and
// the EOF marker. The explicit size of 16 is needed because the zero bytes would otherwise end the
// string at PATCH.
const std::string kPatch = std::string("PATCH\x00\x00\x04\x00\x03NEWEOF", 16);
const std::string kPatched = "ROM-NEWGE-0123456789";  // three bytes at offset 4

// A cartridge model whose game verifies by CRC-32 and SHA-1, with patching
// offered.
struct PatchBench : Bench {
  std::string cache;
  // Declared before sha1_list, which takes its pointer. cfg stores pointers too, so these strings
  // are members and live as long as the bench.
  std::string rom_sha1 = sha1_of(kRom);
  const char* sha1_list[1] = {rom_sha1.c_str()};
  PatchBench() {
    cfg.console_name = "SUPER NINTENDO";
    // A cartridge has no disc or BIOS to check, so the disc defaults that Bench set are switched
    // off.
    cfg.bios_choice_offered = 0;
    cfg.disc_verify = nullptr;
    cfg.rom_patch_offered = 1;
    cfg.rom_crc32_valid = 1;
    cfg.rom_crc32 = crc32_compute(kRom.data(), kRom.size());
    cfg.rom_sha1 = sha1_list;
    cfg.rom_sha1_count = 1;
    cache = dir.file("cache");
    mkdir(cache.c_str(), 0755);
    cfg.rom_patch_cache_dir = cache.c_str();
  }
  void start() {
    init(make_file("game.sfc", kRom));
    launcher_model_set_rom_patch(m, make_file("fix.ips", kPatch).c_str());
  }
  // Rebuilds the expected name independently from kRom and kPatch, so it only fits an unchanged
  // game.sfc and fix.ips.
  std::string cache_name() const { return cache + "/" + sha1_of(kRom) + "-" + sha1_of(kPatch) + ".sfc"; }
};

TEST(LauncherRomPatch, PreparesACheckedCopy) {
  PatchBench b;
  b.start();
  ASSERT_TRUE(b.m->rom_crc_ok);
  ASSERT_EQ(b.m->settings.rom_patch_enabled, 1);
  EXPECT_EQ(launcher_model_prepare_rom_patch(b.m), 1);
  EXPECT_STREQ(b.m->patch_message, "Patch prepared and checksum-verified.");
  EXPECT_EQ(std::string(b.m->prepared_rom_path), b.cache_name());
  EXPECT_EQ(psx_test::read_file(b.cache_name()), kPatched);
  EXPECT_EQ(std::string(b.m->prepared_rom_sha1), sha1_of(kPatched));
  EXPECT_EQ(std::string(b.m->settings.patched_sha1), sha1_of(kPatched));
  char crc[9];
  // The stored CRC is eight lowercase hex digits padded with zeros, hence nine bytes with the
  // terminator.
  std::snprintf(crc, sizeof crc, "%08x", crc32_compute(kPatched.data(), kPatched.size()));
  EXPECT_STREQ(b.m->settings.patched_crc32, crc);
  EXPECT_STREQ(b.m->settings.patch_source_path, b.m->rom_path);
  EXPECT_STREQ(launcher_model_effective_rom_path(b.m), b.cache_name().c_str());
  // Prepared again, the copy is renamed over the old one.
  psx_test::write_file(b.cache_name(), "stale");
  // The target already exists and holds other text, so success here shows that an old copy is
  // replaced, not reused.
  EXPECT_EQ(launcher_model_prepare_rom_patch(b.m), 1);
  EXPECT_EQ(psx_test::read_file(b.cache_name()), kPatched);

  // Switched off: nothing to prepare, the game itself plays.
  launcher_model_toggle_rom_patch(b.m);
  EXPECT_EQ(b.m->settings.rom_patch_enabled, 0);
  EXPECT_STREQ(b.m->prepared_rom_path, "");
  // Returning 1 means the launch may go on, not that a patch was applied. The patched digest is
  // emptied while the source path is still recorded.
  EXPECT_EQ(launcher_model_prepare_rom_patch(b.m), 1);
  EXPECT_STREQ(b.m->settings.patched_sha1, "");
  EXPECT_STREQ(b.m->settings.patch_source_path, b.m->rom_path);
  EXPECT_STREQ(launcher_model_effective_rom_path(b.m), b.m->rom_path);
}

TEST(LauncherRomPatch, Refusals) {
  struct Case {
    const char* name;
    const char* message;
  };
  // Each row names one thing broken below and the message it must give; the rest of the setup
  // stays valid, so no other check can refuse first.
  const Case cases[] = {
      {"unverified", "The source ROM must verify before applying a patch."},
      {"no cache folder", "Patch file or cache directory is unavailable."},
      {"patch gone", "Could not read the source ROM or patch file."},
      {"wrong patch", "Patch rejected: wrong source, invalid data, or checksum failure."},
      {"other release", "This executable was built for a different patch release."},
      {"cache folder missing", "Could not write the patched-ROM cache."},
      {"cache name taken", "Could not publish the patched-ROM cache."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PatchBench b;
    const std::string name = c.name;
    // Flipping one bit spoils the CRC-32 while the SHA-1 still matches, so a single mismatch is
    // enough to refuse.
    if (name == "unverified") b.cfg.rom_crc32 ^= 1;
    if (name == "no cache folder") b.cfg.rom_patch_cache_dir = "";
    if (name == "other release") b.cfg.rom_patch_sha1 = "0000000000000000000000000000000000000000";
    const std::string missing = b.dir.file("nowhere");
    if (name == "cache folder missing") b.cfg.rom_patch_cache_dir = missing.c_str();
    b.start();
    // These three come after start(), because it writes fix.ips and fills in the patch path. A
    // folder placed at the final cache name keeps the finished file from being put there.
    if (name == "patch gone") std::remove(b.m->settings.rom_patch_path);
    if (name == "wrong patch") b.make_file("fix.ips", "PATCH\x00\x00");
    if (name == "cache name taken") mkdir(b.cache_name().c_str(), 0755);
    EXPECT_EQ(launcher_model_prepare_rom_patch(b.m), 0);
    EXPECT_STREQ(b.m->patch_message, c.message);
    // A refusal must leave neither a prepared path nor a checksum behind.
    EXPECT_STREQ(b.m->prepared_rom_path, "");
    EXPECT_STREQ(b.m->settings.patched_crc32, "");
  }
  // The expected release, in either letter case, passes.
  PatchBench b;
  // The configured release digest is that of the patched image, not of the patch file.
  const std::string want = sha1_of(kPatched);
  std::string upper = want;
  for (char& ch : upper) ch = char(std::toupper(static_cast<unsigned char>(ch)));
  b.cfg.rom_patch_sha1 = upper.c_str();
  b.start();
  EXPECT_EQ(launcher_model_prepare_rom_patch(b.m), 1);
}

TEST(LauncherRomPatch, CachePathsAndNames) {
  PatchBench b;
  // A folder ending in '/' gets no second one; only '/' separates.
  const std::string slash = b.cache + "/";
  b.cfg.rom_patch_cache_dir = slash.c_str();
  b.start();
  EXPECT_EQ(launcher_model_prepare_rom_patch(b.m), 1);
  EXPECT_EQ(std::string(b.m->prepared_rom_path), b.cache_name());
  // A cache path of 512 characters or more is refused.
  std::string deep = b.cache;
  // Each turn adds 51 characters, so the folder ends at 430 or more. The file name adds 86: a
  // slash, two 40-digit digests, a dash and ".sfc". That makes at least 516, past the limit.
  // Folders are created one level at a time, so the path itself is valid.
  while (deep.size() < 430) {
    deep += "/" + std::string(50, 'd');
    mkdir(deep.c_str(), 0755);
  }
  b.m->rom_patch_cache_dir = deep.c_str();
  EXPECT_EQ(launcher_model_prepare_rom_patch(b.m), 0);
  EXPECT_STREQ(b.m->patch_message, "The patched-ROM cache path is too long.");
}

TEST(LauncherRomPatch, SetClearToggle) {
  PatchBench b;
  b.start();
  launcher_model_prepare_rom_patch(b.m);
  // Clearing drops the patch together with everything worked out from it, so no old digest or
  // cached copy stays in use.
  launcher_model_clear_rom_patch(b.m);
  EXPECT_EQ(b.m->settings.rom_patch_enabled, 0);
  EXPECT_STREQ(b.m->settings.rom_patch_path, "");
  EXPECT_STREQ(b.m->settings.patched_sha1, "");
  EXPECT_STREQ(b.m->settings.patched_crc32, "");
  EXPECT_STREQ(b.m->settings.patch_source_path, "");
  EXPECT_STREQ(b.m->prepared_rom_path, "");
  EXPECT_STREQ(b.m->patch_message, "");
  launcher_model_toggle_rom_patch(b.m);
  EXPECT_EQ(b.m->settings.rom_patch_enabled, 0);
  EXPECT_STREQ(b.m->patch_message, "Select a patch file first.");
  // No such file exists: setting a patch only records the path and switches it on, and reading
  // waits until prepare.
  launcher_model_set_rom_patch(b.m, "x.bps");
  EXPECT_EQ(b.m->settings.rom_patch_enabled, 1);
  EXPECT_STREQ(b.m->patch_message, "");
  launcher_model_set_rom_patch(b.m, nullptr);
  EXPECT_EQ(b.m->settings.rom_patch_enabled, 0);
  // Not offered: nothing changes, and nothing is prepared.
  b.m->rom_patch_offered = false;
  launcher_model_set_rom_patch(b.m, "y.ips");
  EXPECT_STREQ(b.m->settings.rom_patch_path, "");
  // A null model counts as nothing to prepare, so the answer is 1 here too.
  EXPECT_EQ(launcher_model_prepare_rom_patch(nullptr), 1);
}

TEST(LauncherFiles, PathHelpers) {
  EXPECT_STREQ(lm_path_extension("C:/games/x.sfc"), ".sfc");
  // A dot in a folder name is no extension; without one in the file name the result is ".rom".
  EXPECT_STREQ(lm_path_extension("C:/a.dir/rom"), ".rom");
  // The limit is 12 characters with the dot; this one has 17 and falls back to ".rom".
  EXPECT_STREQ(lm_path_extension("x.averyverylongext"), ".rom");
  EXPECT_STREQ(lm_path_extension("x.abcdefghijk"), ".abcdefghijk");  // 12 characters
  EXPECT_STREQ(lm_path_extension("C:\\games\\x"), ".rom");  // only '/' separates
  EXPECT_STREQ(lm_path_extension(nullptr), ".rom");
  char out[600];
  ASSERT_TRUE(lm_msu1_target_path("D:/roms/game.sfc", out, sizeof out));
  EXPECT_STREQ(out, "D:/roms/game.msu1.sfc");
  ASSERT_TRUE(lm_msu1_target_path("game", out, sizeof out));
  EXPECT_STREQ(out, "game.msu1");
  ASSERT_TRUE(lm_msu1_target_path("/a.b/game", out, sizeof out));
  EXPECT_STREQ(out, "/a.b/game.msu1");
  // The marker goes before the last dot only, so earlier dots stay part of the name.
  ASSERT_TRUE(lm_msu1_target_path("/r/g.v1.smc", out, sizeof out));
  EXPECT_STREQ(out, "/r/g.v1.msu1.smc");
  // The input is 1 + 595 + 4 = 600 characters and ".msu1" makes it 605, too long for the 600-byte
  // buffer, so the call must fail rather than cut the path.
  EXPECT_FALSE(lm_msu1_target_path(("/" + std::string(595, 'x') + ".sfc").c_str(), out, sizeof out));
}

TEST(LauncherFiles, WholeFilesAndCopies) {
  psx_test::TempDir dir;
  std::vector<uint8_t> bytes;
  EXPECT_FALSE(lm_read_whole_file(dir.path().c_str(), &bytes));  // a folder
  EXPECT_FALSE(lm_read_whole_file(dir.file("missing").c_str(), &bytes));
  psx_test::write_file(dir.file("empty"), "");
  // An empty file is a successful read of no bytes, unlike the folder and the missing file above.
  EXPECT_TRUE(lm_read_whole_file(dir.file("empty").c_str(), &bytes));
  EXPECT_TRUE(bytes.empty());
  psx_test::write_file(dir.file("a"), "abc");
  EXPECT_TRUE(lm_copy_file(dir.file("a").c_str(), dir.file("b").c_str()));
  EXPECT_EQ(psx_test::read_file(dir.file("b")), "abc");
  // The two spellings differ but lead to one file, while b has equal contents and still counts as
  // another file.
  EXPECT_TRUE(lm_same_file(dir.file("a").c_str(), (dir.path() + "/./a").c_str()));
  EXPECT_FALSE(lm_same_file(dir.file("a").c_str(), dir.file("b").c_str()));
  // A copy whose source can't be read must leave the existing target as it was.
  EXPECT_FALSE(lm_copy_file(dir.file("missing").c_str(), dir.file("b").c_str()));
  EXPECT_EQ(psx_test::read_file(dir.file("b")), "abc");
}

}  // namespace
