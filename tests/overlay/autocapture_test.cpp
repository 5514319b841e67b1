// Automatic capture's gates, frame by frame on a stepped clock, with the
// autocompile runner as its provider (a child that compiles nothing).
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "frontend/frontend_hooks.h"
#include "interp/interp_fixture.h"
#include "platform/clock.h"
#include "runtime/core/fntrace.h"
#include "runtime/overlay/autocompile.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_capture.h"
#include "support/test_support.h"

namespace {

// Host time in nanoseconds, starting at 1000 seconds. It is never reset between tests, so time
// only moves forward; atomic, so other threads may read it while a test steps it.
std::atomic<uint64_t> g_ns{1000000000000ull};
uint64_t fake_clock() { return g_ns.load(); }

class AutocaptureTest : public InterpTest {
 protected:
  void SetUp() override {
    InterpTest::SetUp();
    platform_clock_set_source(fake_clock);
    ASSERT_EQ(overlay_capture_set_path(dir_.file("overlay_captures.json").c_str()), 1);
    overlay_capture_set_enabled(1);
    fntrace_mark_game_started(&cpu);
    static const uint8_t byte = 0;
    overlay_capture_on_dma(0x1F0000, 1, &byte);
    const std::string child = dir_.file("child.sh");
    // The child reports zero for every count and exits, so the runner gets a complete answer
    // without a compiler.
    psx_test::write_file(child, "echo 'PSX_SHARD_RESULT ok=0 failed=0 skipped=0'\n");
    autocompile_configure(("sh '" + child + "'").c_str(), nullptr);
    overlay_autocapture_set_enabled(1);
    // The index is 0x100000 / 128 = 0x2000.
    g_dirty_ram_exec_pc_bitmap[0x100000 >> 7] = 1;  // something to capture
  }
  void TearDown() override {
    // The runner and the capture are stopped and pending writes finished while the stepped clock
    // and the temporary folder still exist.
    autocompile_shutdown();
    overlay_autocapture_shutdown();
    overlay_capture_wait_pending();
    platform_clock_set_source(nullptr);
    InterpTest::TearDown();
  }

  // One host frame: frames and host time move, the tick and the poll run.
  void frame(uint64_t ms = 10) {
    ++s_frame_count;
    g_ns += ms * 1000000ull;
    overlay_autocapture_tick();
    autocompile_poll_main();
  }

  // Frames until the gate reads name (the writer thread and the child take
  // real time).
  bool frames_until(const char* name, int limit = 20000) {
    for (int i = 0; i < limit; ++i) {
      // Only the frame count moves; host time stands still while real time passes. 20,000 rounds
      // of 200 microseconds give the threads at least four seconds.
      frame(0);
      if (std::string(overlay_autocapture_gate_name()) == name) return true;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return false;
  }

  psx_test::TempDir dir_;
};

TEST_F(AutocaptureTest, SampleIntervalAndDispatchGate) {
  frame(2000);
  EXPECT_STREQ(overlay_autocapture_gate_name(), "none") << "the first sample";
  // One short of the 128 dispatches that start a snapshot.
  g_dirty_window_dispatches += 127;
  g_dirty_ram_insns_run += 99999;
  frame(10);
  EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
  // This makes 119 frames since the sample, with only 128 ms passed, so the next frame opens the
  // gate by count, not by time.
  for (int i = 0; i < 118; ++i) frame(1);
  EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
  frame(1);  // 120 frames since the sample
  EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
  uint64_t delta = 0;
  overlay_autocapture_get_status(nullptr, nullptr, &delta);
  EXPECT_EQ(delta, 127u);
  EXPECT_EQ(overlay_autocapture_last_insns_delta(), 99999u);
  int write_state = -1;
  overlay_autocapture_get_gates(nullptr, &write_state, nullptr, nullptr, nullptr, nullptr);
  EXPECT_EQ(write_state, 0) << "127 dispatches and 99,999 instructions start no snapshot";
  g_dirty_window_dispatches += 128;
  // A single frame here, so this time it is the two seconds that end the interval. The delta
  // counts from the last sample: 128, not 255.
  frame(2000);
  overlay_autocapture_get_gates(nullptr, &write_state, nullptr, nullptr, nullptr, nullptr);
  EXPECT_NE(write_state, 0) << "128 dispatches do";
  EXPECT_EQ(g_dirty_ram_exec_pc_bitmap[0x100000 >> 7], 0u) << "the marks start over";
}

TEST_F(AutocaptureTest, FutileRequestsBackOff) {
  // The backoff doubles with each request for unchanged content.
  const uint32_t expected[] = {1, 2, 4, 8};
  for (uint32_t want : expected) {
    // Needed in every round, because a snapshot clears the marks.
    g_dirty_ram_exec_pc_bitmap[0x100000 >> 7] = 1;  // the same content each time
    g_dirty_window_dispatches += 1000;
    // 400 seconds, and 100,000 frames below, so neither measure holds the request back.
    g_ns += 400ull * 1000000000ull;  // past any spacing
    s_frame_count += 100000;
    frame(0);
    ASSERT_TRUE(frames_until("write-join")) << overlay_autocapture_gate_name();
    uint32_t backoff = 0;
    int futile = 0;
    overlay_autocapture_get_futility(&backoff, &futile);
    EXPECT_EQ(backoff, want);
    // Lets the child finish before the next round. Only the runner is polled, so no tick can start
    // another capture meanwhile.
    for (int i = 0; i < 20000 && autocompile_busy(); ++i) {
      autocompile_poll_main();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  int accepted = 0;
  overlay_autocapture_get_status(nullptr, &accepted, nullptr);
  EXPECT_EQ(accepted, 1) << "one request; the same content again was futile";
}

}  // namespace
