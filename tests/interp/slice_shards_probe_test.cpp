// The precise slice's decision and its interpreted run, data shards
// captured and replayed around routed guest calls (PDS1 files included),
// and the boundary probe.
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "frontend/frontend_hooks.h"
#include "interp_fixture.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_switch.h"
#include "runtime/interp/data_shards.h"
#include "runtime/interp/precise_slice.h"
#include "runtime/interp/xprobe.h"
#include "support/test_support.h"

using namespace mips;

namespace {

// Drives three runtime features through their C entry points and checks what they leave in
// registers, memory, counters and files. The slice tests pass a block address, a cycle cost and a
// force flag, then read the exit globals. The shard tests bracket a guest routine with enter and
// return, so a first call is captured to disk and a matching second one is replayed without
// running. The probe tests feed in boundary crossings and search the JSON report. Most of this
// state is process-wide, so fixtures reset it, and an environment change needs
// psx_switch_reset_for_tests before it is used.
constexpr uint32_t kBlock = 0x80100000;
constexpr uint32_t kRet = 0x80180000;

// ---- Precise slice ----------------------------------------------------------

class SliceTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    g_psx_precise_slice = 1;
    i_mask = 1;  // vblank: the next event is the vblank
  }
  // The switches are globals that outlive the fixture object, so they go back to zero here and the
  // next test in the process starts with slicing off and no interrupt line enabled or raised.
  void TearDown() override {
    g_psx_precise_slice = 0;
    i_mask = 0;
    i_stat = 0;
    InterpTest::TearDown();
  }
};

TEST_F(SliceTest, Decision) {
  const uint32_t distance = cycles_to_next_event();
  // The refusal below depends on a cost of 10 falling well short of the event; a boot state with
  // the event closer would make that check meaningless.
  ASSERT_GT(distance, 100u);
  place(kBlock, {addiu(t0, t0, 1), j(kBlock + 0x100), nop()});
  EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 10, 0), 0) << "far from the event: compiled";
  EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 10, 1), 1) << "forced";
  // A cost equal to the distance is enough: the block need only reach the event, not pass it.
  EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, distance, 0), 1) << "the event falls inside the block";
  g_psx_precise_slice = 0;
  // The master switch outranks the force flag, and so does g_precise_mode below: a slice already
  // running must not start another inside itself.
  EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, distance, 1), 0) << "off";
  g_psx_precise_slice = 1;
  g_precise_mode = 1;
  EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, 10, 1), 0) << "nested";
  g_precise_mode = 0;
  // Only calls that returned 1 count: the forced one and the one reaching the event. The three
  // refusals leave the counter alone.
  EXPECT_EQ(g_slice_fired, 2u);
}

// The jump and its delay slot are one step, so the exit index 2 fits counting from zero: addiu,
// addiu, then the jump. The slice stops at kBlock + 0x100 because that address can be dispatched,
// leaving cpu.pc there for the caller.
TEST_F(SliceTest, RunsToTheFirstDispatchableAddress) {
  place(kBlock, {addiu(t0, t0, 1), addiu(t0, t0, 1), j(kBlock + 0x100), addiu(t1, t1, 5)});
  ASSERT_EQ(psx_slice_block_impl(&cpu, kBlock, 10, 1), 1);
  EXPECT_EQ(cpu.pc, kBlock + 0x100);
  EXPECT_EQ(cpu.gpr[t0], 2u);
  EXPECT_EQ(cpu.gpr[t1], 5u) << "the delay slot ran";
  EXPECT_EQ(g_slice_exit_reason, 1u);
  EXPECT_EQ(g_slice_exit_iter, 2u);
  EXPECT_EQ(g_slice_exit_want, 1u);
  EXPECT_EQ(g_slice_exit_dispatchable, 1u);
  EXPECT_EQ(g_slice_last_block, kBlock);
  EXPECT_EQ(g_slice_last_first_insn, addiu(t0, t0, 1));
  // The slice must undo its own mode flags on the way out; a leftover g_precise_mode would make
  // the next request look nested and be refused.
  EXPECT_EQ(g_precise_mode, 0);
  EXPECT_EQ(g_exec_phase, 0u);
}

// The call still returns 1, since the block was taken over even though it ended early. The bad
// word sits at kBlock + 4 and the pc left behind is the one after it, kBlock + 8; reason 2 tells
// this exit from the normal reason 1.
TEST_F(SliceTest, UnsupportedInstructionEndsIt) {
  place(kBlock, {addiu(t0, t0, 1), 0xFC000000u /* not an R3000A instruction */});
  ASSERT_EQ(psx_slice_block_impl(&cpu, kBlock, 10, 1), 1);
  EXPECT_EQ(g_slice_exit_reason, 2u);
  EXPECT_EQ(cpu.pc, kBlock + 8);
  EXPECT_EQ(g_slice_exit_want, 0u);
}

// The slice ends at the callee's address instead of running it, with ra already set past the delay
// slot (kBlock + 8), so whoever dispatches cpu.pc next makes the call.
TEST_F(SliceTest, CallIsNotMadeNatively) {
  place(kBlock, {jal(0x80140000), nop()});
  ASSERT_EQ(psx_slice_block_impl(&cpu, kBlock, 10, 1), 1);
  EXPECT_EQ(cpu.pc, 0x80140000u);
  EXPECT_EQ(cpu.gpr[ra], kBlock + 8);
  EXPECT_EQ(g_slice_exit_reason, 1u);
}

// One value of the environment variable and the switch state it must give.
struct EnvCase {
  const char* slice;
  int on;
};

TEST(SliceSwitches, FirstCharacterOne) {
  // The first character alone decides: "10" turns the switch on although it is not "1", and "01"
  // leaves it off. An empty value is off too.
  const EnvCase cases[] = {{"10", 1}, {"1", 1}, {"01", 0}, {"yes", 0}, {"", 0}};
  for (const EnvCase& c : cases) {
    setenv("PSX_PRECISE_SLICE", c.slice, 1);
    // The reset has to come between setenv and the init, so that each round sees its own value and
    // not the previous round's.
    psx_switch_reset_for_tests();
    psx_precise_slice_init_from_env();
    EXPECT_EQ(g_psx_precise_slice, c.on) << c.slice;
  }
}

// The margin widens the reach of a block: it is sliced once cost plus margin gets to the distance.
// With -5 taken as 0, distance - 1 falls one cycle short; with 1 it reaches exactly. The first
// call is refused and runs nothing, so the measured distance still holds for the second.
TEST_F(SliceTest, NegativeMarginCountsAsZero) {
  setenv("PSX_PRECISE_MARGIN", "-5", 1);
  psx_switch_reset_for_tests();
  place(kBlock, {j(kBlock + 0x100), nop()});
  const uint32_t distance = cycles_to_next_event();
  EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, distance - 1, 0), 0);
  setenv("PSX_PRECISE_MARGIN", "1", 1);
  psx_switch_reset_for_tests();
  EXPECT_EQ(psx_slice_block_impl(&cpu, kBlock, distance - 1, 0), 1);
}

// ---- Data shards ------------------------------------------------------------

constexpr uint32_t kFunc = 0x80100000;
constexpr uint32_t kData = 0x80120000;

// The parts of a shard file the tests compare. Each range is an address and a byte length, the
// address being an offset into RAM, with the scratchpad following at 0x200000.
struct ShardFile {
  uint32_t magic, key;
  uint64_t cycles;
  uint32_t nr, nw, rb, wb;
  std::vector<std::pair<uint32_t, uint32_t>> reads, writes;
};

ShardFile read_shard(const std::string& path) {
  std::string b = psx_test::read_file(path);
  ShardFile f{};
  // The fixed part is 124 bytes: a 32-byte header, four argument words and 19 result registers. A
  // shorter file comes back all zero, so the caller's comparisons fail instead of reading past the
  // end.
  if (b.size() < 124) return f;
  auto u32 = [&](size_t o) {
    uint32_t v;
    std::memcpy(&v, b.data() + o, 4);
    return v;
  };
  f.magic = u32(0);
  f.key = u32(4);
  std::memcpy(&f.cycles, b.data() + 8, 8);
  f.nr = u32(16), f.nw = u32(20), f.rb = u32(24), f.wb = u32(28);
  size_t o = 124;
  for (uint32_t i = 0; i < f.nr; ++i, o += 8) f.reads.push_back({u32(o), u32(o + 4)});
  // The captured input bytes lie between the two range tables. With one 8-byte read range the
  // write table starts at 124 + 8 + 8 = 140.
  o += f.rb;
  for (uint32_t i = 0; i < f.nw; ++i, o += 8) f.writes.push_back({u32(o), u32(o + 4)});
  return f;
}

class ShardTest : public InterpTest {
 protected:
  // Each test has its own temporary directory, so no shard captured by one can be replayed in
  // another.
  void SetUp() override {
    InterpTest::SetUp();
    ASSERT_EQ(ds_init(dir_.path().c_str(), "GAME"), 1);
    ds_set_enabled(1);
    cpu.gpr[sp] = 0x801FF000;
  }

  std::string folder() const { return dir_.path() + "/GAME/datashards"; }

  // One routed call of kFunc with a0, shard entry and return around it;
  // 1 when the shard replayed instead.
  int routed_call(uint32_t a0v) {
    cpu.gpr[a0] = a0v;
    cpu.gpr[ra] = kRet;
    // A nonzero result means the replay has already applied registers, memory, cycles and pc, so
    // running the routine as well would do its work twice.
    if (psx_datashard_enter(&cpu, kFunc)) return 1;
    EXPECT_EQ(dirty_ram_dispatch(&cpu, kFunc, kRet), 1);
    // Closes the capture opened by the enter above. Without it the next enter finds that capture
    // still open and poisons it as stale.
    psx_datashard_ret(&cpu);
    return 0;
  }

  std::string stats() const {
    char buf[1024];
    ds_stats_json(buf, sizeof buf);
    return buf;
  }

  std::vector<std::string> files() const {
    psx_test::RunResult r = psx_test::run_process("/bin/ls", {folder()});
    std::vector<std::string> out;
    size_t at = 0;
    // Expects every name to end in a newline, as ls writes them to a pipe; an empty folder gives
    // an empty list.
    while (at < r.out.size()) {
      size_t nl = r.out.find('\n', at);
      out.push_back(r.out.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }

  psx_test::TempDir dir_;
};

TEST_F(ShardTest, CapturedThenReplayed) {
  // v0 = mem[a0] + mem[a0 + 4]; mem[a0 + 8] = v0; a byte at a0 + 12.
  place(kFunc, {lw(t0, 0, a0), lw(t1, 4, a0), addu(v0, t0, t1), sw(v0, 8, a0), sb(v0, 12, a0), jr(ra), nop()});
  poke(kData, 40);
  poke(kData + 4, 2);
  const uint64_t c0 = psx_get_cycle_count();
  EXPECT_EQ(routed_call(kData), 0);
  const uint64_t took = psx_get_cycle_count() - c0;
  EXPECT_EQ(cpu.gpr[v0], 42u);
  ASSERT_EQ(files().size(), 1u);
  ShardFile f = read_shard(folder() + "/" + files()[0]);
  EXPECT_EQ(f.magic, 0x31534450u);
  EXPECT_EQ(f.key, kFunc);
  // The two adjacent word loads are merged into one 8-byte range. In the same way the word store
  // at +8 and the byte store at +12 become one range of 5.
  EXPECT_EQ(f.reads, (std::vector<std::pair<uint32_t, uint32_t>>{{0x120000, 8}}));
  EXPECT_EQ(f.writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x120008, 5}})) << "the byte store counts";

  // Wipes the outputs so that only the replay can bring 42 back. They were never read by the
  // routine, so changing them does not stop the shard from matching.
  poke(kData + 8, 0);
  poke(kData + 12, 0);
  cpu.gpr[v0] = 0;
  const uint64_t c1 = psx_get_cycle_count();
  EXPECT_EQ(routed_call(kData), 1) << "same arguments, same inputs: replayed";
  EXPECT_EQ(cpu.pc, kRet);
  EXPECT_EQ(cpu.gpr[v0], 42u);
  EXPECT_EQ(peek(kData + 8), 42u);
  EXPECT_EQ(peek(kData + 12) & 0xFF, 42u);
  EXPECT_EQ(psx_get_cycle_count() - c1, took) << "the call's cycles are credited";
  EXPECT_NE(stats().find("\"replays\":1,"), std::string::npos) << stats();

  // Key and arguments still match, but the stored input bytes do not: the shard is rejected,
  // counted in verify_fail, and the routine runs for real, giving 41 + 2 = 43.
  poke(kData, 41);  // an input changed
  EXPECT_EQ(routed_call(kData), 0);
  EXPECT_EQ(cpu.gpr[v0], 43u);
  EXPECT_NE(stats().find("\"verify_fail\":1,"), std::string::npos) << stats();
}

TEST_F(ShardTest, WrittenBeforeReadIsNoInput) {
  // The first load returns what the routine itself just stored, so it does not depend on the
  // caller's memory. Only the load at +0x400 is recorded as an input.
  place(kFunc, {sw(a0, 0, a0), lw(v0, 0, a0), lw(v1, 0x400, a0), jr(ra), nop()});
  EXPECT_EQ(routed_call(kData), 0);
  ShardFile f = read_shard(folder() + "/" + files()[0]);
  EXPECT_EQ(f.reads, (std::vector<std::pair<uint32_t, uint32_t>>{{0x120400, 4}}));
  EXPECT_EQ(f.writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x120000, 4}}));
}

TEST_F(ShardTest, ScratchpadAndTheSplitAtTheEndOfRam) {
  // lw from the scratchpad; sb to the last RAM byte and the first scratchpad byte.
  place(kFunc, {lw(v0, 0x10, a1), sb(v0, -1, a2), sb(v0, 0, a1), jr(ra), nop()});
  psx_write_word(0x1F800010, 77);
  cpu.gpr[a1] = 0x1F800000;
  cpu.gpr[a2] = 0x80200000;
  EXPECT_EQ(routed_call(0), 0);
  ShardFile f = read_shard(folder() + "/" + files()[0]);
  EXPECT_EQ(f.reads, (std::vector<std::pair<uint32_t, uint32_t>>{{0x200010, 4}}));
  // The two bytes are neighbours in the offset space, 0x1FFFFF and 0x200000, but live in different
  // memories. They must stay two ranges, since a merged one could not be copied back in one piece.
  EXPECT_EQ(f.writes, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1FFFFF, 1}, {0x200000, 1}}));
  psx_write_byte(0x801FFFFF, 0);
  psx_write_byte(0x1F800000, 0);
  EXPECT_EQ(routed_call(0), 1);
  EXPECT_EQ(memory_get_ram_ptr()[0x1FFFFF], 77);
  EXPECT_EQ(memory_get_scratchpad_ptr()[0], 77);
}

TEST_F(ShardTest, PoisonCauses) {
  place(kFunc, {lw(v0, 0, a0), jr(ra), nop()});
  EXPECT_EQ(routed_call(0x1F801070), 0);  // I_STAT: a device
  cpu.gpr[ra] = kRet;
  psx_datashard_enter(&cpu, kFunc);
  ds_note_dma_write();
  psx_datashard_ret(&cpu);
  psx_datashard_enter(&cpu, kFunc);
  ds_note_thread_switch();
  psx_datashard_ret(&cpu);
  psx_datashard_enter(&cpu, kFunc);
  psx_datashard_enter(&cpu, kFunc);  // re-entered before its return
  psx_datashard_ret(&cpu);
  psx_datashard_enter(&cpu, kFunc);
  // Touches are counted per byte, reads and writes together: 2 x (2,097,152 + 1,024).
  ds_note_read(0x80000000, 0x200000);
  ds_note_read(0x1F800000, 0x400);
  ds_note_write(0x80000000, 0x200000);
  ds_note_write(0x1F800000, 0x400);  // 4,196,352 touches: over the budget
  psx_datashard_ret(&cpu);
  EXPECT_NE(stats().find("\"captures_poisoned\":5,"), std::string::npos) << stats();
  EXPECT_NE(stats().find("\"poison_mmio\":1,\"poison_dma\":1,\"poison_thread\":1,\"poison_budget\":1,"
                         "\"poison_stale\":1"),
            std::string::npos)
      << stats();
  EXPECT_TRUE(files().empty() || files()[0].empty()) << "no shard from a poisoned capture";
}

// A PDS1 file: one read range of 4 bytes at kData (its current bytes) and
// one write range of 4 bytes at kData + 4.
std::string pds1(uint32_t a0v, uint32_t read_value, uint32_t written, uint64_t cycles) {
  std::string b;
  auto u32 = [&](uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); };
  u32(0x31534450);
  u32(kFunc);
  b.append(reinterpret_cast<const char*>(&cycles), 8);
  // Range counts, then byte totals, in the order read_shard takes them: one read and one write
  // range of 4 bytes each.
  u32(1), u32(1), u32(4), u32(4);
  u32(a0v), u32(0), u32(0), u32(0);
  for (int i = 0; i < 19; ++i) u32(i == 1 ? 0x77 : 0);  // v0 (r2) = 0x77
  u32(0x120000), u32(4), u32(read_value);
  u32(0x120004), u32(4), u32(written);
  return b;
}

TEST_F(ShardTest, FilesAreReadAndHostileOnesSkipped) {
  poke(kData, 5);
  const std::string good = pds1(kData, 5, 0x99, 300);
  // Damages one field of an intact file. The offsets follow pds1: 16 is the read range count, 24
  // the read byte total, 124 the read range's address, 136 the write range's address, and 12 the
  // upper half of the cycle count.
  auto variant = [&](const char* name, size_t offset, uint32_t value, bool truncate = false) {
    std::string b = good;
    std::memcpy(&b[offset], &value, 4);
    if (truncate) b.resize(b.size() - 1);
    ASSERT_TRUE(psx_test::write_file(folder() + "/80100000_" + name + ".dss", b));
  };
  variant("AAAAAAA1", 16, 0x7FFFFFFF);       // read ranges far beyond the file
  variant("AAAAAAA2", 124, 0x1FFFFE);        // a read range across the end of RAM
  variant("AAAAAAA3", 24, 8);                // byte count off the ranges' total
  variant("AAAAAAA4", 0, 0x31534450, true);  // short
  variant("AAAAAAA5", 0, 0x12345678);        // not PDS1
  variant("AAAAAAA6", 4, 0x80100004);        // another key
  variant("AAAAAAA7", 136, 0x201000);        // a write range past the scratchpad
  variant("AAAAAAA8", 12, 0xFFFFFFFF);       // cycles no call takes (a replay would never end)
  // The intact file goes in last, after ds_init ran in SetUp, so the folder must be read no
  // earlier than the enter below.
  ASSERT_TRUE(psx_test::write_file(folder() + "/80100000_00000000.dss", good));
  cpu.gpr[a0] = kData;
  cpu.gpr[ra] = kRet;
  const uint64_t c0 = psx_get_cycle_count();
  EXPECT_EQ(psx_datashard_enter(&cpu, kFunc), 1) << stats();
  EXPECT_EQ(peek(kData + 4), 0x99u);
  EXPECT_EQ(cpu.gpr[v0], 0x77u);
  EXPECT_EQ(psx_get_cycle_count() - c0, 300u);
  EXPECT_NE(stats().find("\"shards\":1,"), std::string::npos) << "only the intact file was taken: " << stats();
}

// ---- Boundary probe --------------------------------------------------------

TEST(XProbe, WatchList) {
  // Parsing stops at the first thing that is not a number, so the address after "word" is not
  // taken. Addresses are kept without their segment bits, which is why the 0xA001A954 alias
  // matches too.
  dirty_ram_xprobe_watch_set("0x8001A954, 0x80046264; word 0x80010000");
  EXPECT_EQ(dirty_ram_xprobe_watch_count(), 2);
  uint32_t a = 0;
  EXPECT_EQ(dirty_ram_xprobe_watch_get(0, &a), 1);
  EXPECT_EQ(a, 0x0001A954u);
  EXPECT_EQ(dirty_ram_xprobe_watch_get(2, &a), 0);
  EXPECT_EQ(g_xprobe_watch(0xA001A954u), 1);
  dirty_ram_xprobe_watch_set("010 12");
  EXPECT_EQ(dirty_ram_xprobe_watch_get(0, &a), 1);
  EXPECT_EQ(a, 8u) << "leading zero: octal";
  dirty_ram_xprobe_watch_set(nullptr);
  EXPECT_EQ(dirty_ram_xprobe_watch_count(), 0);
}

TEST(XProbe, EnvironmentListIsReadOnce) {
  setenv("PSX_XPROBE_WATCH", "0x8001A954", 1);
  EXPECT_EQ(dirty_ram_xprobe_watch_count(), 1);
}

TEST(XProbe, RecordsWatchedCrossingsPerFrame) {
  CPUState cpu{};
  char buf[16384];
  dirty_ram_xprobe_watch_set("");
  // With nothing watched a crossing leaves no trace in the report.
  dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010000, 0);
  dirty_ram_xprobe_json(buf, sizeof buf);
  EXPECT_NE(std::string(buf).find("\"watched\": [],\n    \"summary\": [],\n    \"detail\": []\n  }"),
            std::string::npos)
      << buf;

  dirty_ram_xprobe_watch_set("0x8001A954");
  s_frame_count = 4;
  g_mixed_depth = 3;
  cpu.gpr[4] = 0x11;
  dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010008, 0);
  EXPECT_EQ(g_mixed_depth, 0) << "a new frame starts at depth 0";
  cpu.gpr[2] = 0x22;
  dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010008, 1);
  // Moving to frame 5 and noting one more crossing closes frame 4, whose summary then holds its
  // two crossings. The call recorded a0 (0x11) and the return v0 (0x22).
  s_frame_count = 5;
  dirty_ram_xprobe_call_note(&cpu, 0x8001A954, 0x80010008, 0);
  dirty_ram_xprobe_json(buf, sizeof buf);
  const std::string j = buf;
  EXPECT_NE(j.find("{\"f\":4,\"cr\":2,\"a954\":2,\"dmax\":0,"), std::string::npos) << j;
  EXPECT_NE(j.find("\"op\":\"RES\",\"site\":20,\"src\":\"0x80010008\",\"tgt\":\"0x8001A954\",\"ds\":\"0x00000011\""),
            std::string::npos)
      << j;
  EXPECT_NE(j.find("\"op\":\"RES\",\"site\":21,\"src\":\"0x80010008\",\"tgt\":\"0x8001A954\",\"ds\":\"0x00000022\""),
            std::string::npos);
  EXPECT_NE(j.find("\"detail\": [{\"f\":4,"), std::string::npos) << "24 records before the frame's first";
  EXPECT_NE(j.find("\"op\":\"?\""), std::string::npos) << "operation 6 has no name in the detail list";
  EXPECT_EQ(j.substr(0, 60), "{\n    \"tripped\": 0, \"trip_frame\": 5, \"mixed_depth_now\": 0,\n ");
  // Cuts the report at several lengths: the returned length must stay below the size given, and
  // the marker byte just past that size must survive.
  for (int size : {50, 300, 700}) {
    char small[1024];
    std::memset(small, 'x', sizeof small);
    EXPECT_LT(dirty_ram_xprobe_json(small, size), size);
    EXPECT_EQ(small[size], 'x');
  }
}

// A trip ends the process, so getting through 100 crossings is itself the check.
TEST(XProbe, ThresholdsOfZeroNeverTrip) {
  CPUState cpu{};
  dirty_ram_xprobe_watch_set("0x80010000");
  dirty_ram_xprobe_arm(0, 0, 0);
  for (int i = 0; i < 100; ++i) dirty_ram_xprobe_call_note(&cpu, 0x80010000, 0, 0);
  SUCCEED();
}

TEST(XProbeDeath, CrossingsOverTheTripStop) {
  // The statement runs in a child process, so the armed threshold does not reach other tests. The
  // limit must be exceeded: three crossings in the frame are allowed and the fourth trips.
  EXPECT_DEATH(
      {
        CPUState cpu{};
        dirty_ram_xprobe_watch_set("0x80010000");
        dirty_ram_xprobe_arm(3, 0, 0);
        for (int i = 0; i < 4; ++i) dirty_ram_xprobe_call_note(&cpu, 0x80010000, 0, 0);
      },
      psx_test::fatal_line("xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over "
                           "armed threshold \xE2\x80\x94 see xprobe rings)"));
}

}  // namespace
