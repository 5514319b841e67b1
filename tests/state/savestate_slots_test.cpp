// Slot files in temporary folders: names, the per-BIOS folders and their
// move from the flat layout, regular files only, thumbnails, and writes that
// keep the previous slot when they fail.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/savestate.h"
#include "state_support.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

using psx_test::file_exists;
using psx_test::read_file;
using psx_test::write_file;

constexpr uint32_t kEntry = 0x80010000u;
// Given to savestate_configure as the OpenBIOS sum in the migration test. A slot header of version
// 7 that carries it belongs in the openbios folder.
constexpr uint32_t kOpenSum = 0x0BADF00Du;

// Turns a refusal into an empty string, so a test can compare paths and refusals alike. The buffer
// is large enough for the long root used below.
std::string slot_path(int slot) {
  char buf[4096];
  return savestate_slot_path(slot, buf, sizeof buf) ? std::string(buf) : std::string();
}

// Nine header words and seven bytes of payload, enough for the code that sorts or compares slot
// files by header. The tests vary only the first three words.
std::string header(uint32_t magic, uint32_t version, uint32_t bios) {
  const uint32_t h[9] = {magic, version, bios, kEntry, BOOT_STATE_CODEGEN_HASH, 22, 10, 16, 0};
  return std::string(reinterpret_cast<const char*>(h), sizeof h) + "payload";
}

class SavestateSlots : public ::testing::Test {
 protected:
  void SetUp() override { savestate_set_disc_scope(0); }
  // Scope and folder are process-wide settings. Clearing them here keeps the next test from using
  // a folder that goes away with this fixture.
  void TearDown() override {
    savestate_set_disc_scope(0);
    savestate_configure(nullptr, 0, kEntry, nullptr, 0);
  }
  psx_test::TempDir dir_;
};

TEST_F(SavestateSlots, NamesFoldersAndSlotRange) {
  // The doubled slash at the end must be dropped, or it would show up in each path built from the
  // root.
  savestate_configure((dir_.path() + "//").c_str(), 0x1111u, kEntry, "openbios", 0);
  EXPECT_STREQ(savestate_root_dir(), dir_.path().c_str());
  EXPECT_EQ(std::string(savestate_dir()), dir_.file("openbios"));
  // The BIOS folder exists as soon as configure returns, before any slot has been written.
  EXPECT_TRUE(std::filesystem::is_directory(dir_.file("openbios")));
  EXPECT_EQ(slot_path(3), dir_.file("openbios/state_80010000_slot03.pst"));
  EXPECT_EQ(slot_path(11), dir_.file("openbios/state_80010000_slot11.pst"));
  char small[8];
  EXPECT_EQ(savestate_slot_path(3, small, sizeof small), 0) << "a path that does not fit is refused";
  // Disc 2 adds "_disc2" between the entry address and the slot number; scope 0 leaves that part
  // out.
  savestate_set_disc_scope(2);
  savestate_configure(dir_.path().c_str(), 0x1111u, kEntry, "openbios", 0);
  EXPECT_EQ(slot_path(0), dir_.file("openbios/state_80010000_disc2_slot00.pst"));

  uint8_t one = 1;
  uint32_t pixels[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
  // Points at a real byte at first, so the null check below shows that a refused read resets the
  // pointer and a caller cannot free something stale.
  uint8_t* blob = &one;
  size_t len = 1;
  int64_t mtime = 7;
  // The valid slots are 0 to 11, and these two lie just outside on either side. Each slot call has
  // to refuse them, and the time is set to 0 as well.
  for (int bad : {-1, 12}) {
    EXPECT_EQ(slot_path(bad), "");
    EXPECT_EQ(savestate_slot_exists(bad), 0);
    EXPECT_EQ(savestate_slot_mtime(bad, &mtime), 0);
    EXPECT_EQ(mtime, 0);
    EXPECT_EQ(savestate_capture_thumb(bad), 0);
    EXPECT_EQ(savestate_read_thumb(bad, pixels, 128, 96), 0);
    EXPECT_EQ(savestate_read_slot(bad, &blob, &len), 0);
    EXPECT_EQ(blob, nullptr);
    EXPECT_EQ(savestate_request_save(bad), 0);
    EXPECT_EQ(savestate_request_load(bad), 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(savestate_write_slot(bad, &one, 1), 0);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("savestate: write_slot=" + std::to_string(bad) +
                                                          " failed (not configured / bad slot)"),
              std::string::npos);
  }

  // No token: the root itself; no root: the working folder.
  savestate_set_disc_scope(0);
  savestate_configure(dir_.file("flat").c_str(), 0x1111u, kEntry, "", 0);
  EXPECT_EQ(slot_path(1), dir_.file("flat/state_80010000_slot01.pst"));
  // With an empty root the BIOS folder is left out too, although a token is given, and the path is
  // just the file name.
  savestate_configure("", 0x1111u, kEntry, "openbios", 0);
  EXPECT_EQ(slot_path(1), "state_80010000_slot01.pst");
}

TEST_F(SavestateSlots, LongRootIsKeptWhole) {
  // The root grows by 37 characters at a time and ends between 700 and 736. Each folder name on
  // its own stays short, so only the total length is put to the test.
  std::string root = dir_.path();
  while (root.size() < 700) root += "/abcdefghijklmnopqrstuvwxyz0123456789";
  savestate_configure(root.c_str(), 0x1111u, kEntry, "scph1001", 0);
  EXPECT_EQ(slot_path(4), root + "/scph1001/state_80010000_slot04.pst");
  const uint8_t blob[4] = {1, 2, 3, 4};
  // The folders of the long root are not made by the test, so the write succeeds only if the whole
  // chain has been created.
  ASSERT_EQ(savestate_write_slot(4, blob, sizeof blob), 1);
  EXPECT_EQ(read_file(root + "/scph1001/state_80010000_slot04.pst"), std::string("\1\2\3\4", 4));
}

TEST_F(SavestateSlots, OnlyRegularFilesOfOneByteOrMoreExist) {
  savestate_configure(dir_.path().c_str(), 0x1111u, kEntry, "openbios", 0);
  int64_t mtime = 5;
  // An empty slot file is what an interrupted write could leave; it counts as no slot at all, and
  // its time is given as 0.
  write_file(slot_path(0), "");
  EXPECT_EQ(savestate_slot_exists(0), 0) << "a 0-byte file is missing";
  EXPECT_EQ(savestate_slot_mtime(0, &mtime), 0);
  EXPECT_EQ(mtime, 0);
  // Opening a FIFO for reading blocks until a writer appears. The file type has to be checked
  // before the open, or this test would hang instead of failing.
  ASSERT_EQ(mkfifo(slot_path(1).c_str(), 0600), 0);
  EXPECT_EQ(savestate_slot_exists(1), 0);
  uint8_t* blob = nullptr;
  size_t len = 0;
  EXPECT_EQ(savestate_read_slot(1, &blob, &len), 0) << "a FIFO is never opened for reading";
  ASSERT_EQ(mkfifo((dir_.file("openbios/state_80010000_slot01.thumb")).c_str(), 0600), 0);
  uint32_t pixels[SAVESTATE_THUMB_W * SAVESTATE_THUMB_H];
  EXPECT_EQ(savestate_read_thumb(1, pixels, 128, 96), 0);
  write_file(slot_path(2), "x");
  EXPECT_EQ(savestate_slot_exists(2), 1);
  struct stat sb;
  ASSERT_EQ(stat(slot_path(2).c_str(), &sb), 0);
  EXPECT_EQ(savestate_slot_mtime(2, &mtime), 1);
  EXPECT_EQ(mtime, static_cast<int64_t>(sb.st_mtime));
  ASSERT_EQ(savestate_read_slot(2, &blob, &len), 1);
  EXPECT_EQ(len, 1u);
  // The buffer from a successful read belongs to the caller, who releases it with free.
  std::free(blob);

  char why[128];
  EXPECT_EQ(savestate_slot_compatible(5, why, sizeof why), 0);
  EXPECT_STREQ(why, "missing");
  // The header carries the sum 0x2222 while the folder was configured with 0x1111, so the reason
  // names both. With 0x1111 in the same place the slot is accepted.
  write_file(slot_path(5), header(BOOT_STATE_MAGIC, 7, 0x2222u));
  EXPECT_EQ(savestate_slot_compatible(5, why, sizeof why), 0);
  EXPECT_STREQ(why, "bios=00002222(want 00001111)");
  write_file(slot_path(5), header(BOOT_STATE_MAGIC, 7, 0x1111u));
  EXPECT_EQ(savestate_slot_compatible(5, why, sizeof why), 1);
}

// A write that fails half-way (the file-size limit of a child) leaves the
// previous slot file as it was and no temporary behind.
TEST_F(SavestateSlots, FailedWriteKeepsThePreviousSlot) {
  savestate_configure(dir_.path().c_str(), 0x1111u, kEntry, "openbios", 0);
  // The sizes lie on both sides of the 8192-byte limit set below: the old 3000 bytes fit, the new
  // 20000 fail part of the way through.
  const std::vector<uint8_t> old(3000, 0x11), fresh(20000, 0x22);
  ASSERT_EQ(savestate_write_slot(6, old.data(), old.size()), 1);
  // The file-size limit cannot be raised again by an ordinary process, so it is set in a child
  // that ends right after the write.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The default action of this signal ends the process. Ignored, it lets the write return an
    // error, which is the path under test.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit lim{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &lim);
    // _exit skips destructors, so the child does not remove the temporary folder that the parent
    // still checks. Status 0 means the write reported its failure.
    _exit(savestate_write_slot(6, fresh.data(), fresh.size()) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the write reports failure";
  EXPECT_EQ(state_test::read_bytes(slot_path(6)), old);
  // The old slot file is the one regular file expected here; a second would be a temporary that
  // was not cleaned up.
  int files = 0;
  for (const auto& e : std::filesystem::directory_iterator(dir_.file("openbios"))) files += e.is_regular_file();
  EXPECT_EQ(files, 1) << "no temporary left";
}

TEST_F(SavestateSlots, FlatLayoutMovesOnceIntoBiosFolders) {
  // Version 7 with the OpenBIOS sum moves to openbios; the next file has another sum and moves to
  // scph1001.
  write_file(dir_.file("state_80010000_slot00.pst"), header(BOOT_STATE_MAGIC, 7, kOpenSum));
  write_file(dir_.file("state_80010000_slot01.pst"), header(BOOT_STATE_MAGIC, 7, 0x1234u));
  // Version 6 is sorted into scph1001 although the word at that place equals the OpenBIOS sum. A
  // file of that name is put there below, so this is the one skipped.
  write_file(dir_.file("state_8001_slot02.pst"), header(BOOT_STATE_MAGIC, 6, kOpenSum));
  // This file, the one with a single-digit slot and the folder named like a slot are not taken for
  // old flat slots. They stay where they are and are not counted as skipped.
  write_file(dir_.file("state_80010000_disc1_slot00.pst"), header(BOOT_STATE_MAGIC, 7, kOpenSum));
  write_file(dir_.file("state_80010000_slot3.pst"), "odd name");
  std::filesystem::create_directory(dir_.file("state_80010000_slot04.pst"));
  std::filesystem::create_directory(dir_.file("scph1001"));
  write_file(dir_.file("scph1001/state_8001_slot02.pst"), "already there");

  testing::internal::CaptureStdout();
  savestate_configure(dir_.path().c_str(), 0x1111u, kEntry, "openbios", kOpenSum);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "psxbrenmark: savestate BIOS isolate — migrated 2 legacy .pst (skipped 1) under " + dir_.path() +
                     "\n");
  EXPECT_TRUE(file_exists(dir_.file("openbios/state_80010000_slot00.pst")));
  EXPECT_TRUE(file_exists(dir_.file("scph1001/state_80010000_slot01.pst")));
  EXPECT_EQ(read_file(dir_.file("scph1001/state_8001_slot02.pst")), "already there") << "never overwritten";
  EXPECT_TRUE(file_exists(dir_.file("state_8001_slot02.pst"))) << "a collision stays in the root";
  EXPECT_TRUE(file_exists(dir_.file("state_80010000_disc1_slot00.pst")));
  EXPECT_TRUE(file_exists(dir_.file("state_80010000_slot3.pst")));
  // The marker file records the result and is written even though one file was skipped, so that
  // collision is not tried again.
  EXPECT_EQ(read_file(dir_.file(".pst_bios_isolated")), "psxbrenmark-pst-bios-isolated-v1\nmoved=2\nskipped=1\n");

  // A new flat file that would qualify is added after the first run; it has to stay in the root
  // because the marker is there.
  write_file(dir_.file("state_80010000_slot05.pst"), header(BOOT_STATE_MAGIC, 7, kOpenSum));
  testing::internal::CaptureStdout();
  savestate_configure(dir_.path().c_str(), 0x1111u, kEntry, "openbios", kOpenSum);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "the marker stops it for good";
  EXPECT_TRUE(file_exists(dir_.file("state_80010000_slot05.pst")));
}

TEST_F(SavestateSlots, DiscScopeNotesOlderFiles) {
  std::filesystem::create_directory(dir_.file("openbios"));
  // The marker keeps the migration from running, so the note about older names is the only output
  // to compare.
  write_file(dir_.file(".pst_bios_isolated"), "x");
  write_file(dir_.file("openbios/state_80010000_slot00.pst"), "a");
  write_file(dir_.file("openbios/state_80010000_slot01.pst"), "b");
  write_file(dir_.file("openbios/state_80010000_disc1_slot00.pst"), "c");
  savestate_set_disc_scope(1);
  testing::internal::CaptureStdout();
  savestate_configure(dir_.path().c_str(), 0x1111u, kEntry, "openbios", 0);
  // Two files lack a disc part and are counted. The one named for disc 1 already fits the scope
  // and is not.
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "psxbrenmark: 2 savestate(s) in " + dir_.file("openbios") +
                " predate per-disc naming and are not listed; nothing in them says which disc they were taken on, "
                "so rename with the disc token to use one.\n");
}

// The first four fields set up the display; the last two give the size of the area the thumbnail
// is expected to sample.
struct ThumbCase {
  uint32_t gp1_mode, gp1_hrange, gp1_vrange, display_on;
  uint32_t sample_w, sample_h;
};

// Adds nothing to the fixture; it only gives the thumbnail test a suite name of its own.
class SavestateThumbs : public SavestateSlots {};

TEST_F(SavestateThumbs, SampledFromTheDisplay) {
  psx_test::GuestMachine m(psx_test::guest_rom("state_walk"));
  std::vector<uint16_t> vram(1024 * 512);
  // Fills video memory with values that differ from pixel to pixel, so a sample taken one column
  // or row off does not pass by chance.
  for (size_t i = 0; i < vram.size(); ++i) vram[i] = static_cast<uint16_t>((i * 2654435761u) >> 7);
  gr_vram_transfer_in(0, 0, 1024, 512, vram.data());
  savestate_configure(dir_.path().c_str(), 0x1111u, kEntry, "openbios", 0);
  // The horizontal range is the same in each row, so the change from 640 to 320 comes from the
  // mode word alone.
  const ThumbCase cases[] = {
      {0x08000027u, 0x06C60260u, 0x07040010u, 1, 640, 480},  // 640 x 480 interlaced
      {0x08000001u, 0x06C60260u, 0x07040010u, 1, 320, 240},
      {0x08000001u, 0x06C60260u, 0x07002805u, 1, 320, 240},  // no visible lines: sampled as 240
      {0x08000001u, 0x06C60260u, 0x07040010u, 0, 0, 0},      // display off
  };
  for (const ThumbCase& c : cases) {
    gpu_write_gp1(c.gp1_mode);
    gpu_write_gp1(c.gp1_hrange);
    gpu_write_gp1(c.gp1_vrange);
    gpu_write_gp1(c.display_on ? 0x03000000u : 0x03000001u);
    // Read after the register writes, because it has to describe the same display state that the
    // capture below sees.
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    ASSERT_EQ(savestate_capture_thumb(7), 1);
    const std::string file = read_file(dir_.file("openbios/state_80010000_slot07.thumb"));
    // Twelve bytes of header and 128 * 96 pixels of four bytes make 49164 bytes.
    ASSERT_EQ(file.size(), 12u + 128 * 96 * 4);
    uint32_t h[3];
    std::memcpy(h, file.data(), 12);
    EXPECT_EQ(h[0], 0x48545350u);
    EXPECT_EQ(h[1], 128u);
    EXPECT_EQ(h[2], 96u);
    std::vector<uint32_t> px(128 * 96);
    ASSERT_EQ(savestate_read_thumb(7, px.data(), 128, 96), 1);
    // First, middle and last positions. In the 640 x 480 case column 127 samples 127 * 640 / 128 =
    // 635 and row 95 samples 95 * 480 / 96 = 475. With the display off each pixel must be opaque
    // black.
    for (uint32_t y : {0u, 37u, 95u})
      for (uint32_t x : {0u, 64u, 127u}) {
        const uint32_t want = c.display_on ? gpu_display_pixel_argb(&info, x * c.sample_w / 128, y * c.sample_h / 96) |
                                                 0xFF000000u
                                           : 0xFF000000u;
        EXPECT_EQ(px[y * 128 + x], want) << x << "," << y << " mode " << std::hex << c.gp1_mode;
      }
  }
  EXPECT_EQ(savestate_read_thumb(7, nullptr, 128, 96), 0);
  std::vector<uint32_t> px(160 * 96);
  // The buffer is big enough for 160 x 96, but only the stored size of 128 x 96 may be asked for.
  EXPECT_EQ(savestate_read_thumb(7, px.data(), 160, 96), 0);
  std::string file = read_file(dir_.file("openbios/state_80010000_slot07.thumb"));
  const uint32_t w160 = 160;
  // The width is the second header word, at byte 4. The file keeps its length, so the refusal has
  // to come from the header.
  std::memcpy(&file[4], &w160, 4);
  write_file(dir_.file("openbios/state_80010000_slot07.thumb"), file);
  EXPECT_EQ(savestate_read_thumb(7, px.data(), 128, 96), 0) << "a header of width 160 is refused";
  file.resize(1000);
  write_file(dir_.file("openbios/state_80010000_slot07.thumb"), file);
  EXPECT_EQ(savestate_read_thumb(7, px.data(), 128, 96), 0);
}

}  // namespace
