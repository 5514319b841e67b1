/*
 * Covers what the runtime notes down for a later freeze dump: a per-frame history with memory
 * snapshots, the JSON pieces written from it and from the trace logs, and a sampler that sorts
 * execution phases into one-second buckets. The frame tests register a CPU, allocate the history
 * and record frames, then look them up by frame number. The recorders keep their state in globals,
 * so tests put back what they change or compare against a value taken beforehand.
 */
#include <gtest/gtest.h>

#include <string>

#include "frontend/frontend_hooks.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_input.h"
#include "runtime/debug/diag_text.h"
#include "runtime/debug/frame_recorder.h"
#include "runtime/debug/freeze_pieces.h"
#include "runtime/debug/phase_sampler.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/memory/memory.h"
#include "debug_test_util.h"
#include "support/test_support.h"

namespace {

class FrameRecorder : public ::testing::Test {
 protected:
  void SetUp() override {
    dbgtest::init_memory();
    s_frame_count = 0;
    cpu_ = CPUState{};
    debug_server_set_cpu(&cpu_);
  }
  void TearDown() override {
    // The debug server holds a pointer to cpu_, which dies with the fixture, so it must be dropped
    // here.
    debug_server_set_cpu(nullptr);
    s_frame_count = 0;
  }
  CPUState cpu_{};
};

// Runs one piece writer against a temporary file and returns the text. n is passed on as the
// writer's entry limit. The file is closed before it is read, because output may still sit in buf
// until then.
std::string piece(void (*write)(DiagFile*, int), int n) {
  psx_test::TempDir dir;
  char buf[4096];
  DiagFile f;
  const std::string path = dir.file("piece.json");
  EXPECT_TRUE(diag_file_open(&f, path.c_str(), buf, sizeof buf));
  write(&f, n);
  EXPECT_TRUE(diag_file_close(&f));
  return psx_test::read_file(path);
}

TEST_F(FrameRecorder, HistorySlotsSnapshotsAndTheFreezePiece) {
  // These checks must come before frame_recorder_alloc_history: without a history the piece is an
  // empty array and recording does not even advance the frame counter.
  EXPECT_EQ(piece(debug_server_freeze_dump_frame_history_json, 5), "[]") << "no history before start-up";
  debug_server_record_frame();
  EXPECT_EQ(s_frame_count, 0u) << "without a history nothing is recorded";
  frame_recorder_alloc_history();
  psx_write_byte(0x80000100, 0x5A);
  frame_recorder_set_snapshot(1, 0x80000100, 1);
  // Slot 2 has the same address as slot 1 but is switched off, so the zero read from it later
  // comes from the flag and not from the memory.
  frame_recorder_set_snapshot(2, 0x80000100, 0);
  cpu_.gpr[31] = 0x80011111;
  cpu_.cop0[PSX_COP0_SR] = 0x401;
  debug_server_record_frame();
  ASSERT_EQ(s_frame_count, 1u);
  EXPECT_EQ(frame_history_count(), 1u);
  // A frame is stored under the counter's value before the increment: the counter now reads 1 and
  // the record is frame 0.
  const FrameRecord* r = frame_history_find(0);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(r->gpr[31], 0x80011111u);
  EXPECT_EQ(r->verify_pass, -1);
  EXPECT_EQ(r->snapshot_addr[1], 0x80000100u);
  EXPECT_EQ(r->snapshot[1][0], 0x5A);
  EXPECT_EQ(r->snapshot[2][0], 0) << "an inactive slot reads zeros";
  EXPECT_STREQ(r->last_func, "(no tracking)");
  char expect[1024];
  // Pad, serial and display values are copied from the record because this test does not set them;
  // the other fields are fixed text.
  std::snprintf(expect, sizeof expect,
                "[{\"frame\":0,\"verify\":-1,\"sr\":\"0x00000401\",\"cause\":\"0x00000000\",\"epc\":\"0x00000000\","
                "\"i_stat\":\"0x00000000\",\"i_mask\":\"0x00000000\",\"pad\":\"0x%04X\",\"sio_stat\":\"0x%04X\","
                "\"sio_ctrl\":\"0x%04X\",\"dispatch_count\":0,\"total_dispatches\":0,\"disp\":{\"x\":%u,\"y\":%u,"
                "\"w\":%u,\"h\":%u,\"off\":%u},\"last_func\":\"(no tracking)\"}]",
                r->pad, r->sio_stat, r->sio_ctrl, r->disp_x, r->disp_y, r->disp_w, r->disp_h, r->disp_off);
  EXPECT_EQ(piece(debug_server_freeze_dump_frame_history_json, 5), expect);
  const DispRingSlot* d = disp_ring_slot(0);
  EXPECT_EQ(d->frame, 0u);

  // Frames 0 and 36,000 share a slot.
  s_frame_count = FRAME_HISTORY_SIZE;
  debug_server_record_frame();
  // Lookup compares the frame number stored in the slot, so an overwritten frame gives null
  // instead of the newer record.
  EXPECT_EQ(frame_history_find(0), nullptr);
  ASSERT_NE(frame_history_find(FRAME_HISTORY_SIZE), nullptr);
  EXPECT_EQ(frame_history_find(FRAME_HISTORY_SIZE)->frame, FRAME_HISTORY_SIZE);
  EXPECT_EQ(fp_ring_total(), 2u);
  // This ring stores the counter after the increment, hence one more than the history's number for
  // the same frame.
  EXPECT_EQ(fp_ring_entry(1)->frame, FRAME_HISTORY_SIZE + 1);
}

TEST_F(FrameRecorder, FmvQuietOnlyMovesTheCounter) {
  frame_recorder_alloc_history();
  const uint64_t ring = fp_ring_total();  // the ring lives as long as the process
  ASSERT_EQ(debug_server_set_fmv_quiet(1), 1);
  debug_server_record_frame();
  debug_server_set_fmv_quiet(0);
  EXPECT_EQ(s_frame_count, 1u);
  // The count follows the frame counter, not the filled slots: it says 1 although frame 0 cannot
  // be found.
  EXPECT_EQ(frame_history_count(), 1u);
  EXPECT_EQ(frame_history_find(0), nullptr);
  EXPECT_EQ(fp_ring_total(), ring);
}

TEST(FreezePieces, EmptyRingsAndTheDirtyBlock) {
  for (auto write : {debug_server_freeze_dump_wtrace_all_json, debug_server_freeze_dump_wtrace_json,
                     debug_server_freeze_dump_sio_pc_json, debug_server_freeze_dump_thread_trace_json,
                     debug_server_freeze_dump_restore_trace_json, debug_server_freeze_dump_fn_entry_json,
                     debug_server_freeze_dump_dirty_block_json}) {
    EXPECT_EQ(piece(write, 10), "[]");
    // Each of these writers must also accept a null file and simply return.
    write(nullptr, 10);
  }
  // The entry counts as the newest when its number plus one equals the log's counter: 6 + 1 = 7.
  // The value 7 inside the braces has no field in the JSON.
  g_dirty_ram_block_log = DirtyRamBlockLog{6, 0x80010000, 0x80020000, 1, 2, 3, 4, 5, 6, 7, 0x801FFF00, 9};
  g_dirty_ram_block_log_seq = 7;
  EXPECT_EQ(piece(debug_server_freeze_dump_dirty_block_json, 1),
            "[{\"seq\":6,\"target\":\"0x80010000\",\"ra\":\"0x80020000\",\"a0\":\"0x00000001\",\"a1\":\"0x00000002\","
            "\"a2\":\"0x00000003\",\"a3\":\"0x00000004\",\"t0\":\"0x00000005\",\"t1\":\"0x00000006\","
            "\"sp\":\"0x801FFF00\",\"frame\":9}]");
  EXPECT_EQ(piece(debug_server_freeze_dump_dirty_block_json, 0), "[]");
  g_dirty_ram_block_log_seq = 9;  // the entry is not the newest
  EXPECT_EQ(piece(debug_server_freeze_dump_dirty_block_json, 1), "[]");
  g_dirty_ram_block_log = DirtyRamBlockLog{};
  g_dirty_ram_block_log_seq = 0;
}

TEST(PhaseSampler, BucketsAndHotTables) {
  const PhaseSamplerState* s = phase_sampler_state();
  // Phase 1 is counted as interpreted and phase 3 as static. The step argument is in milliseconds:
  // 5000, 5999 and 5500 all divide down to second 5 and share one bucket.
  g_exec_phase = 1;
  phase_sampler_step(5000);
  phase_sampler_step(5999);
  g_exec_phase = 3;
  g_psx_last_fn_entry = 0x80012340;
  phase_sampler_step(5500);
  EXPECT_EQ(s->buckets[5].sec, 5u);
  EXPECT_EQ(s->buckets[5].total, 3u);
  EXPECT_EQ(s->buckets[5].interp, 2u);
  EXPECT_EQ(s->buckets[5].stat, 1u);
  EXPECT_EQ(s->samples_all, 3u);
  EXPECT_EQ(s->interp_all, 2u);
  EXPECT_EQ(s->static_total, 1u);
  // 64 seconds later the bucket is reused from 0.
  g_exec_phase = 0;
  // 69000 ms is second 69, and 69 - 64 = 5 selects the old bucket. Its stored second differs, so
  // its counts restart; phase 0 adds to the total alone.
  phase_sampler_step(69000);
  EXPECT_EQ(s->buckets[5].sec, 69u);
  EXPECT_EQ(s->buckets[5].total, 1u);
  EXPECT_EQ(s->buckets[5].interp, 0u);
  g_psx_last_fn_entry = 0;
}

TEST(PhaseSampler, HotTableProbesSixteenSlots) {
  // Static storage starts these tables zeroed, so the probing below begins with empty slots.
  static uint32_t addrs[PHOT_SLOTS];
  static uint64_t counts[PHOT_SLOTS];
  uint64_t drops = 0;
  // Address 0 is passed over without being counted as a drop.
  phot_add_to(addrs, counts, &drops, 0);
  EXPECT_EQ(drops, 0u);
  // Addresses 4 x 4096 apart share their first slot: h = (a / 4) x 2481.
  for (uint32_t k = 0; k < 16; ++k) phot_add_to(addrs, counts, &drops, 0x1000u + k * 16384u);
  // The sixteen addresses above fill the whole probe range; repeating the first one finds its own
  // slot and raises that count to 2.
  phot_add_to(addrs, counts, &drops, 0x1000u);
  EXPECT_EQ(counts[(0x1000u / 4 * 2481u) % PHOT_SLOTS], 2u);
  // A seventeenth address with the same first slot finds sixteen others in its way and is dropped.
  phot_add_to(addrs, counts, &drops, 0x1000u + 16u * 16384u);
  EXPECT_EQ(drops, 1u);
}

}  // namespace
