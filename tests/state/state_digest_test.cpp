// State digests: what each part covers and the order values are fed in.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <cstring>
#include <string>
#include <vector>

#include "cdrom/disc_fixtures.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/interrupts.h"
#include "platform/hash.h"
#include "runtime/devices/sio.h"
#include "runtime/memory/memory.h"
#include "runtime/spu/spu.h"
#include "runtime/state/state_digest.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

// CRC over the words' bytes in argument order, so swapping two values changes the result. This is
// what lets the tests pin the order in which the digests are combined.
uint32_t crc_words(std::initializer_list<uint32_t> words) {
  std::vector<uint32_t> v(words);
  return crc32_compute(v.data(), v.size() * 4);
}

// The guest program runs once and all tests of the suite look at the state it leaves behind. A
// test must therefore work on a copy or put back what it changed.
class StateDigest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    machine_ = new psx_test::GuestMachine(psx_test::guest_rom("state_walk"));
    cdrom_init(disc_fixtures::path("game.cue").c_str());
    psx_set_midframe_audio_pump(nullptr);
    machine_->run();
  }
  static void TearDownTestSuite() {
    delete machine_;
    machine_ = nullptr;
  }
  static CPUState& cpu() { return machine_->cpu(); }
  static psx_test::GuestMachine* machine_;
};

psx_test::GuestMachine* StateDigest::machine_ = nullptr;

TEST_F(StateDigest, CpuPartCoversTheRegistersButNotBadVaddr) {
  uint32_t before[DIGEST_CORE_PARTS], after[DIGEST_CORE_PARTS];
  netplay_core_digest_parts(&cpu(), before);
  const uint32_t master = netplay_master_digest(&cpu());
  // Changes go into a copy of the registers, which leaves the shared machine as it was.
  CPUState c = cpu();
  c.cop0[8] ^= 0xDEAD;
  netplay_core_digest_parts(&c, after);
  EXPECT_EQ(std::memcmp(before, after, sizeof before), 0) << "BadVaddr is not covered";
  EXPECT_EQ(netplay_master_digest(&c), master);
  // The core value is built from the parts before it, so a changed register moves both the cpu
  // part and core while the other four parts stay put.
  c.cop0[14] ^= 4;  // EPC
  netplay_core_digest_parts(&c, after);
  EXPECT_NE(after[DIGEST_CPU], before[DIGEST_CPU]);
  EXPECT_NE(after[DIGEST_CORE], before[DIGEST_CORE]);
  for (int i : {DIGEST_CLOCK, DIGEST_TIMERS, DIGEST_RAM, DIGEST_DIRTY}) EXPECT_EQ(after[i], before[i]);
  // Starts from a clean copy again, so the GTE control register is the sole difference from the
  // first digests.
  c = cpu();
  c.gte_ctrl[31] ^= 1;
  netplay_core_digest_parts(&c, after);
  EXPECT_NE(after[DIGEST_CPU], before[DIGEST_CPU]);
  uint32_t none[DIGEST_CORE_PARTS];
  // Filled with ones first, so the zeros checked below prove that the call wrote each element and
  // did not merely leave the array alone.
  std::memset(none, 0xFF, sizeof none);
  netplay_core_digest_parts(nullptr, none);
  for (uint32_t v : none) EXPECT_EQ(v, 0u);
  EXPECT_EQ(netplay_master_digest(nullptr), 0u);
}

TEST_F(StateDigest, CombinedValuesInTheirFeedingOrder) {
  uint32_t p[DIGEST_CORE_PARTS];
  netplay_core_digest_parts(&cpu(), p);
  // The core value is the CRC of the five parts in front of it, not of the state itself.
  EXPECT_EQ(p[DIGEST_CORE], crc_words({p[0], p[1], p[2], p[3], p[4]}));
  EXPECT_EQ(netplay_core_digest(&cpu()), p[DIGEST_CORE]);
  EXPECT_EQ(netplay_master_digest(&cpu()), crc_words({p[DIGEST_CORE], netplay_cdrom_digest()}));
  EXPECT_EQ(netplay_aux_digest(), crc_words({netplay_spu_digest(), netplay_mdec_digest()}));
  EXPECT_EQ(netplay_spu_digest() == crc_words({netplay_spu_regs_digest()}), false) << "SPU RAM is in";
  // aux already contains the SPU and MDEC digests, so these two enter here nested and not as words
  // of their own.
  EXPECT_EQ(netplay_baseline_ext_digest(),
            crc_words({netplay_aux_digest(), netplay_cdrom_digest(), netplay_spad_digest(), netplay_dma_digest(),
                       netplay_sio_digest()}));
  EXPECT_EQ(p[DIGEST_RAM], crc32_compute(memory_get_ram_ptr(), 2097152));
  EXPECT_EQ(netplay_spad_digest(), crc32_compute(memory_get_scratchpad_ptr(), 1024));
}

// The ends are cumulative offsets into the snapshot: section i runs from ends[i - 1], or 0 for the
// first, up to ends[i]. The combined SIO digest stops at ends[3], which leaves the fifth section
// to its own part.
TEST_F(StateDigest, SioTailIsOnlyInItsOwnPart) {
  std::vector<uint8_t> snap(sio_snapshot_bytes());
  sio_snapshot_write(snap.data());
  uint32_t ends[5];
  sio_snapshot_section_ends(ends);
  ASSERT_EQ(ends[4], snap.size());
  uint32_t parts[DIGEST_SIO_PARTS];
  // A null output array is allowed and still returns the snapshot size.
  EXPECT_EQ(netplay_sio_digest_parts(nullptr), snap.size());
  EXPECT_EQ(netplay_sio_digest_parts(parts), snap.size());
  EXPECT_EQ(netplay_sio_digest(), crc32_compute(snap.data(), ends[3]));
  uint32_t begin = 0;
  for (int i = 0; i < DIGEST_SIO_PARTS; ++i) {
    EXPECT_EQ(parts[i], crc32_compute(snap.data() + begin, ends[i] - begin)) << i;
    begin = ends[i];
  }
  // A change in the tail (the pads' motors) alone.
  const uint32_t digest = netplay_sio_digest();
  std::vector<uint8_t> changed = snap;
  bool applied = false;
  // Flips the low bit of one tail byte at a time until the reader accepts the snapshot. A refused
  // flip is undone before the next try, so the accepted snapshot differs from the original in
  // exactly one byte.
  for (uint32_t at = ends[3]; at < ends[4] && !applied; ++at) {
    changed[at] ^= 1;
    applied = sio_snapshot_read(changed.data(), changed.size()) != 0;
    if (!applied) changed[at] ^= 1;
  }
  ASSERT_TRUE(applied) << "some tail byte the reader takes";
  uint32_t now[DIGEST_SIO_PARTS];
  netplay_sio_digest_parts(now);
  EXPECT_EQ(netplay_sio_digest(), digest);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(now[i], parts[i]);
  EXPECT_NE(now[4], parts[4]);
  // Loads the original snapshot again, because the other tests share this machine.
  ASSERT_EQ(sio_snapshot_read(snap.data(), snap.size()), 1);
}

// The regs-only switch, read once per process: on only for exactly "1".
TEST_F(StateDigest, DISABLED_SpuRamChild) {
  const uint32_t aux = netplay_aux_digest(), spu = netplay_spu_digest();
  // One changed SPU RAM byte tells whether that memory is part of the digests. It is not restored,
  // as this test is meant for a process of its own.
  spu_get_ram_ptr()[0x4000] ^= 0x5A;
  std::printf("[aux %s spu %s]\n", netplay_aux_digest() == aux ? "same" : "differs",
              netplay_spu_digest() == spu ? "same" : "differs");
  // One more call after the comparison gives a repeated banner another chance to show; the parent
  // test accepts it once.
  netplay_spu_digest();
}

// Each value needs its own process because the switch keeps its first reading. The value with a
// trailing space must count as off, and a null value leaves the variable out of the map.
TEST(StateDigestSwitch, SpuRamLeftOutOnlyForExactlyOne) {
  struct Case {
    const char* value;
    const char* out;
    bool banner;
  } cases[] = {{"1", "[aux same spu same]", true}, {"1 ", "[aux differs spu differs]", false},
               {nullptr, "[aux differs spu differs]", false}};
  for (const Case& c : cases) {
    std::map<std::string, std::string> env;
    if (c.value) env["PSX_RB_SPU_DIG_REGS_ONLY"] = c.value;
    const psx_test::RunResult r = psx_test::run_process(
        "/proc/self/exe", {"--gtest_also_run_disabled_tests", "--gtest_filter=StateDigest.DISABLED_SpuRamChild"}, env);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(c.out), std::string::npos) << (c.value ? c.value : "unset") << r.out;
    const std::string banner =
        "psxbrenmark: rb SPU digest REGS-ONLY (PSX_RB_SPU_DIG_REGS_ONLY=1 — skip SPU RAM in spu/aux)\n";
    const size_t at = r.err.find(banner);
    EXPECT_EQ(at != std::string::npos, c.banner) << r.err;
    // The second search starts just past the first hit. Finding nothing means the banner came once
    // although the child asked for digests five times.
    if (at != std::string::npos) {
      EXPECT_EQ(r.err.find(banner, at + 1), std::string::npos) << "once";
    }
  }
}

}  // namespace
