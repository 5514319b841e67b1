#include <cstring>

#include "memory_fixture.h"
#include "runtime/core/bios_registry.h"
#include "runtime/memory/dirty_ram.h"
#include "support/test_support.h"

namespace {

using memtest::MemoryTest;

// Two kernel bodies copied from ROM 0x1000 to RAM 0x500-0x5FF.
const PsxBiosImage kImage = {0x500, 0x600, 0x1000, 0, 0, 0x80000, 0, 0, "", "BUSTEST", 0, nullptr};
const PsxBiosKernelBody kBodies[] = {{0x500, 0x500, 0x540}, {0x540, 0x540, 0x600}};
const PsxBiosBackend kBackend = {&kImage, nullptr, nullptr, kBodies, 2};

class KernelBlessingOnTheBus : public MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    std::memcpy(memory_get_ram_ptr() + 0x500, memory_get_bios_ptr() + 0x1000, 0x100);
    ASSERT_EQ(psx_bios_activate(&kBackend), 1);
  }
  static KernelBlessStats stats() {
    KernelBlessStats s;
    psx_kernel_bless_stats(&s);
    return s;
  }
};

TEST_F(KernelBlessingOnTheBus, StoresInABodyForgetOnlyItsVerdict) {
  if (!memtest::in_fresh_process()) return;
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
  EXPECT_EQ(stats().clean, 2u);

  // Rewriting a body's byte with its own value: verified again, still intact.
  uint8_t same = memory_get_ram_ptr()[0x510];
  psx_write_byte(0x80000510, same);
  EXPECT_EQ(stats().invalidations, 1u);
  EXPECT_EQ(stats().clean, 1u);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
  EXPECT_EQ(stats().verifies, 3u);

  // A changed byte in the second body refuses it; the first keeps its verdict.
  const uint16_t original = static_cast<uint16_t>(memory_get_ram_ptr()[0x550] | memory_get_ram_ptr()[0x551] << 8);
  psx_write_half(0xA0000550, original ^ 0xFFu);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
  EXPECT_EQ(stats().mismatch, 1u);
  EXPECT_EQ(stats().verifies, 4u);

  // A store forgets a "modified" verdict too: put back, the body runs again.
  psx_write_half(0x80000550, original);
  EXPECT_EQ(stats().mismatch, 0u);
  EXPECT_EQ(stats().invalidations, 3u);
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
  EXPECT_EQ(stats().verifies, 5u);

  // Stores outside the window leave every verdict alone.
  psx_write_word(0x80000600, 1);
  psx_write_word(0x800004FC, 1);
  EXPECT_EQ(stats().invalidations, 3u);
  EXPECT_EQ(stats().clean, 2u);

  // Marking a range of the window executable forgets them all.
  dirty_ram_mark_executable_range(0x5F0, 4);
  EXPECT_EQ(stats().clean, 0u);
  EXPECT_EQ(stats().mismatch, 0u);
}

TEST_F(KernelBlessingOnTheBus, MemoryInitAndARamRestoreForgetTheVerdicts) {
  if (!memtest::in_fresh_process()) return;
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
  ASSERT_EQ(psx_kernel_bless_dispatchable(0x540), 1);
  overlay_watch_invalidate_after_ram_restore();
  EXPECT_EQ(stats().clean, 0u);
  const uint64_t verifies = stats().verifies;
  EXPECT_EQ(psx_kernel_bless_dispatchable(0x500), 1);
  EXPECT_EQ(stats().verifies, verifies + 1) << "verified again after the restore";

  psx_test::TempDir dir;
  const auto img = memtest::bios_image(PSX_BIOS_SIZE);
  ASSERT_TRUE(psx_test::write_file(dir.file("bios.bin"), std::string(img.begin(), img.end())));
  memory_init(dir.file("bios.bin").c_str());
  EXPECT_EQ(stats().clean, 0u);
  EXPECT_EQ(stats().mismatch, 0u);
}

}  // namespace
