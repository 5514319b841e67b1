// Frame diagnostics: the switches by table, the enable and [BENCH] lines,
// the cadence line on the test clock, and the post-load probe's schedule
// with a stall (GP0 commands are what the probe counts as progress).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "frontend/frame_diag.h"
#include "frontend/frontend_hooks.h"
#include "psx_runtime.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/memory/memory.h"
#include "runtime/core/psx_switch.h"
#include "runtime/gpu/gpu.h"
#include "support/test_clock.h"

namespace {

using psx_test::TestClock;

TEST(FrameDiagSwitches, IntervalAndBenchWindow) {
  struct Interval {
    const char* text;
    int ok;
    unsigned ms;
  } intervals[] = {{"100", 1, 250},     {"1000000", 1, 600000}, {"12ms", 0, 0}, {"", 0, 0},
                   {"5000", 1, 5000},   {"-5", 0, 0},           {" 300", 0, 0}, {"99999999999999999999999", 1, 600000}};
  for (const Interval& c : intervals) {
    unsigned ms = 0;
    EXPECT_EQ(runtime_perf_parse_interval(c.text, &ms), c.ok) << c.text;
    EXPECT_EQ(ms, c.ms) << c.text;
  }
  struct Window {
    const char* text;
    int ok;
    uint64_t start, end;
  } windows[] = {{"0:100", 0, 0, 0},   {"100:100", 0, 0, 0}, {"5", 0, 0, 0},     {"100:400", 1, 100, 400},
                 {"1:2x", 0, 0, 0},    {"", 0, 0, 0},        {"7:3", 0, 0, 0},   {"1:2", 1, 1, 2}};
  for (const Window& c : windows) {
    uint64_t a = 0, b = 0;
    EXPECT_EQ(runtime_perf_parse_bench_window(c.text, &a, &b), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(a, c.start);
      EXPECT_EQ(b, c.end);
    }
  }
}

class FrameDiag : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : {"PSX_RUNTIME_PERF_DIAG", "PSX_RUNTIME_PERF_DIAG_MS", "PSX_BENCH_WINDOW", "PSX_POST_LOAD_PROBE"}) {
      unsetenv(v);
    }
    psx_switch_reset_for_tests();
    frame_diag_reset_for_tests();
    s_frame_count = 0;
  }
  void TearDown() override { SetUp(); }
  // Runs frames first..last (frame bodies of 16 ms on the clock).
  void frames(TestClock& clock, uint64_t first, uint64_t last) {
    for (s_frame_count = first; s_frame_count <= last; ++s_frame_count) {
      runtime_perf_frame_begin();
      clock.advance_ms(4);
      const uint64_t t = runtime_perf_work_begin();
      clock.advance_ms(2);
      runtime_perf_work_end(PERF_WORK_PACER, t);
      runtime_perf_frame_end();
      clock.advance_ms(10);  // the guest's share
    }
  }
};

TEST_F(FrameDiag, OffByDefault) {
  TestClock clock;
  testing::internal::CaptureStdout();
  frames(clock, 1, 400);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(runtime_perf_work_begin(), 0u);
}

TEST_F(FrameDiag, EnableLineAndBenchWindow) {
  setenv("PSX_RUNTIME_PERF_DIAG", "1", 1);
  setenv("PSX_RUNTIME_PERF_DIAG_MS", "12ms", 1);
  setenv("PSX_BENCH_WINDOW", "100:400", 1);
  TestClock clock;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  frames(clock, 1, 450);
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "psxbrenmark: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='12ms'\n");
  EXPECT_EQ(out.rfind("psxbrenmark: runtime perf diagnostics enabled: interval=5000 ms, bench=100:400\n", 0), 0u);
  const size_t at = out.find("[BENCH] window=100:400 frames=300 ");
  ASSERT_NE(at, std::string::npos) << out;
  double wall = 0, guest = 0, pacer = 0;
  ASSERT_EQ(std::sscanf(out.c_str() + at, "[BENCH] window=100:400 frames=300 wall_ms=%lf guest_work_ms=%lf pacer_ms=%lf",
                        &wall, &guest, &pacer),
            3);
  EXPECT_DOUBLE_EQ(wall, 300 * 16.0);
  EXPECT_DOUBLE_EQ(guest, 300 * 10.0);
  EXPECT_DOUBLE_EQ(pacer, 300 * 2.0);
  const std::string rest = out.substr(out.find(" autocapture_main_ms=", at), out.find('\n', at) - out.find(" autocapture_main_ms=", at) + 1);
  EXPECT_EQ(rest,
            " autocapture_main_ms=0.000 provider_poll_ms=0.000 dirty_insns=+0 dirty_dispatches=+0 "
            "overlay_native=+0 overlay_interp=+0 overlay_loads=+0 overlay_invalidations=+0 "
            "overlay_unregistered=+0 overlay_stale=+0 overlay_revalidations=+0 capture_triggers=+0 "
            "capture_overlays=+0 capture_last_dispatch_delta=0\n");
  EXPECT_EQ(out.find("[BENCH]", at + 1), std::string::npos);  // once
}

TEST_F(FrameDiag, BadBenchWindowAndCadenceLines) {
  setenv("PSX_RUNTIME_PERF_DIAG", "yes", 1);
  setenv("PSX_RUNTIME_PERF_DIAG_MS", "100", 1);
  setenv("PSX_BENCH_WINDOW", "0:100", 1);
  TestClock clock;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  frames(clock, 1, 64);  // 1024 ms of frames at a 250 ms interval
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "psxbrenmark: ignoring invalid PSX_BENCH_WINDOW='0:100' (expected start:end, start >= 1, end > start)\n");
  EXPECT_EQ(out.rfind("psxbrenmark: runtime perf diagnostics enabled: interval=250 ms\n", 0), 0u);
  const std::string head = "psxbrenmark: runtime cadence: ";
  const std::string tail =
      " autocapture=0.0 provider_poll=0.0 ms/s, dirty=0 insn/s 0 dispatch/s; overlay native=+0 interp=+0 "
      "hot_native=0x00000000/+0 shadow=+0 div=+0 first_div=0x00000000 loads=+0 revalidations=+0 load_wall=0.0 ms "
      "max=0.0 last=0.0 ms; capture triggers=+0 overlays=+0 last_dispatch_delta=0";
  int lines = 0;
  std::istringstream in(out);
  std::string l;
  while (std::getline(in, l)) {
    if (l.rfind(head, 0) != 0) continue;
    ++lines;
    double guest = 0, work = 0, pacer = 0;
    ASSERT_EQ(std::sscanf(l.c_str(),
                          "psxbrenmark: runtime cadence: guest=%lf Hz, spu=0.0 Hz, audio_fill=0.0 ms, underruns=+0, "
                          "overflows=+0, corr=+0.00000; GL upload=0.0 calls/s 0.0 rect/s 0.00 Mpix/s, cpu=0.0 "
                          "tex=0.0 draw=0.0 ms/s; work guest=%lf pacer=%lf",
                          &guest, &work, &pacer),
              3)
        << l;
    EXPECT_DOUBLE_EQ(guest, 62.5);  // a frame every 16 ms
    EXPECT_DOUBLE_EQ(work, 625.0);
    EXPECT_DOUBLE_EQ(pacer, 125.0);
    EXPECT_EQ(l.substr(l.size() - tail.size()), tail);
  }
  EXPECT_EQ(lines, 3);
}

// The probe's numbered lines and its STALL_END and DONE lines.
struct ProbeOut {
  std::vector<int> printed;
  std::string stall_end, done;
};

ProbeOut parse_probe(const std::string& err) {
  ProbeOut p;
  std::istringstream in(err);
  std::string line;
  while (std::getline(in, line)) {
    int n = 0;
    if (std::sscanf(line.c_str(), "post_load_probe #%d:", &n) == 1) p.printed.push_back(n);
    if (line.rfind("post_load_probe STALL_END", 0) == 0) p.stall_end = line;
    if (line.rfind("post_load_probe DONE", 0) == 0) p.done = line;
  }
  return p;
}

void probe_frames(int first, int last, int stall_from, int stall_to) {
  for (int i = first; i <= last; ++i) {
    if (i < stall_from || i > stall_to) gpu_write_gp0(0);  // a NOP: GP0 activity
    post_load_probe_frame_end(0, 1);
  }
}

TEST_F(FrameDiag, PostLoadProbeScheduleAndStall) {
  gpu_init();
  testing::internal::CaptureStderr();
  post_load_probe_arm();  // off: nothing armed
  probe_frames(1, 5, 0, 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

  setenv("PSX_POST_LOAD_PROBE", "1", 1);
  psx_switch_reset_for_tests();
  testing::internal::CaptureStderr();
  post_load_probe_arm();
  probe_frames(1, 310, 50, 55);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("savestate: post_load_probe armed (300 vblanks; PSX_POST_LOAD_PROBE=1; live_pc/ci/adv diag on)\n", 0),
            0u);
  std::vector<int> want;
  for (int i = 1; i <= 300; ++i) {
    if (i <= 32 || i % 15 == 0 || (i >= 50 && i <= 55) || i == 300) want.push_back(i);
  }
  const ProbeOut p = parse_probe(err);
  EXPECT_EQ(p.printed, want);
  EXPECT_EQ(p.stall_end.rfind("post_load_probe STALL_END at #56 after 6 vblanks (irq_pc=0x", 0), 0u) << p.stall_end;
  EXPECT_EQ(p.done, "post_load_probe DONE: n=300 swap_tot=0 skip_tot=0 dirty_tot=0 gp0_tot=294");
  EXPECT_NE(err.find("post_load_probe #50: live=0x00000000 ra=0x00000000 irq_pc=0x"), std::string::npos);
  EXPECT_NE(err.find(" turbo=0 reached=1 "), std::string::npos);
  EXPECT_NE(err.find(" gp0=0 "), std::string::npos);
  EXPECT_NE(err.find(" gp0=1 "), std::string::npos);
}

TEST_F(FrameDiag, ProbeEndingInAStallDumpsItsTables) {
  gpu_init();
  setenv("PSX_POST_LOAD_PROBE", "1", 1);
  testing::internal::CaptureStderr();
  post_load_probe_arm();
  probe_frames(1, 300, 290, 300);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(parse_probe(err).stall_end, "");
  EXPECT_NE(err.find("post_load_probe DONE: n=300"), std::string::npos);
}

}  // namespace

namespace {

// The probe's two guest words come from RAM or the scratchpad, never from
// an I/O register (GPUSTAT here, which would read nonzero).
TEST_F(FrameDiag, ProbeWordsOnlyFromRamOrScratchpad) {
  gpu_init();
  uint8_t* ram = memory_get_ram_ptr();
  uint8_t* sp = memory_get_scratchpad_ptr();
  const uint32_t words[] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
  std::memcpy(ram + 0x109F8, &words[0], 4);
  std::memcpy(ram + 0x10A48, &words[1], 4);
  std::memcpy(sp + 0x10, &words[2], 4);
  std::memcpy(sp + 0x60, &words[3], 4);
  struct Case {
    uint32_t gp;
    const char* want;
  } cases[] = {{0x80010000u, "gp9f8=0x11111111 gpA48=0x22222222"},
               {0x1F800010u - 0x9F8u, "gp9f8=0x33333333 gpA48=0x44444444"},
               {0x1F801814u - 0x9F8u, "gp9f8=0x00000000 gpA48=0x00000000"}};
  CPUState cpu{};
  cpu.read_word = psx_read_word;
  CPUState* const saved = debug_cpu_ptr;
  debug_cpu_ptr = &cpu;
  setenv("PSX_POST_LOAD_PROBE", "1", 1);
  for (const Case& c : cases) {
    psx_switch_reset_for_tests();
    frame_diag_reset_for_tests();
    cpu.gpr[28] = c.gp;
    testing::internal::CaptureStderr();
    post_load_probe_arm();
    post_load_probe_frame_end(0, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find(c.want), std::string::npos) << std::hex << c.gp << "\n" << err;
  }
  debug_cpu_ptr = saved;
}

}  // namespace
