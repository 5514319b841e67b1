// Registry look-ups, activation and kernel blessing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "runtime/core/bios_registry.h"
#include "runtime/core/psx_switch.h"
#include "runtime/memory/memory.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

// Look-ups compare the whole identifier exactly, and a null or unknown name gives nullptr rather
// than a default. The count is asserted first, so registering another backend ends this test
// before any look-up until the number is updated.
TEST(BiosRegistry, FindsBackendsByIdentifier) {
  ASSERT_EQ(psx_bios_registry_count, 2u);
  const PsxBiosBackend* t = psx_bios_find("TESTBIOS");
  ASSERT_NE(t, nullptr);
  EXPECT_STREQ(t->image->image_id, "TESTBIOS");
  const PsxBiosBackend* cd = psx_bios_find("TESTBIOS-CD");
  ASSERT_NE(cd, nullptr);
  EXPECT_EQ(cd->image->shell_entry_phys, 0x1FC00080u) << "the disc-boot image names its shell routine";
  // Both identifiers share one dispatch function. The descriptors differ in shell_entry_phys,
  // which is 0x1FC00080 here and 0 for TESTBIOS.
  EXPECT_EQ(cd->dispatch, t->dispatch);
  EXPECT_EQ(psx_bios_find("testbios"), nullptr) << "case-sensitive";
  EXPECT_EQ(psx_bios_find("OPENBIOS"), nullptr);
  EXPECT_EQ(psx_bios_find(nullptr), nullptr);
  // TESTBIOS needs its ROM from the user: not bundled, but selectable.
  EXPECT_EQ(psx_bios_bundled(), nullptr);
  EXPECT_EQ(psx_bios_has_selectable(), 1);
}

// The registered descriptor is compared with one derived from the ROM file's bytes, so a ROM that
// changes without its registry entry fails on size, CRC, word sum or SHA-256.
TEST(BiosRegistry, TestBiosDescriptorIsTheCanonicalRom) {
  const PsxBiosImage& img = *psx_bios_find("TESTBIOS")->image;
  const std::string rom = psx_test::read_file(psx_test::guest_rom("canonical"));
  TestBiosForRom described;
  ASSERT_TRUE(testbios_for_rom(rom.data(), rom.size(), &described));
  const PsxBiosImage& id = described.image;
  EXPECT_EQ(img.size, 524288u);
  EXPECT_EQ(id.size, img.size);
  EXPECT_EQ(id.crc32, img.crc32);
  EXPECT_EQ(id.image_wordsum, img.image_wordsum);
  EXPECT_STREQ(id.sha256, img.sha256);
  EXPECT_EQ(img.shell_entry_phys, 0u);
  EXPECT_EQ(img.deliver_event_ret, 0u);
  // The OR is zero only if all three fields are zero, meaning this image declares no kernel window
  // to bless.
  EXPECT_EQ(img.kbless_ram_lo | img.kbless_ram_hi | img.kbless_rom_off, 0u);
  EXPECT_EQ(img.bundled, 0);
  EXPECT_EQ(img.hle_hook_slot, &g_psx_bios_hle_hook);

  // Size-and-CRC matching of a ROM file against the registry.
  const PsxBiosBackend* match = nullptr;
  // The loop keeps the last match, so a later entry with the same size and CRC would replace
  // TESTBIOS and fail the check below.
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (b && b->image && b->image->size == id.size && b->image->crc32 == id.crc32) match = b;
  }
  EXPECT_EQ(match, psx_bios_find("TESTBIOS"));
}

// A null backend or one without an image is refused with 0. Otherwise the image fields are copied
// into psx_bios_image, while the backend itself is kept by pointer and must outlive its
// activation.
TEST(BiosRegistry, ActivationCopiesTheDescriptor) {
  EXPECT_EQ(psx_bios_activate(nullptr), 0);
  const PsxBiosBackend no_image = {nullptr, nullptr, nullptr, nullptr, 0};
  EXPECT_EQ(psx_bios_activate(&no_image), 0);

  const PsxBiosKernelBody bodies[] = {{0x500, 0x500, 0x540}};
  // The fields are set by position, starting with the RAM window low, its end and the ROM offset.
  // The numbers differ from one another, so a mixed-up field in the copy shows.
  PsxBiosImage img = {0x500, 0x600, 0x1000, 0x30000, 0x1234, 0x80000, 0xC0FFEE, 0xABCD, "ab", "X", 1, &g_psx_bios_hle_hook};
  const PsxBiosBackend b = {&img, nullptr, nullptr, bodies, 1};
  ASSERT_EQ(psx_bios_activate(&b), 1);
  EXPECT_EQ(psx_bios_active, &b);
  EXPECT_EQ(psx_bios_image.shell_entry_phys, 0x30000u);
  EXPECT_EQ(psx_bios_image.deliver_event_ret, 0x1234u);
  EXPECT_EQ(psx_bios_image.crc32, 0xC0FFEEu);
  EXPECT_STREQ(psx_bios_image.image_id, "X");
  EXPECT_EQ(psx_bios_image.bundled, 1);
  EXPECT_EQ(psx_bios_image.hle_hook_slot, nullptr) << "copied up to bundled only";
  // The row table is published as a pointer, not copied, so the rows must stay valid while the
  // backend is active.
  EXPECT_EQ(psx_bios_kernel_bodies, bodies);
  EXPECT_EQ(psx_bios_kernel_body_count, 1u);
  img.crc32 = 0;  // a copy, not a view
  EXPECT_EQ(psx_bios_image.crc32, 0xC0FFEEu);
}

// Kernel blessing on a ROM whose bytes at 0x1000.. were copied to RAM 0x500..
class KernelBless : public ::testing::Test {
 protected:
  // The window is half-open, [0x500, 0x600), so it spans 0x100 bytes and 0x600 is already outside.
  static constexpr uint32_t kLo = 0x500, kHi = 0x600, kRomOff = 0x1000;

  void SetUp() override {
    std::string rom(524288, '\0');
    // The cast wraps at i = 0xC0, so the 256 bytes all differ. RAM 0x530, for example, holds 0x40
    // + 0x30 = 0x70.
    for (uint32_t i = 0; i < kHi - kLo; ++i) rom[kRomOff + i] = static_cast<char>(0x40 + i);
    rom_path_ = dir_.file("kernel.rom");
    ASSERT_TRUE(psx_test::write_file(rom_path_, rom));
    machine_ = std::make_unique<psx_test::GuestMachine>(rom_path_);
    // This copies through the host pointer and not through guest stores. RAM then equals the ROM
    // source, which is what makes a body verify as clean.
    std::memcpy(memory_get_ram_ptr() + kLo, rom.data() + kRomOff, kHi - kLo);
    img_ = {kLo, kHi, kRomOff, 0, 0, 0x80000, 0, 0, "", "KB", 0, nullptr};
    // Both dispatch functions are null because these tests only query blessing; nothing may be
    // dispatched through this backend.
    backend_ = {&img_, nullptr, nullptr, kBodies, sizeof kBodies / sizeof kBodies[0]};
    // Activation comes first because it publishes the window and rows, then the reset drops old
    // verdicts. The baseline is read last, so nothing counted during set-up reaches stats().
    psx_bios_activate(&backend_);
    psx_kernel_bless_reset_for_boot();
    psx_kernel_bless_stats(&base_);
  }

  // Verdict counts, and the counters since SetUp (they never reset).
  KernelBlessStats stats() const {
    KernelBlessStats s;
    psx_kernel_bless_stats(&s);
    s.native_hits -= base_.native_hits;
    s.verifies -= base_.verifies;
    s.invalidations -= base_.invalidations;
    return s;
  }

  // Two routines: [0x500, 0x540) with entries 0x500 and 0x520 (a
  // continuation), [0x540, 0x580) with entry 0x540.
  static constexpr PsxBiosKernelBody kBodies[] = {{0x500, 0x500, 0x540}, {0x520, 0x500, 0x540}, {0x540, 0x540, 0x580}};

  // Members are destroyed in reverse order, so the directory declared first outlives the machine
  // that was built from the ROM inside it.
  psx_test::TempDir dir_;
  std::string rom_path_;
  std::unique_ptr<psx_test::GuestMachine> machine_;
  // backend_ points at img_, and the active backend points at backend_. A test can therefore edit
  // either one and activate again.
  PsxBiosImage img_{};
  PsxBiosBackend backend_{};
  KernelBlessStats base_{};
};

// A verdict is kept per row. The second query of 0x500 counts a native hit but no verify, giving
// three hits from two verifies; the row for 0x520 is never queried and stays out of the clean
// count.
TEST_F(KernelBless, IntactBodiesRunNativelyAndAreVerifiedOnce) {
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
  const KernelBlessStats s = stats();
  EXPECT_EQ(s.entries, 3u);
  EXPECT_EQ(s.clean, 2u);
  EXPECT_EQ(s.mismatch, 0u);
  EXPECT_EQ(s.verifies, 2u);
  EXPECT_EQ(s.native_hits, 3u);
}

// A refused key costs no comparison: the verify counter stays at 0 for an address inside a body as
// well as for those beyond either end of the window.
TEST_F(KernelBless, KeysThatAreNoRowOrOutsideTheWindowAreRefused) {
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x504), 0) << "mid-routine, not an entry";
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x4FC), 0);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x600), 0);
  EXPECT_EQ(stats().verifies, 0u);
}

// Rows sharing a body still have separate verdicts. The store drops only the one for 0x520, since
// 0x500 had none yet, hence one invalidation. Verifies are two before the store, then 0x520 again
// and 0x500 for the first time, four in all, and both end as mismatches.
TEST_F(KernelBless, AWrittenByteRefusesItsBodyOnlyAfterReverifying) {
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x520), 1);
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
  // XOR with 0xFF always changes the byte, here 0x70 to 0x8F, so the comparison with the ROM
  // cannot pass by chance.
  psx_write_byte(0x80000530, memory_get_ram_ptr()[0x530] ^ 0xFF);  // a guest store
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x520), 0) << "re-verified, modified";
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0) << "same body";
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1) << "another body keeps its verdict";
  const KernelBlessStats s = stats();
  EXPECT_EQ(s.mismatch, 2u);
  EXPECT_EQ(s.clean, 1u);
  EXPECT_EQ(s.invalidations, 1u);
  EXPECT_EQ(s.verifies, 4u);
}

TEST_F(KernelBless, RangeNotesForgetEveryVerdictWhenTheyTouchTheWindow) {
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
  // Ranges are half-open: this one is [0x600, 0x700) and the next [0x400, 0x500), so both only
  // border the window. The third has length zero.
  psx_kernel_bless_note_range(0x600, 0x100);  // past the window
  psx_kernel_bless_note_range(0x400, 0x100);  // ends at the window low
  psx_kernel_bless_note_range(0x10, 0);
  EXPECT_EQ(stats().invalidations, 0u);
  psx_kernel_bless_note_range(0, 0x200000);  // a savestate load
  EXPECT_EQ(stats().invalidations, 2u);
  EXPECT_EQ(stats().clean, 0u);
  psx_kernel_bless_note_range(0xFFFFFF00u, 0x1000);  // saturating end, beyond the window
  EXPECT_EQ(stats().invalidations, 2u);
}

TEST_F(KernelBless, ResyncAndBootResetClearTheVerdicts) {
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
  // Unlike a range note, a resync forgets verdicts without counting invalidations. The next query
  // verifies the body afresh.
  psx_kernel_bless_resync_after_restore();
  EXPECT_EQ(stats().clean, 0u);
  EXPECT_EQ(stats().invalidations, 0u);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
  psx_kernel_bless_reset_for_boot();
  EXPECT_EQ(stats().clean, 0u);
}

TEST_F(KernelBless, SwitchOffRefusesEveryKey) {
  setenv("PSX_KERNEL_BLESS", "0", 1);
  // The switch value is cached, so each change of the environment needs this reset to be seen. The
  // one at the end keeps later tests from running with blessing off.
  psx_switch_reset_for_tests();
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
  EXPECT_EQ(stats().verifies, 0u);
  unsetenv("PSX_KERNEL_BLESS");
  psx_switch_reset_for_tests();
}

// The limit is inclusive: 4096 rows still work, while 4097 refuse even a valid key instead of
// using the first 4096.
TEST_F(KernelBless, MoreThan4096RowsSwitchBlessingOff) {
  // Static storage keeps this large table off the stack and valid after the test body returns, as
  // the active backend still refers to it.
  static PsxBiosKernelBody many[4097];
  for (uint32_t i = 0; i < 4097; ++i) many[i] = {kLo, kLo, kLo + 0x40};
  backend_.kernel_bodies = many;
  backend_.kernel_body_count = 4097;
  psx_bios_activate(&backend_);
  psx_kernel_bless_reset_for_boot();
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 0);
  backend_.kernel_body_count = 4096;
  // The row count is published on activation, so changing backend_ alone would have no effect.
  psx_bios_activate(&backend_);
  psx_kernel_bless_reset_for_boot();
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
}

// The window is checked on the first query, not on activation or reset, which both return normally
// here. EXPECT_EXIT runs its statement in a child process, so neither the exit nor the environment
// change below reaches this one.
TEST_F(KernelBless, WindowBeyondTheRomStopsTheProgram) {
  img_.kbless_rom_off = 0x7FF80;  // 0x100 bytes from 0x7FF80 run past 512 KiB
  psx_bios_activate(&backend_);
  psx_kernel_bless_reset_for_boot();
  // The text is matched as a regular expression, so its brackets and plus sign are escaped.
  const char* stop = "FATAL: psx_bios_image kbless window \\[0x7FF80,\\+0x100\\) exceeds the 524288-byte ROM";
  EXPECT_EXIT(psx_kernel_bless_dispatchable(0x500), ::testing::ExitedWithCode(1), stop);
  // The check runs with blessing switched off too.
  EXPECT_EXIT(
      {
        setenv("PSX_KERNEL_BLESS", "0", 1);
        psx_switch_reset_for_tests();
        psx_kernel_bless_dispatchable(0x500);
      },
      ::testing::ExitedWithCode(1), stop);
}

}  // namespace
