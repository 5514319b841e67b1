// SPU savestate section: the round trip, refused sections and part digests.
#include <string>

#include "platform/hash.h"
#include "spu_fixture.h"

namespace spu_test {
namespace {

using SpuSnapshot = SpuTest;
using Section = std::vector<uint8_t>;

Section section() {
  Section s(SPU_SNAPSHOT_BYTES);
  spu_snapshot_write(s.data());
  return s;
}

// Voices in every phase, sweeps, noise, reverb with writes on and a pending
// interrupt.
void busy_scene() {
  put_block(0x1000, 0x12, 0x04, 0x5);
  put_block(0x1010, 0x31, 0x03, 0xA);
  put_block(0x2000, 0x20, 0x06, 0x3);
  setup_voice(0, {.pitch = 0x1234, .adsr_lo = 0x8A4F, .adsr_hi = 0x5FC5, .vol_l = 0xC011, .vol_r = 0x2000});
  setup_voice(7, {.start = 0x2000, .pitch = 0x0F00, .adsr_lo = 0x1234, .adsr_hi = 0x0AE3, .vol_r = 0xA003});
  setup_voice(20, {.pitch = 0x3000});
  w(kNonLo, 0x0080);
  w(kEonLo, 0x0081);
  w(kMainL, 0x8003);
  w(kMainR, 0x3FFF);
  w(kMBase, 0xE000);
  // The 32 halfwords climb from 0x0100 to 0x431E in steps of 0x222, so no two reverb registers
  // hold the same value and a swapped pair would show.
  for (uint32_t reg = 0; reg < 0x40; reg += 2) w(kReverbRegs + reg, uint16_t(0x0100 + reg * 0x111));
  w(kVLout, 0x4000);
  w(kVRout, 0x3000);
  w(kIrqAddr, 0x0203);
  w(kCtrl, kEnable | kIrqEnable | 0x80 | 0x1500);
  key_on(0);
  key_on(7);
  key_on(20);
}

TEST_F(SpuSnapshot, RestoredStateRendersTheSameFrames) {
  busy_scene();
  render(1001);
  // Voice 7 is saved three frames into its release. The release ends during the second run, which
  // is why only bits 0 and 20 are left in the final active mask.
  key_off(7);
  render(3);
  ASSERT_EQ(global_state().irq_flag, 1) << "the scene left an interrupt pending";
  // Section and sound RAM are both taken before the expected frames are rendered, since rendering
  // moves the voices on and writes to sound RAM.
  const Section saved = section();
  const std::vector<uint8_t> ram(spu_get_ram(), spu_get_ram() + SPU_RAM_BYTES);
  const auto expected = render(3000);

  spu_init();
  ASSERT_EQ(spu_snapshot_read(saved.data(), int32_t(saved.size())), 1);
  // The section carries no sound RAM, so the samples and the reverb area have to be put back
  // separately before anything is rendered.
  std::copy(ram.begin(), ram.end(), spu_get_ram());
  EXPECT_EQ(section(), saved) << "written back byte for byte";
  // Cleared so that the check after the second run sees only interrupts raised by the restored
  // state.
  i_stat = 0;
  const auto got = render(3000);
  for (size_t i = 0; i < got.size(); ++i) {
    ASSERT_EQ(got[i].left, expected[i].left) << i;
    ASSERT_EQ(got[i].right, expected[i].right) << i;
  }
  EXPECT_EQ(i_stat, 0u) << "the pending flag held back new interrupts";
  EXPECT_EQ(global_state().active_mask, 0x100001u);
}

TEST_F(SpuSnapshot, TheRegisterFileIsTakenWithoutSideEffects) {
  Section s = section();
  // The section begins with the register file, low byte first, so these offsets are register
  // offsets and the two bytes at 0x1A2 spell 0x1234.
  s[0x188] = 0xFF;  // KON low: voices 0-7
  s[0x189] = 0x00;
  s[0x1A2] = 0x34;  // mBASE
  s[0x1A3] = 0x12;
  ASSERT_EQ(spu_snapshot_read(s.data(), int32_t(s.size())), 1);
  EXPECT_EQ(r(kKonLo), 0x00FF);
  EXPECT_EQ(global_state().active_mask, 0u) << "no key-on ran";
  EXPECT_EQ(global_state().reverb_cur, 0u) << "no mBASE write ran";
  EXPECT_TRUE(events().empty());
}

TEST_F(SpuSnapshot, RefusedSectionsChangeNothing) {
  busy_scene();
  render(100);
  const Section before = section();
  // One byte longer than a section, so that both wrong lengths passed below are backed by real
  // memory.
  Section s(SPU_SNAPSHOT_BYTES + 1, 0);
  EXPECT_EQ(spu_snapshot_read(s.data(), int32_t(SPU_SNAPSHOT_BYTES) - 1), 0);
  EXPECT_EQ(spu_snapshot_read(s.data(), int32_t(SPU_SNAPSHOT_BYTES) + 1), 0);
  EXPECT_EQ(spu_snapshot_read(nullptr, int32_t(SPU_SNAPSHOT_BYTES)), 0);
  EXPECT_EQ(section(), before);
}

// A field of the section by its offset and size.
struct Field {
  const char* name;
  uint32_t offset, size;
  int64_t bad, good;  // a value refused, and the nearest one accepted
};

// Writes the low bytes of v, lowest first. Negative values go out in two's complement: -1 in a
// field of 4 bytes becomes FF FF FF FF.
void put_field(Section& s, const Field& f, int64_t v) {
  for (uint32_t i = 0; i < f.size; ++i) s[f.offset + i] = uint8_t(uint64_t(v) >> (8 * i));
}

TEST_F(SpuSnapshot, HostileFieldsAreRefusedBeforeAnythingChanges) {
  // The voices follow the 512 bytes of registers. 24 records of 106 bytes make 2544, which puts
  // the global block at 512 + 2544 = 3056.
  constexpr uint32_t V = 512;  // voice 0, which is playing
  constexpr uint32_t G = 3056;
  // Each pair straddles a limit. A sample_idx of 28 is legal because a voice that has used up its
  // block waits there for the next fetch; 29 would lie beyond the block.
  const Field fields[] = {
      {"sample_idx", V + 74, 4, 29, 28},
      {"negative sample_idx", V + 74, 4, -1, 0},
      {"env_phase", V + 93, 1, 4, 3},
      {"env_counter", V + 89, 4, 0x10000, 0xFFFF},
      {"negative env_counter", V + 89, 4, -1, 0},
      {"left sweep counter", V + 96, 4, 0x10000, 0xFFFF},
      {"right sweep counter", V + 102, 4, -1, 0},
      {"odd transfer_addr", G + 0, 4, 0x7FFFF, 0x7FFFE},
      {"transfer_addr past the end", G + 0, 4, 0x80000, 0x7FFFE},
      {"noise_timer", G + 23, 4, 0x20001, 0x20000},
      {"negative noise_timer", G + 23, 4, -1, 0},
      {"rev_phase", G + 31, 1, 2, 1},
      {"rev_in_hold_l", G + 32, 4, (1 << 20) + 1, 1 << 20},
      {"rev_in_hold_r", G + 36, 4, -(1 << 20) - 1, -(1 << 20)},
      {"rev_out_l", G + 40, 4, 32769, 32768},
      {"rev_out_r", G + 44, 4, -32769, -32768},
      {"odd capture_pos", G + 48, 4, 0x3FF, 0x3FE},
      {"capture_pos past the areas", G + 48, 4, 0x400, 0x3FE},
      {"main left sweep counter", G + 54, 4, 0x10000, 0xFFFF},
      {"main right sweep counter", G + 60, 4, -1, 0},
  };
  busy_scene();
  render(100);
  const Section clean = section();
  for (const Field& f : fields) {
    SCOPED_TRACE(f.name);
    Section s = clean;
    s[0] ^= 0x55;  // a register change that must not land either
    put_field(s, f, f.bad);
    EXPECT_EQ(spu_snapshot_read(s.data(), int32_t(s.size())), 0);
    EXPECT_EQ(section(), clean);
    put_field(s, f, f.good);
    // The same section, register change included, must load once the field is back in range, which
    // shows that the field alone caused the refusal.
    EXPECT_EQ(spu_snapshot_read(s.data(), int32_t(s.size())), 1);
    render(64);  // the extremes render cleanly
    // Every row compares against the clean section, so it has to be back in place before the next
    // field is tried.
    ASSERT_EQ(spu_snapshot_read(clean.data(), int32_t(clean.size())), 1);
  }
}

TEST_F(SpuSnapshot, PartDigestsAreTheCrcsOfTheThreeBlocks) {
  busy_scene();
  render(10);
  const Section s = section();
  uint32_t d[3] = {1, 2, 3};
  spu_snapshot_part_digests(d);
  // 512 + 2544 + 64 = 3120: the three blocks cover the section without a gap.
  EXPECT_EQ(d[0], crc32_compute(s.data(), 512));
  EXPECT_EQ(d[1], crc32_compute(s.data() + 512, 2544));
  EXPECT_EQ(d[2], crc32_compute(s.data() + 3056, 64));
  EXPECT_EQ(spu_snapshot_bytes(), 3120u);
}

}  // namespace
}  // namespace spu_test
