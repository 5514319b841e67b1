// The lockstep check: the trace hooks in record and replay, the shadow
// entry points, and function and block segments whose "compiled" run the
// test plays by hand through the bus, then the interpreter replays.
#include <string>

#include "frontend/frontend_hooks.h"
#include "interp_fixture.h"
#include "runtime/interp/lockstep.h"

using namespace mips;

namespace {

// Checks the trace machinery from the bottom up: first the hooks called directly, then the same
// trace fed by bus accesses, then whole functions and blocks. A trace is recorded first and then
// replayed, and the replay compares its accesses with the records in order. The segment tests
// place code, bracket a hand-made run with ls_func_enter, ls_at_leader and ls_func_exit, and read
// the verdict from a JSON report. They depend on global state: the frame counter has to lie inside
// the window set beforehand, and g_ls_mode tells whether recording (1) or replay (2) is active.
constexpr uint32_t kFunc = 0x80100000;
constexpr uint32_t kData = 0x80120000;
constexpr uint32_t kRet = 0x80180000;

TEST_F(InterpTest, TraceOverflowIsNotStored) {
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  // One access more than the 65536 that are counted. In record mode the read hook hands back the
  // live value it was given, even for the access that no longer fits.
  for (uint32_t i = 0; i < 65537; ++i) EXPECT_EQ(ls_read_hook(kData, 4, i), i);
  uint32_t count = 0;
  // Starts at 1 so that the 0 checked below proves the call wrote it.
  int exception = 1;
  EXPECT_EQ(ls_shadow_record_end(&count, &exception), 0) << "an overflowed trace";
  EXPECT_EQ(count, 65536u);
  EXPECT_EQ(exception, 0);
  EXPECT_EQ(ls_shadow_replay_begin(), 0) << "cannot be replayed";
}

// One recording of three accesses serves four replays: ending a replay leaves the trace in place,
// and the next begin starts again at its first record.
TEST_F(InterpTest, ReplayMatchesAndMismatches) {
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  ls_read_hook(kData, 4, 0x1234);
  ls_write_hook(kData + 4, 2, 0x55);
  ls_read_hook(kData + 8, 1, 7);
  ASSERT_EQ(ls_shadow_record_end(nullptr, nullptr), 1);

  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  EXPECT_EQ(g_ls_mode, 2);
  EXPECT_EQ(g_ls_replay_active, 1);
  // The live value passed in is 0, so 0x1234 can only have come from the trace.
  EXPECT_EQ(ls_read_hook(kData, 4, 0), 0x1234u);
  ls_write_hook(kData + 4, 2, 0x55);
  EXPECT_EQ(ls_read_hook(kData + 8, 1, 0), 7u);
  EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
  EXPECT_EQ(g_ls_mode, 0);

  // A read of another size at the recorded address: kind 1, not consumed.
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  EXPECT_EQ(ls_read_hook(kData, 2, 0), 0u);
  EXPECT_EQ(ls_read_hook(kData, 4, 0), 0x1234u) << "the record is still next";
  ls_write_hook(kData + 4, 2, 0x66);  // consumed, another value
  uint32_t index, kind, pc, addr, expected, actual;
  EXPECT_EQ(ls_shadow_replay_end(&index, &kind, &pc, &addr, &expected, &actual), 0);
  // The index counts consumed records: the repeated read and the write. The refused read did not
  // advance it.
  EXPECT_EQ(index, 2u);
  EXPECT_EQ(kind, 1u) << "the first mismatch is kept";
  // Only the size differed, so the address asked for and the recorded one, given as actual, are
  // both kData.
  EXPECT_EQ(addr, kData);
  EXPECT_EQ(actual, kData);

  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  ls_read_hook(kData, 4, 0);
  ls_write_hook(kData + 4, 2, 0x66);
  EXPECT_EQ(ls_shadow_replay_end(&index, &kind, nullptr, &addr, &expected, &actual), 0);
  EXPECT_EQ(kind, 3u);
  // Expected is the value of the replaying side, actual the recorded one. In a segment these are
  // the interpreter and the compiled run.
  EXPECT_EQ(expected, 0x66u);
  EXPECT_EQ(actual, 0x55u);
  EXPECT_EQ(index, 2u) << "a write of another value is consumed";

  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  for (int i = 0; i < 4; ++i) ls_read_hook(kData, 4, 0);
  EXPECT_EQ(ls_shadow_replay_end(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 0) << "exhausted";
}

// One session holds the trace at a time, so both begin calls are refused while a recording is
// open. Suppression is a nesting counter with a floor of zero.
TEST_F(InterpTest, ShadowOwnershipAndSuppression) {
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  EXPECT_EQ(ls_shadow_record_begin(), 0) << "owned";
  EXPECT_EQ(ls_shadow_replay_begin(), 0);
  ls_note_exception_entry();
  int exception = 0;
  ls_shadow_record_end(nullptr, &exception);
  EXPECT_EQ(exception, 1);
  ls_shadow_abort();
  EXPECT_EQ(g_ls_mode, 0);
  // An end without a begin must leave the counter at 0. Going below would make a later begin
  // ineffective.
  g_ls_suppress_record = 0;
  ls_suppress_end();
  EXPECT_EQ(g_ls_suppress_record, 0);
  ls_suppress_begin();
  ls_suppress_begin();
  ls_suppress_end();
  EXPECT_EQ(g_ls_suppress_record, 1);
}

TEST_F(InterpTest, RecordingThroughTheBus) {
  poke(kData, 0xCAFE);
  ASSERT_EQ(ls_shadow_record_begin(), 1);
  EXPECT_EQ(psx_read_word(kData), 0xCAFEu);
  // The upper half of a little-endian word: 0x0000CAFE becomes 0xBEEFCAFE in memory.
  psx_write_half(kData + 2, 0xBEEF);
  ls_suppress_begin();
  psx_read_word(kData);  // not recorded
  ls_suppress_end();
  uint32_t count = 0;
  ASSERT_EQ(ls_shadow_record_end(&count, nullptr), 1);
  EXPECT_EQ(count, 2u);
  ASSERT_EQ(ls_shadow_replay_begin(), 1);
  EXPECT_EQ(psx_read_word(kData), 0xCAFEu);
  // Compared with the recorded 0xBEEF and then dropped, which gives kind 3 below and leaves memory
  // as it was.
  psx_write_half(kData + 2, 0x1111);
  EXPECT_EQ(peek(kData), 0xBEEFCAFEu) << "a replay does not touch memory";
  uint32_t kind = 0;
  ls_shadow_replay_end(nullptr, &kind, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(kind, 3u);
}

// A function segment around a "compiled" call: lw v0, 0(a0); addiu v0, v0,
// 1; sw v0, 4(a0); jr ra; nop.
struct SegmentCase {
  const char* name;
  int extra_reads;   // the compiled run read more than the code does
  uint32_t add;      // what the compiled run adds
  uint32_t stored;   // what it stores (0: the sum)
  // The verdict the JSON report must carry; "none" means both runs agreed.
  const char* kind;
};

class FuncSegment : public InterpTest, public ::testing::WithParamInterface<SegmentCase> {};

// With 41 in memory the interpreter loads 41, computes 42 and stores it at kData + 4. The
// hand-made run must make its accesses in that same order, since the replay matches them one by
// one.
TEST_P(FuncSegment, Compares) {
  const SegmentCase& c = GetParam();
  place(kFunc, {lw(v0, 0, a0), addiu(v0, v0, 1), sw(v0, 4, a0), jr(ra), nop()});
  poke(kData, 41);
  s_frame_count = 5;
  ls_func_set_window(1, 10);
  cpu.gpr[a0] = kData;
  cpu.gpr[ra] = kRet;
  ls_func_enter(kFunc, &cpu);
  // Entering the function does not start the recording; reaching its leader does. The address is
  // given here without its segment bits, and elsewhere in full.
  ls_at_leader(kFunc & 0x1FFFFFFF, &cpu);
  ASSERT_EQ(g_ls_mode, 1);
  // The compiled run.
  uint32_t v = psx_read_word(kData) + c.add;
  for (int i = 0; i < c.extra_reads; ++i) psx_read_word(kData);
  psx_write_word(kData + 4, c.stored ? c.stored : v);
  // The exit compares final state too, so v0 and the pc must be what the interpreter reaches
  // through jr ra.
  cpu.gpr[v0] = v;
  cpu.pc = kRet;
  ls_func_exit(kFunc, &cpu, 1);
  EXPECT_EQ(g_ls_mode, 0);
  char buf[2048];
  ls_get_func_json(buf, sizeof buf);
  const std::string json = buf;
  EXPECT_NE(json.find("\"kind\":\"" + std::string(c.kind) + "\""), std::string::npos) << c.name << json;
  EXPECT_NE(json.find("\"segments_checked\":1"), std::string::npos) << json;
  EXPECT_NE(json.find("\"window\":[1,10]"), std::string::npos);
}

// A wrong sum (43 for 42) is also stored, so it shows up as a write value before registers are
// compared. The extra read puts a read record where the interpreter stores, hence "write-addr".
// Tests are named by index because the case names contain spaces, which GoogleTest does not
// accept.
INSTANTIATE_TEST_SUITE_P(
    Lockstep, FuncSegment,
    ::testing::Values(SegmentCase{"equal", 0, 1, 0, "none"}, SegmentCase{"wrong register", 0, 2, 0, "write-val"},
                      SegmentCase{"wrong stored value", 0, 1, 99, "write-val"},
                      SegmentCase{"a read the code does not make", 1, 1, 0, "write-addr"}),
    [](const ::testing::TestParamInfo<SegmentCase>& i) { return std::to_string(i.index); });

// The placed code touches no memory and v0 is correct (5 + 1), so the unused read record is the
// one difference left to report.
TEST_F(InterpTest, FunctionSegmentReportsRegisterAndLeftover) {
  place(kFunc, {addiu(v0, a0, 1), jr(ra), nop()});
  s_frame_count = 3;
  ls_func_set_window(1, 10);
  cpu.gpr[a0] = 5;
  cpu.gpr[ra] = kRet;
  ls_func_enter(kFunc, &cpu);
  ls_at_leader(kFunc, &cpu);
  psx_read_word(kData);  // a record the interpreter will not ask for
  cpu.gpr[v0] = 6;
  cpu.pc = kRet;
  ls_func_exit(kFunc, &cpu, 1);
  char buf[2048];
  ls_get_func_json(buf, sizeof buf);
  EXPECT_NE(std::string(buf).find("{\"found\":1,\"kind\":\"trace-leftover\",\"frame\":3,\"entry\":\"0x80100000\""),
            std::string::npos)
      << buf;
  EXPECT_NE(std::string(buf).find("\"trace\":[\"R4:80120000=00000000\"]}"), std::string::npos) << buf;
}

TEST_F(InterpTest, FunctionSegmentWrongRegister) {
  place(kFunc, {addiu(v0, a0, 1), jr(ra), nop()});
  s_frame_count = 3;
  ls_func_set_window(1, 10);
  cpu.gpr[a0] = 5;
  cpu.gpr[ra] = kRet;
  ls_func_enter(kFunc, &cpu);
  ls_at_leader(kFunc, &cpu);
  cpu.gpr[v0] = 7;
  cpu.pc = kRet;
  ls_func_exit(kFunc, &cpu, 1);
  char buf[2048];
  ls_get_func_json(buf, sizeof buf);
  // Register 2 is v0: the interpreter gets 5 + 1 = 6, the hand-made run claims 7. Three
  // instructions make two steps, because jr and its delay slot count as one.
  EXPECT_EQ(std::string(buf),
            "{\"found\":1,\"kind\":\"gpr\",\"frame\":3,\"entry\":\"0x80100000\",\"pc\":\"0x80180000\",\"addr\":"
            "\"0x00000000\",\"interp_expected\":\"0x00000006\",\"compiled_actual\":\"0x00000007\",\"reg\":2,"
            "\"segments_checked\":1,\"skipped_irq\":0,\"skipped_overflow\":0,\"skipped_unhandled\":0,"
            "\"skipped_conflict\":0,\"skipped_disabled\":0,\"window\":[1,10],\"trace_ops\":0,\"replay_ops\":0,"
            "\"steps\":2,\"div_idx\":0,\"trace\":[]}");
  // A found divergence stops further checks.
  ls_func_enter(kFunc, &cpu);
  ls_func_exit(kFunc, &cpu, 1);
  ls_get_func_json(buf, sizeof buf);
  EXPECT_NE(std::string(buf).find("\"segments_checked\":1,"), std::string::npos);
}

// The counters add up over all the attempts, so one report at the end covers them. The noted
// exception gives skipped_irq and the nested entry skipped_conflict, and no attempt counts as
// checked.
TEST_F(InterpTest, FunctionSegmentSkips) {
  place(kFunc, {jr(ra), nop()});
  ls_func_set_window(10, 20);
  s_frame_count = 5;
  ls_func_enter(kFunc, &cpu);  // outside the window
  s_frame_count = 12;
  ls_func_enter(0x80000100, &cpu);  // below 0x10000: no segment
  ls_func_exit(0x80000100, &cpu, 1);
  ls_func_enter(kFunc, &cpu);
  ls_func_exit(kFunc, &cpu, 1);  // no leader: nothing recorded
  ls_func_enter(kFunc, &cpu);
  ls_at_leader(kFunc, &cpu);
  ls_note_exception_entry();
  cpu.pc = kRet;
  ls_func_exit(kFunc, &cpu, 1);
  ls_func_enter(kFunc, &cpu);
  ls_func_enter(kFunc + 8, &cpu);  // nested: a conflict
  ls_func_exit(kFunc, &cpu, 1);
  char buf[2048];
  ls_get_func_json(buf, sizeof buf);
  EXPECT_NE(std::string(buf).find("\"segments_checked\":0,\"skipped_irq\":1,\"skipped_overflow\":0,"
                                  "\"skipped_unhandled\":2,\"skipped_conflict\":1,\"skipped_disabled\":1,"),
            std::string::npos)
      << buf;
}

// The replay follows the jump and stops at its target, so the reported pc is the ROM address while
// the entry still names the function.
TEST_F(InterpTest, FunctionReplayLeavingRamStopsAsUnsupported) {
  place(kFunc, {jr(t0), nop()});
  s_frame_count = 3;
  ls_func_set_window(1, 10);
  cpu.gpr[t0] = 0xBFC00000;  // into the BIOS ROM
  cpu.gpr[ra] = kRet;
  ls_func_enter(kFunc, &cpu);
  ls_at_leader(kFunc, &cpu);
  cpu.pc = kRet;
  ls_func_exit(kFunc, &cpu, 1);
  char buf[2048];
  ls_get_func_json(buf, sizeof buf);
  EXPECT_NE(std::string(buf).find("\"kind\":\"unsupported\",\"frame\":3,\"entry\":\"0x80100000\",\"pc\":\"0xBFC00000\""),
            std::string::npos)
      << buf;
}

TEST_F(InterpTest, BlockLockstep) {
  // Block A: lw v0, 0(a0); sw v0, 4(a0); then falls into block B.
  place(kFunc, {lw(v0, 0, a0), sw(v0, 4, a0), addiu(v1, v1, 1)});
  poke(kData, 9);
  s_frame_count = 2;
  ls_set_window(1, 4);
  cpu.gpr[a0] = kData;
  ls_at_leader(kFunc, &cpu);
  ASSERT_EQ(g_ls_mode, 1);
  psx_read_word(kData);
  psx_write_word(kData + 4, 10);  // the compiled block stored another value
  // Arriving at the next leader closes block A and runs its check; blocks have no exit call of
  // their own.
  ls_at_leader(kFunc + 8, &cpu);
  char buf[1024];
  ls_get_diverge_json(buf, sizeof buf);
  // The replayed load yields the recorded 9, so the interpreter stores 9 where the trace holds
  // 0xA. Both records were consumed by then, which makes div_idx 2.
  EXPECT_EQ(std::string(buf),
            "{\"found\":1,\"kind\":\"write-val\",\"frame\":2,\"block\":\"0x80100000\",\"pc\":\"0x80100004\",\"addr\":"
            "\"0x80120004\",\"interp_expected\":\"0x00000009\",\"compiled_actual\":\"0x0000000A\",\"reg\":0,"
            "\"blocks_checked\":1,\"window\":[1,4],\"div_idx\":2,\"trace\":[\"R4:80120000=00000009\","
            "\"W4:80120004=0000000A\"]}");
  EXPECT_EQ(g_ls_mode, 0);
  for (int size : {10, 100, 300}) {
    char small[512];
    std::memset(small, 'x', sizeof small);
    int n = ls_get_diverge_json(small, size);
    EXPECT_LT(n, size);
    // The first byte past the allowed size must keep its filler. The array is larger than the
    // largest size tried, so this index stays inside it.
    EXPECT_EQ(small[size], 'x');
  }
}

TEST_F(InterpTest, IdleReportsReadNone) {
  char buf[1024];
  ls_get_func_json(buf, sizeof buf);
  // Thirty characters end inside the "frame" key, which leaves the frame value itself unchecked.
  EXPECT_EQ(std::string(buf).substr(0, 30), "{\"found\":0,\"kind\":\"none\",\"fram");
  ls_get_diverge_json(buf, sizeof buf);
  EXPECT_NE(std::string(buf).find("\"blocks_checked\":0,\"window\":[0,0],\"div_idx\":0,\"trace\":[]}"),
            std::string::npos);
}

}  // namespace
