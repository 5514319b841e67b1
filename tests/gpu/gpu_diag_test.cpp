// GPU diagnostics: the GP0 ring, the VRAM transfer histories, the quad
// capture, register views and the hint latches. The ring and the histories
// live for the whole process, so the tests that need them fresh run in a
// child process of this binary.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "frontend/frontend_hooks.h"
#include "gpu_test_util.h"
#include "runtime/core/dispatch.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/memory/memory.h"
#include "support/test_support.h"

using namespace gpu_test;

namespace {

// readlink does not terminate the buffer, so the string is built from the returned length. A
// failed call gives an empty path.
std::string self_exe() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

// Tests that need the process-wide rings fresh run their body in a child
// process of this binary: in the parent this runs the child and returns false.
bool in_fresh_process() {
  // The variable is set for the child alone. It stops the child from starting another child of
  // itself and lets it go on to the test body.
  if (std::getenv("PSX_GPU_TEST_FRESH_CHILD")) return true;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // The filter names just the calling test, so this must be called from inside a test body:
  // outside one, GoogleTest has no current test to name.
  const std::string filter = std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
  const auto r = psx_test::run_process(self_exe(), {filter}, {{"PSX_GPU_TEST_FRESH_CHILD", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
  // The exit code alone is not enough, because a run whose filter matches no test can also end
  // with 0. The summary line proves that the body ran and passed in the child.
  EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
  return false;
}

// The mask drops the segment bits and the low two address bits, so 0x801FE000 lands at offset
// 0x1FE000 and every address stays within the 2 MB of RAM. The word is stored in host byte order.
void put_ram_word(uint32_t addr, uint32_t v) { std::memcpy(memory_get_ram_ptr() + (addr & 0x1FFFFC), &v, 4); }

class Diag : public GpuTest {
 protected:
  // Tests bind a CPUState that lives on their own stack. The binding is process-wide, so it has to
  // be dropped before a later test records anything through it.
  void TearDown() override {
    debug_server_set_cpu(nullptr);
    GpuTest::TearDown();
  }
};

TEST(DiagRing, AllocationAndWrapInAFreshProcess) {
  if (!in_fresh_process()) return;
  gpu_init();
  uint32_t oldest = 7, newest = 7;
  // The starting values of 7 show that an empty ring writes zeros to both results instead of
  // leaving them alone.
  gpu_gp0_ring_frame_span(&oldest, &newest);
  EXPECT_EQ(oldest, 0u);
  EXPECT_EQ(newest, 0u);
  GpuGp0RingRecord rec[4];
  EXPECT_EQ(gpu_gp0_ring_dump_frame(0, rec, 4), 0) << "no ring yet";

  // A packet of 16 words keeps 12 and reports 16.
  uint32_t words[16];
  for (uint32_t i = 0; i < 16; ++i) words[i] = 0xE1000000u + i;
  s_frame_count = 0;
  gp0_ring_record(words, 16);
  ASSERT_EQ(gpu_gp0_ring_dump_frame(0, rec, 4), 1);
  EXPECT_EQ(rec[0].n, 16);
  EXPECT_EQ(rec[0].w[11], 0xE100000Bu);
  EXPECT_EQ(rec[0].op, 0xE1);
  // The stored count is clamped to 1..255: 300 becomes 255 and -5 becomes 1. The number of words
  // copied follows the original count, so the negative one leaves its words zero.
  gp0_ring_record(words, 300);
  gp0_ring_record(words, -5);
  ASSERT_EQ(gpu_gp0_ring_dump_frame(0, rec, 4), 3);
  EXPECT_EQ(rec[1].n, 255);
  EXPECT_EQ(rec[2].n, 1);
  EXPECT_EQ(rec[2].w[0], 0u) << "a negative count copies no words";

  // After capacity + 1 records the oldest is the second one written.
  const int cap = gpu_gp0_ring_capacity();
  EXPECT_EQ(cap, 1048576);
  EXPECT_EQ(gpu_gp0_ring_max_words(), 12);
  // Three records, numbered 0 to 2, exist already. The loop adds capacity - 2 more, which makes
  // capacity + 1 in all and overwrites exactly record 0. Each new record gets its own frame
  // number, so frame 0 keeps only records 1 and 2.
  for (int i = 3; i <= cap; ++i) {
    s_frame_count = (uint64_t)i;
    gp0_ring_record(words, 1);
  }
  EXPECT_EQ(gpu_gp0_ring_total(), (uint64_t)cap + 1);
  gpu_gp0_ring_frame_span(&oldest, &newest);
  EXPECT_EQ(oldest, 0u) << "record 1 of frame 0";
  EXPECT_EQ(newest, (uint32_t)cap);
  ASSERT_EQ(gpu_gp0_ring_dump_frame(0, rec, 4), 2);
  // Sequence numbers count from the first record ever written, not from the start of the ring, so
  // the oldest survivor is 1: the packet of 300 words, stored as 255.
  EXPECT_EQ(rec[0].seq, 1u);
  EXPECT_EQ(rec[0].n, 255);
  // Room for no records gives 0, and the span call below accepts null for both results.
  EXPECT_EQ(gpu_gp0_ring_dump_frame(5, rec, 0), 0);
  gpu_gp0_ring_frame_span(nullptr, nullptr);
}

TEST_F(Diag, RecordCarriesTheGuestContext) {
  CPUState cpu{};
  cpu.gpr[31] = 0x80045678u;
  debug_server_set_cpu(&cpu);
  g_debug_last_store_pc = 0x80011110u;
  g_debug_current_func_addr = 0x80022220u;
  // Records keep the low 32 bits of the frame counter, here 0x77; the high part 0x12345 is lost.
  // Dumps are asked for by that short number.
  s_frame_count = 0x1234500000077ull;
  gpu_set_gp0_source(0x000ABCD0u);
  send({0xE2000001u});
  GpuGp0RingRecord rec[64];
  const int n = gpu_gp0_ring_dump_frame(0x77u, rec, 64);
  // The ring outlives the tests, so records of earlier tests may share the frame number. Only the
  // last record is looked at, and the next count is compared with n, not with a fixed number.
  ASSERT_GE(n, 1);
  const GpuGp0RingRecord& r = rec[n - 1];
  EXPECT_EQ(r.frame, 0x77u);
  EXPECT_EQ(r.seq, (uint32_t)(gpu_gp0_ring_total() - 1));
  EXPECT_EQ(r.src, 0x000ABCD0u);
  EXPECT_EQ(r.pc, 0x80011110u);
  EXPECT_EQ(r.func, 0x80022220u);
  EXPECT_EQ(r.ra, 0x80045678u);
  EXPECT_EQ(r.op, 0xE2);
  EXPECT_EQ(r.n, 1);
  EXPECT_EQ(r.ot, 0xFFFF);
  EXPECT_EQ(r.w[0], 0xE2000001u);
  EXPECT_EQ(r.w[1], 0u);
  EXPECT_EQ(r.csp, 0u);

  // Polyline starts are recorded alone.
  send({0x48000000u});
  const int m = gpu_gp0_ring_dump_frame(0x77u, rec, 64);
  ASSERT_EQ(m, n + 1);
  EXPECT_EQ(rec[m - 1].op, 0x48);
  EXPECT_EQ(rec[m - 1].n, 1);
  // These globals do not belong to the fixture, so the test puts them back itself.
  s_frame_count = 0;
  g_debug_last_store_pc = 0;
  g_debug_current_func_addr = 0;
}

TEST_F(Diag, CopyRecordsScanTheGuestStack) {
  CPUState cpu{};
  cpu.gpr[29] = 0x801FE000u;
  debug_server_set_cpu(&cpu);
  s_frame_count = 0x55;
  const uint32_t sp = 0x801FE000u;
  // The scan covers 256 words, 1024 bytes, from the stack pointer up. Clearing them first keeps
  // leftovers in RAM from being taken for return addresses.
  for (int i = 0; i < 256; ++i) put_ram_word(sp + 4 * i, 0);
  // A MIPS call returns to its own address + 8, past the delay slot. A call at 0x80010000
  // therefore makes 0x80010008 a return address, and the one at 0x80020008 makes 0x80020010 one.
  put_ram_word(0x80010000u, 0x0C004000u);  // jal
  put_ram_word(0x80020008u, 0x0040F809u);  // jalr ra, v0
  put_ram_word(sp + 0, 0x80030010u);       // in range, no call before it
  put_ram_word(sp + 8, 0x80010008u);       // after a jal
  put_ram_word(sp + 12, 0x80010009u);      // unaligned
  put_ram_word(sp + 16, 0x90010008u);      // outside the range
  put_ram_word(sp + 1020, 0x80020010u);    // after a jalr, last word scanned
  send({0x80000000u, 0, 0, 0x00010001u});
  GpuGp0RingRecord rec[8];
  int n = gpu_gp0_ring_dump_frame(0x55, rec, 8);
  ASSERT_GE(n, 1);
  EXPECT_EQ(rec[n - 1].csp, sp);
  EXPECT_EQ(g_gp0_last_copy_sp, sp);
  // Hits are kept in stack order, lowest address first. The unaligned word, the one outside the
  // range and the one with no call 8 bytes before it are passed over.
  EXPECT_EQ(rec[n - 1].bld[0], 0x80010008u);
  EXPECT_EQ(rec[n - 1].bld[1], 0x80020010u);
  EXPECT_EQ(rec[n - 1].bld[2], 0u);

  // Without a call instruction anywhere, the first aligned words in range.
  put_ram_word(0x80010000u, 0);
  put_ram_word(0x80020008u, 0);
  send({0x80000000u, 0, 0, 0x00010001u});
  n = gpu_gp0_ring_dump_frame(0x55, rec, 8);
  EXPECT_EQ(rec[n - 1].bld[0], 0x80030010u);
  EXPECT_EQ(rec[n - 1].bld[1], 0x80010008u);
  EXPECT_EQ(rec[n - 1].bld[2], 0x80020010u);

  // Other copies and transfers carry no scan.
  send({0x81000000u, 0, 0, 0x00010001u});
  n = gpu_gp0_ring_dump_frame(0x55, rec, 8);
  EXPECT_EQ(rec[n - 1].csp, 0u);
  EXPECT_EQ(rec[n - 1].bld[0], 0u);
  s_frame_count = 0;
}

TEST(DiagHistory, TransferHistoriesInAFreshProcess) {
  if (!in_fresh_process()) return;
  gpu_init();
  CPUState cpu{};
  cpu.gpr[29] = 0x801FFFF0u;  // four words left before the end of RAM
  cpu.gpr[31] = 0x80011111u;
  cpu.gpr[17] = 0x11u;
  cpu.gpr[18] = 0x22u;
  cpu.gpr[4] = 0x44u;
  cpu.gpr[5] = 0x55u;
  debug_server_set_cpu(&cpu);
  for (uint32_t i = 0; i < 4; ++i) put_ram_word(0x801FFFF0u + 4 * i, 0xA0 + i);
  g_debug_current_func_addr = 0x80033330u;
  s_frame_count = 9;
  EXPECT_EQ(gpu_get_a0_count(), 0);
  // The position word holds y in its high half and x in its low half, and the size word does the
  // same for height and width. Ten pixels of 16 bits fill five words, so the next send completes
  // the transfer.
  send({0xA0000000u, 0x00020001u, 0x0001000Au});
  send({1, 2, 3, 4, 5});
  ASSERT_EQ(gpu_get_a0_count(), 1);
  int32_t x, y, w, h, w0, w1, count, func, sp, ra, s1, s2, a0, a1, frame;
  uint32_t stack[10];
  ASSERT_EQ(gpu_get_a0_history(0, &x, &y, &w, &h, &w0, &w1, &count), 1);
  EXPECT_EQ(x, 1);
  EXPECT_EQ(y, 2);
  EXPECT_EQ(w, 10);
  EXPECT_EQ(h, 1);
  EXPECT_EQ(w0, 1);
  EXPECT_EQ(w1, 2);
  EXPECT_EQ(count, 5);
  // The stack copy has ten entries, but only four words lie between 0x801FFFF0 and the end of RAM
  // at 0x80200000. Entries from the fifth on read as zero.
  ASSERT_EQ(gpu_get_a0_extra(0, &func, &sp, &ra, &s1, stack), 1);
  EXPECT_EQ(func, (int32_t)0x80033330u);
  EXPECT_EQ(sp, (int32_t)0x801FFFF0u);
  EXPECT_EQ(ra, (int32_t)0x80011111u);
  EXPECT_EQ(s1, 0x11);
  EXPECT_EQ(stack[0], 0xA0u);
  EXPECT_EQ(stack[3], 0xA3u);
  EXPECT_EQ(stack[4], 0u) << "never past the end of RAM";
  ASSERT_EQ(gpu_get_a0_src(0, &s2, &a0, &a1, &frame), 1);
  EXPECT_EQ(s2, 0x22);
  EXPECT_EQ(a0, 0x44);
  EXPECT_EQ(a1, 0x55);
  EXPECT_EQ(frame, 9);
  // Valid indexes run from 0 to count - 1; an index equal to the count or below zero returns 0.
  EXPECT_EQ(gpu_get_a0_history(1, &x, &y, &w, &h, &w0, &w1, &count), 0);
  EXPECT_EQ(gpu_get_a0_history(-1, &x, &y, &w, &h, &w0, &w1, &count), 0);

  // The 129th transfer changes no entry and records its words nowhere.
  debug_server_set_cpu(nullptr);
  // Each transfer is 2 x 1 pixels, a single data word, so it finishes before the next begins.
  // Entry 0 is already taken, and 127 more fill the history to 128.
  for (int i = 1; i < 128; ++i) send({0xA0000000u, 0, 0x00010002u, 0x00070007u});
  EXPECT_EQ(gpu_get_a0_count(), 128);
  // Position and data differ from those of the loop, so an overwrite of the last entry would show
  // in the checks below.
  send({0xA0000000u, 0x00050005u, 0x00010002u, 0x00090009u});
  EXPECT_EQ(gpu_get_a0_count(), 128);
  ASSERT_EQ(gpu_get_a0_history(127, &x, &y, &w, &h, &w0, &w1, &count), 1);
  EXPECT_EQ(x, 0);
  EXPECT_EQ(w0, 0x00070007);
  EXPECT_EQ(count, 1);
  ASSERT_EQ(gpu_get_a0_extra(127, &func, &sp, &ra, &s1, stack), 1);
  EXPECT_EQ(sp, 0) << "no context bound";

  // VRAM-to-CPU: reads counted, first words kept, slot closed at the end.
  debug_server_set_cpu(&cpu);
  // Six pixels are three words. The two extra reads must not raise the count.
  send({0xC0000000u, 0x00030004u, 0x00010006u});
  EXPECT_EQ(gpu_get_c0_count(), 1);
  for (int i = 0; i < 5; ++i) gpu_read_gpuread();
  int32_t cfunc, csp, cs1;
  ASSERT_EQ(gpu_get_c0_history(0, &x, &y, &w, &h, &cfunc, &csp, &cs1, &w0, &w1, &count), 1);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(y, 3);
  EXPECT_EQ(w, 6);
  EXPECT_EQ(csp, (int32_t)0x801FFFF0u);
  EXPECT_EQ(cs1, 0x11);
  EXPECT_EQ(count, 3) << "three words end the transfer; later reads return the latch";
  // These transfers are never read out, yet each takes a slot. The 31 of them fill the history of
  // 32, and the next one is dropped.
  for (int i = 1; i < 32; ++i) send({0xC0000000u, 0, 0x00010001u});
  EXPECT_EQ(gpu_get_c0_count(), 32);
  send({0xC0000000u, 0, 0x00010001u});
  EXPECT_EQ(gpu_get_c0_count(), 32);
  EXPECT_EQ(gpu_get_c0_history(32, &x, &y, &w, &h, &cfunc, &csp, &cs1, &w0, &w1, &count), 0);
  debug_server_set_cpu(nullptr);
}

TEST_F(Diag, ShadedQuadCapture) {
  const int32_t xs[4] = {1, 2, 3, 4}, ys[4] = {5, 6, 7, 8};
  const uint32_t cs[4] = {0x10, 0x20, 0x30, 0x40};
  GpuShadedQuad* recs = nullptr;
  // Reading the capture disarms it, which clears any arming left by another test.
  gpu_get_shaded_quad_capture(&recs);  // disarm
  gpu_diag_capture_shaded_quad(xs, ys, cs);
  EXPECT_EQ(gpu_get_shaded_quad_capture(&recs), 0) << "not armed";
  gpu_arm_shaded_quad_capture();
  // The capture holds 32 quads; the last eight of the 40 calls are ignored.
  for (int i = 0; i < 40; ++i) gpu_diag_capture_shaded_quad(xs, ys, cs);
  ASSERT_EQ(gpu_get_shaded_quad_capture(&recs), 32);
  EXPECT_EQ(recs[31].v[0], 1);
  EXPECT_EQ(recs[31].v[7], 8);
  EXPECT_EQ(recs[31].c[3], 0x40u);
  gpu_diag_capture_shaded_quad(xs, ys, cs);
  EXPECT_EQ(gpu_get_shaded_quad_capture(nullptr), 32) << "disarmed by the read";
}

TEST_F(Diag, RegisterViewsAndPeek) {
  // The area registers hold y from bit 10 up, but the offset register holds it from bit 11 up.
  // Each field has its own value, so swapped fields would show.
  send({0xE3000000u | (2u << 10) | 1u, 0xE4000000u | (4u << 10) | 3u, 0xE5000000u | (6u << 11) | 5u});
  GpuDrawArea area;
  gpu_get_draw_area(&area);
  EXPECT_EQ(area.left, 1);
  EXPECT_EQ(area.top, 2);
  EXPECT_EQ(area.right, 3);
  EXPECT_EQ(area.bottom, 4);
  EXPECT_EQ(area.offset_x, 5);
  EXPECT_EQ(area.offset_y, 6);
  gpu_get_draw_area(nullptr);

  // The mode value 0x41 sets bit 0 and bit 6, the two separate parts of the horizontal resolution.
  // The ranges checked below are still those of the reset.
  gpu_write_gp1(0x08000041u);
  int32_t x1, x2, y1, y2, h1, h2;
  gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &h1, &h2);
  EXPECT_EQ(x1, 0x200);
  EXPECT_EQ(x2, 0xC00);
  EXPECT_EQ(y1, 0x10);
  EXPECT_EQ(y2, 0x100);
  EXPECT_EQ(h1, 1);
  EXPECT_EQ(h2, 1);
  gpu_get_crtc_debug(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

  s_texcorr = GpuTexcorrStats{1, 2, 3, 4, 5};
  uint64_t a, b, c, d, e;
  gpu_texture_correction_stats(&a, &b, &c, &d, &e);
  EXPECT_EQ(a + b + c + d + e, 15u);
  EXPECT_EQ(e, 5u);
  gpu_texture_correction_stats(nullptr, nullptr, nullptr, nullptr, nullptr);
  s_texcorr = GpuTexcorrStats{};

  // This is the last pixel of the 1024 x 512 VRAM. One column or one row further reads as 0 and
  // does not wrap.
  set_vram(1023, 511, 0x7001);
  EXPECT_EQ(gpu_vram_peek(1023, 511), 0x7001);
  EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
  EXPECT_EQ(gpu_vram_peek(0, 512), 0);
}

// Only the read entry of the software table is replaced. The counter is static because a lambda
// without captures is needed to convert to a plain function pointer.
TEST_F(Diag, PeekOutsideVramAsksNoRenderer) {
  static int reads = 0;
  RendererBackend table = SW_BACKEND;
  table.vram_read = [](int, int) -> uint16_t {
    ++reads;
    return 0x1234;
  };
  gr_set_backend_table_for_tests(&table);
  // The result alone would not prove the range check: the count of 0 shows that it comes before
  // the call to the renderer.
  EXPECT_EQ(gpu_vram_peek(1024, 0), 0);
  EXPECT_EQ(reads, 0);
  EXPECT_EQ(gpu_vram_peek(3, 4), 0x1234);
  EXPECT_EQ(reads, 1);
}

TEST(DiagHints, OrderingTableLatches) {
  // 0x800F8000 is refused and 0x800F7FFC, the word just below it, is accepted. A refused address
  // leaves the earlier hint in place.
  psx_qx_note_sibling_ot_hint(0x800F8000u);
  EXPECT_EQ(psx_qx_sibling_ot_hint(), 0u);
  psx_qx_note_sibling_ot_hint(0x800F7FFCu);
  EXPECT_EQ(psx_qx_sibling_ot_hint(), 0x800F7FFCu);
  psx_qx_note_sibling_ot_hint(0x800F0002u);
  EXPECT_EQ(psx_qx_sibling_ot_hint(), 0x800F7FFCu) << "unaligned";

  // This latch ranks its writers: no tag is lowest, then BOX_, GLOW and CODE. A lower rank cannot
  // replace a higher one, so the untagged 0x800F0040 is ignored after GLOW. Tags are four
  // characters with the first in the low byte.
  psx_qx_note_wood_batch_ot(0x800F0010u);
  EXPECT_EQ(psx_qx_wood_batch_ot(), 0x800F0010u);
  psx_qx_note_wood_batch_ot_tagged(0x800F0020u, 0x5F584F42u);  // "BOX_"
  EXPECT_EQ(psx_qx_wood_batch_ot(), 0x800F0020u);
  psx_qx_note_wood_batch_ot_tagged(0x800F0030u, 0x574F4C47u);  // "GLOW" outranks "BOX_"
  psx_qx_note_wood_batch_ot(0x800F0040u);
  EXPECT_EQ(psx_qx_wood_batch_ot(), 0x800F0030u);
  psx_qx_note_wood_batch_ot_tagged(0x800F0050u, 0x45444F43u);  // "CODE" outranks both
  EXPECT_EQ(psx_qx_wood_batch_ot(), 0x800F0050u);
  psx_qx_note_wood_batch_ot_tagged(0x80100000u, 0x45444F43u);
  EXPECT_EQ(psx_qx_wood_batch_ot(), 0x800F0050u);
}

}  // namespace
