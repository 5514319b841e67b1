/*
 * Drives the debug recorders and overrides directly, without a server: the hooks that the emulator
 * would call are called by hand and the recorded state is read back. That state is global and
 * outlives a test, so tests that move s_frame_count put it back to 0, and expected totals count
 * from an untouched start. Bounded stores are filled to their limit to show what happens to the
 * next entry.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/frontend_hooks.h"
#include "runtime/debug/debug_input.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/pc_probe.h"

namespace {

// A read is recorded when the watch is set, the armed frame equals s_frame_count, and the address
// is at least lo and below hi. Addresses 0xFF and 0x200 therefore just miss the range.
TEST(ReadWatch, RecordsOnlyTheArmedFrameInRange) {
  debug_read_watch_set(0x100, 0x200);
  EXPECT_EQ(g_ram_read_watch_active, 1);
  EXPECT_EQ(debug_rec_frame(), -1);
  debug_server_trace_ram_read_watch(0x150, 7);  // no frame armed
  EXPECT_EQ(debug_rec_count(), 0u);

  s_frame_count = 5;
  debug_rec_arm_frame(5);
  debug_server_trace_ram_read_watch(0xFF, 1);   // below
  debug_server_trace_ram_read_watch(0x200, 1);  // hi is exclusive
  debug_server_trace_ram_read_watch(0x100, 0xAB);
  s_frame_count = 6;
  debug_server_trace_ram_read_watch(0x104, 1);  // another frame
  ASSERT_EQ(debug_rec_count(), 1u);
  const DebugRecEntry* e = debug_rec_entry(0);
  EXPECT_EQ(e->kind, 4);
  EXPECT_EQ(e->addr, 0x100u);
  EXPECT_EQ(e->value, 0xABu);
  EXPECT_STREQ(debug_rec_kind_name(e->kind), "ramr");
  EXPECT_STREQ(debug_rec_kind_name(9), "?");
  EXPECT_EQ(debug_rec_entry(1), nullptr);

  // The 400,001st read only raises the overflow count.
  debug_rec_arm_frame(6);
  // Frame 6 is still current, so these reads count. Arming has cleared the entry left from frame
  // 5, or the overflow would be 2.
  for (uint32_t i = 0; i < DEBUG_REC_CAPACITY + 1; ++i) debug_server_trace_ram_read_watch(0x100, i);
  EXPECT_EQ(debug_rec_count(), DEBUG_REC_CAPACITY);
  EXPECT_EQ(debug_rec_overflow(), 1u);
  // A negative frame disarms: it is stored as -1, and the entries and the overflow count are
  // cleared.
  debug_rec_arm_frame(-7);
  EXPECT_EQ(debug_rec_frame(), -1);
  EXPECT_EQ(debug_rec_count(), 0u);
  EXPECT_EQ(debug_rec_overflow(), 0u);

  // An empty range leaves the watch as it was.
  g_ram_read_watch_active = 0;
  debug_read_watch_set(0x300, 0x300);
  EXPECT_EQ(g_ram_read_watch_active, 0);
  s_frame_count = 0;
}

TEST(UnknownDispatch, RingAndBoundedUniqueTable) {
  for (int i = 0; i < 5; ++i) psx_unknown_dispatch_record(0x80123450, 0x123450, 0x80010000, 1, 2);
  // These totals are absolute, so nothing may have been recorded earlier in the process.
  EXPECT_EQ(crash_trace_unknown_seq_get(), 5u);
  EXPECT_EQ(debug_unknown_unique_count(), 1u);
  EXPECT_EQ(debug_unknown_unique_hits(0x123450), 5u);
  UnknownDispatchEntry e = crash_trace_unknown_get(4);
  EXPECT_EQ(e.seq, 4u);
  EXPECT_EQ(e.addr, 0x80123450u);
  EXPECT_EQ(e.phys, 0x123450u);
  EXPECT_EQ(e.ra, 0x80010000u);
  EXPECT_EQ(e.a1, 2u);

  // Fill the table with other addresses: a new one is recorded, not counted.
  for (uint32_t p = 1; debug_unknown_unique_count() < DEBUG_UNKNOWN_UNIQUE; ++p) {
    psx_unknown_dispatch_record(0, 0x200000 + p * 4, 0, 0, 0);
  }
  // Sequence numbers start at 0, so the count so far is also the number the next record gets. That
  // is why 0x7FFFF0 is later found at seq although another record follows it.
  const uint64_t seq = crash_trace_unknown_seq_get();
  psx_unknown_dispatch_record(0, 0x7FFFF0, 0, 0, 0);
  EXPECT_EQ(crash_trace_unknown_seq_get(), seq + 1);
  EXPECT_EQ(debug_unknown_unique_count(), DEBUG_UNKNOWN_UNIQUE);
  EXPECT_EQ(debug_unknown_unique_hits(0x7FFFF0), 0u);
  psx_unknown_dispatch_record(0, 0x123450, 0, 0, 0);
  EXPECT_EQ(debug_unknown_unique_hits(0x123450), 6u);
  EXPECT_EQ(crash_trace_unknown_get(static_cast<uint32_t>(seq)).phys, 0x7FFFF0u);
}

TEST(BiosCalls, RingAndBoundedUniqueTable) {
  s_frame_count = 3;
  psx_bioscall_record(0xA0, 0x3F, 0x80001000, 1, 2, 3, 4, 0x80020000);
  psx_bioscall_record(0xA0, 0x3F, 0x80001000, 1, 2, 3, 4, 0x80020000);
  // Calls are told apart by table and number together, so 0x3F in table 0xB0 is a second unique
  // entry beside 0x3F in 0xA0.
  psx_bioscall_record(0xB0, 0x3F, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(debug_bioscall_seq(), 3u);
  EXPECT_EQ(debug_bioscall_unique_count(), 2u);
  EXPECT_EQ(debug_bioscall_unique_hits(0xA0, 0x3F), 2u);
  BiosCallEntry e = debug_bioscall_get(1);
  EXPECT_EQ(e.table, 0xA0u);
  EXPECT_EQ(e.a3, 4u);
  EXPECT_EQ(e.ra, 0x80020000u);
  EXPECT_EQ(e.frame, 3u);
  for (uint32_t i = 0; debug_bioscall_unique_count() < DEBUG_BIOSCALL_UNIQUE; ++i) {
    psx_bioscall_record(0xC0, 0x1000 + i, 0, 0, 0, 0, 0, 0);
  }
  psx_bioscall_record(0xD0, 1, 0, 0, 0, 0, 0, 0);
  EXPECT_EQ(debug_bioscall_unique_count(), DEBUG_BIOSCALL_UNIQUE);
  EXPECT_EQ(debug_bioscall_unique_hits(0xD0, 1), 0u);
  s_frame_count = 0;
}

// The watch is fed by the same hook as the dirty break. With end 0, a visit to the start address
// is a hit, counted once for the same address and cycle. With an end address, a hit is a start
// followed by the end, and its cycle field holds the span. Reaching the hit limit disarms the
// watch, so rounds four and five of the loop add nothing.
TEST(CycleWatch, SinglePointAndRegionModes) {
  debug_cyc_watch_arm(0x80010000, 0, 3);
  const CycWatchState* w = debug_cyc_watch_state();
  for (int i = 0; i < 5; ++i) {
    psx_advance_cycles(10);
    debug_server_dirty_break_maybe_pause(0x80010000, nullptr);
    debug_server_dirty_break_maybe_pause(0x80010000, nullptr);  // same pair: seen once
  }
  EXPECT_EQ(w->hits, 3u);
  EXPECT_EQ(w->armed, 0);
  EXPECT_EQ(w->ring[0].addr, 0x10000u);
  EXPECT_EQ(w->ring[1].cycle - w->ring[0].cycle, 10u);

  debug_cyc_watch_arm(0x10000, 0x10100, 2);
  debug_server_dirty_break_maybe_pause(0x10100, nullptr);  // end before a start: nothing
  debug_server_dirty_break_maybe_pause(0x10000, nullptr);
  psx_advance_cycles(25);
  // This matches the end 0x10100, because the segment bits are ignored.
  debug_server_dirty_break_maybe_pause(0x80010100, nullptr);
  EXPECT_EQ(w->hits, 1u);
  EXPECT_EQ(w->ring[0].cycle, 25u);  // the region's span
  EXPECT_EQ(w->armed, 1);
  debug_cyc_watch_clear();
  EXPECT_EQ(w->armed, 0);
}

// The upper bound is exclusive, so 0x80100010 passes and 0x80100004 fires. The hit copies ra, a0,
// a3 and sp from registers 31, 4, 7 and 29, and then disarms the break.
TEST(DirtyBreak, FiresOnceInRangeWithTheCapturedState) {
  CPUState cpu{};
  cpu.gpr[31] = 0x80011111;
  cpu.gpr[4] = 4;
  cpu.gpr[7] = 7;
  cpu.gpr[29] = 0x801FFF00;
  s_frame_count = 9;
  debug_dirty_break_set(0x80100000, 0x80100010);
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80100010, &cpu), 0);
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80100004, &cpu), 1);
  const DirtyBreakState* b = debug_dirty_break_state();
  EXPECT_EQ(b->active, 0);
  EXPECT_EQ(b->hits, 1u);
  EXPECT_EQ(b->target, 0x80100004u);
  EXPECT_EQ(b->ra, 0x80011111u);
  EXPECT_EQ(b->a0, 4u);
  EXPECT_EQ(b->a3, 7u);
  EXPECT_EQ(b->sp, 0x801FFF00u);
  EXPECT_EQ(b->frame, 9u);
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80100004, &cpu), 0) << "disarmed by its hit";
  debug_dirty_break_set(0, 0x100);
  // The pointer b refers to the live state, so this second hit shows through it. Without a CPU the
  // saved ra is zero.
  EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x40, nullptr), 1);
  EXPECT_EQ(b->ra, 0u);
  s_frame_count = 0;
}

TEST(PcProbes, ListRules) {
  pc_probe_reset(48);
  // Entries lose their segment bits: 0x44580 then repeats the first one, 0x80000000 becomes 0 and
  // is dropped, and the word is skipped, which leaves three. An index past the end reads as 0.
  pc_probe_parse_list("0x80044580, 0x44580\t0x80000000\n0x1F0 garbage 1");
  ASSERT_EQ(pc_probe_count(), 3);
  EXPECT_EQ(pc_probe_pc(0), 0x44580u);
  EXPECT_EQ(pc_probe_pc(1), 0x1F0u);
  EXPECT_EQ(pc_probe_pc(2), 1u);
  EXPECT_EQ(pc_probe_pc(3), 0u);
  EXPECT_EQ(pc_probe_sample_max(), 48);
  pc_probe_arm_qx_intro_defaults();  // 0x44580 is already listed
  // Three entries and eight new ones make 11; the next preset fills the list to its limit of 16.
  EXPECT_EQ(pc_probe_count(), 11);
  pc_probe_arm_qx_intro_wood_defaults();
  EXPECT_EQ(pc_probe_count(), 16);
  pc_probe_parse_list("0x1234");
  EXPECT_EQ(pc_probe_count(), 16) << "a 17th pc is ignored";
  pc_probe_reset(32);
  EXPECT_EQ(pc_probe_count(), 0);
  pc_probe_arm_qx_intro_depth_defaults();
  EXPECT_EQ(pc_probe_count(), 9);
  EXPECT_EQ(pc_probe_pc(0), 0x6A608u);
}

// Each call to debug_server_get_input_override uses up one frame, so the number of calls matters
// here. A frame count of 0 keeps the single override until it is cleared with -1, and it shows
// through again once a route ends or is stopped.
TEST(InputOverride, SingleOverrideAndRoute) {
  debug_input_set_override(0x1234, 3);
  EXPECT_EQ(debug_server_get_input_override(), 0x1234);
  EXPECT_EQ(debug_server_get_input_override(), 0x1234);
  EXPECT_EQ(debug_server_get_input_override(), 0x1234);
  EXPECT_EQ(debug_server_get_input_override(), -1);

  debug_input_set_override(0x20, 0);  // until cleared
  for (int i = 0; i < 5; ++i) EXPECT_EQ(debug_server_get_input_override(), 0x20);

  // A route overrides the single override while it runs.
  debug_input_route_clear();
  ASSERT_TRUE(debug_input_route_append(2, 0x1));
  ASSERT_TRUE(debug_input_route_append(1, 0x2));
  debug_input_route_start();
  // Two frames of 0x1 and one of 0x2 use up the route, so the fourth call already falls back to
  // 0x20.
  const int expect[] = {0x1, 0x1, 0x2, 0x20, 0x20};
  for (int m : expect) EXPECT_EQ(debug_server_get_input_override(), m);
  EXPECT_EQ(debug_input_route_status().active, 0);

  // A step entered with 0 frames repeats without advancing.
  debug_input_route_clear();
  debug_input_route_append(0, 0x8);
  debug_input_route_append(1, 0x9);
  debug_input_route_start();
  for (int i = 0; i < 4; ++i) EXPECT_EQ(debug_server_get_input_override(), 0x8);
  debug_input_route_stop();
  EXPECT_EQ(debug_server_get_input_override(), 0x20);
  debug_input_route_clear();
  for (int i = 0; i < DEBUG_INPUT_ROUTE_MAX; ++i) ASSERT_TRUE(debug_input_route_append(1, 0));
  EXPECT_FALSE(debug_input_route_append(1, 0));
  debug_input_route_clear();
  debug_input_set_override(-1, 0);
  EXPECT_EQ(debug_server_get_input_override(), -1);

  uint32_t axes = 0;
  EXPECT_EQ(debug_server_get_axis_override(&axes), 0);
  debug_input_set_axis(1, 0x10203040);
  EXPECT_EQ(debug_server_get_axis_override(&axes), 1);
  EXPECT_EQ(axes, 0x10203040u);
  EXPECT_EQ(debug_server_turbo_enabled(), 0);
  debug_input_set_turbo(7);
  EXPECT_EQ(debug_server_turbo_enabled(), 1);
}

TEST(FmvQuiet, PermittedWhenTheSwitchIsUnset) {
  unsetenv("PSX_DEBUG_FMV_QUIET");
  EXPECT_EQ(debug_server_set_fmv_quiet(1), 1);
  EXPECT_EQ(debug_server_fmv_quiet(), 1);
  EXPECT_EQ(debug_server_check_watchpoints(), 1);
  EXPECT_EQ(debug_server_set_fmv_quiet(0), 0);
}

TEST(CallEntryProfile, AbsentProfileAndSmallBuffers) {
  char buf[512];
  int n = ce_profile_json(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, n),
            "{\"cur_frame\":4294967295,\"cur_entries\":0,\"cur_max_kb\":0,\"trip\":{\"frame\":0,\"kb\":0,"
            "\"base\":\"0x0\",\"dealloc\":\"0x0\",\"sp\":\"0x0\"},\"frames\":[]}");
  char small[16];
  n = ce_profile_json(small, sizeof small);
  // The return value is the length written, not the length wanted as with snprintf, so it can be
  // used as the size of the text.
  EXPECT_EQ(n, 15);
  EXPECT_EQ(small[15], '\0');
}

}  // namespace
