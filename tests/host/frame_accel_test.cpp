// Frame acceleration and the audio gate by table: the load rule, the
// fade-out block, the gate's mute, hangover and fade-in, fast-forward on the
// test clock and the present dividers.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/frame_accel.h"
#include "frontend/host_audio.h"
#include "frontend/host_config.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/input_state.h"
#include "frontend/pad_input.h"
#include "frontend/present_cadence.h"
#include "runtime/spu/audio_trace.h"
#include "support/test_clock.h"

namespace {

using psx_test::TestClock;

class FrameAccel : public ::testing::Test {
 protected:
  void SetUp() override {
    host_config_reset_for_tests();
    frame_accel_reset();
    g_turbo_load_release_frames = 6;
    g_turbo_load_wall_multiplier = 0;
    g_manual_turbo_latched = 0;
    g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / 60;
    s_frame_pacer.deadline = 0;
    host_input_state_set_for_tests(keys_, &mouse_);
    host_keymap_load(nullptr);
  }
  void TearDown() override { host_input_state_set_for_tests(nullptr, nullptr); }
  uint8_t keys_[512] = {};
  uint32_t mouse_ = 0;
};

TEST_F(FrameAccel, LoadRule) {
  // Loading flags per frame and whether each frame is accelerated.
  struct Case {
    const char* name;
    std::string loading;  // 'L' loading, '.' not
    std::string accel;    // 'A' accelerated, '.' not
    int release;
  } cases[] = {
      {"three frames never", "LLL.....", "........", 6},
      {"from the fourth, then release frames", "LLLLL........", "...AAAAAAAA..", 6},
      {"new load within the release window", "LLLL..LL..", "...AAAAAAA", 3},
      {"no release frames", "LLLLL...", "...AA...", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    frame_accel_reset();
    g_turbo_load_release_frames = c.release;
    std::string got;
    for (char f : c.loading) {
      uint32_t rec = 0;
      got += frame_accel_load_decide(f == 'L', 1, &rec) ? 'A' : '.';
    }
    EXPECT_EQ(got, c.accel);
  }
  // The recorded run length, and acceleration off when unusable.
  frame_accel_reset();
  uint32_t rec = 0;
  for (int i = 1; i <= 5; ++i) {
    frame_accel_load_decide(1, 1, &rec);
    EXPECT_EQ(rec, static_cast<uint32_t>(i));
  }
  EXPECT_EQ(frame_accel_load_decide(1, 0, &rec), 0);
  EXPECT_EQ(rec, 0u);
  EXPECT_EQ(frame_accel_load_decide(0, 1, &rec), 0);  // the disabled frame cleared the release
}

TEST_F(FrameAccel, FadeOutBlock) {
  struct Case {
    int volume, fadein_left;
    int16_t in;
    int16_t first, middle;
  } cases[] = {
      {100, 0, 10000, 10000, 5000},
      {100, 882, 10000, 5000, 2500},  // a fade-in half done: half the gain
      {50, 0, -10000, -5000, -2500},
      {0, 0, 10000, 0, 0},
  };
  for (const Case& c : cases) {
    std::vector<int16_t> buf(2 * FRAME_ACCEL_FADE_FRAMES, c.in);
    audio_fade_out(buf.data(), c.volume, c.fadein_left);
    EXPECT_EQ(buf[0], c.first) << c.volume << " " << c.fadein_left;
    EXPECT_EQ(buf[1], c.first);
    EXPECT_NEAR(buf[2 * 882], c.middle, 2);
    EXPECT_NEAR(buf[2 * (FRAME_ACCEL_FADE_FRAMES - 1)], 0, std::abs(c.in) / 1700 + 1);
    for (size_t i = 2; i < buf.size(); i += 2) EXPECT_LE(std::abs(buf[i]), std::abs(buf[i - 2]));
  }
}

std::vector<AudioTraceEvent> gate_events() {
  std::vector<AudioTraceEvent> out(64);
  const uint64_t n = audio_trace_events_get(out.data(), 64);
  out.resize(n);
  std::vector<AudioTraceEvent> gate;
  for (const AudioTraceEvent& e : out) {
    if (e.kind == 5 || e.kind == 6) gate.push_back(e);
  }
  return gate;
}

TEST_F(FrameAccel, AudioGateMutesHangsOverAndFadesIn) {
  audio_trace_init();
  sdl_audio_fadein_left = 0;
  // Two skipping frames: one fade-out block, the gate muted.
  sdl_audio_update(1, 0);
  EXPECT_EQ(s_audio_gate, 1);
  sdl_audio_update(1, 0);
  std::vector<AudioTraceEvent> ev = gate_events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].kind, 5);
  EXPECT_EQ(ev[0].a, FRAME_ACCEL_FADE_FRAMES);
  EXPECT_EQ(ev[0].b, 0u);
  // Eight silent frames, then the fade-in.
  for (int i = 0; i < FRAME_ACCEL_HANGOVER_FRAMES; ++i) {
    sdl_audio_update(0, 0);
    EXPECT_EQ(s_audio_gate, 1) << i;
  }
  EXPECT_EQ(gate_events().size(), 1u);
  sdl_audio_update(0, 0);
  EXPECT_EQ(s_audio_gate, 0);
  ev = gate_events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].kind, 6);
  EXPECT_EQ(ev[1].a, FRAME_ACCEL_FADE_FRAMES);

  // Accelerated frames sink while the sink is on, and fade in after.
  g_turbo_audio_sink_enabled = 1;
  sdl_audio_update(0, 1);
  sdl_audio_update(0, 1);
  EXPECT_EQ(s_audio_gate, 2);
  EXPECT_EQ(g_turbo_audio_sink_active, 1);
  sdl_audio_update(0, 0);
  EXPECT_EQ(s_audio_gate, 0);
  EXPECT_EQ(g_turbo_audio_sink_active, 0);
  EXPECT_EQ(sdl_audio_fadein_left, FRAME_ACCEL_FADE_FRAMES);
  EXPECT_EQ(g_audio_unmute_resync, 1);
  ev = gate_events();
  ASSERT_EQ(ev.size(), 4u);
  EXPECT_EQ(ev[2].kind, 5);
  EXPECT_EQ(ev[2].b, 2u);
  EXPECT_EQ(ev[3].kind, 6);
  EXPECT_EQ(ev[3].b, 2u);
}

// Frames of a held fast-forward: 'P' presented, '.' ended early; and the
// pacer's sleeps per frame.
std::string fast_forward_frames(int n, TestClock& clock, std::vector<uint64_t>* waited_ns) {
  std::string out;
  for (int i = 0; i < n; ++i) {
    const uint64_t t0 = clock.now_ns();
    int held = 0;
    out += frame_accel_fast_forward_step(&held) ? '.' : 'P';
    EXPECT_EQ(held, 1);
    if (waited_ns) waited_ns->push_back(clock.now_ns() - t0);
    clock.advance_ns(100000);
  }
  return out;
}

TEST_F(FrameAccel, FastForwardDefaultSpeed) {
  unsetenv("PSX_FAST_FORWARD_SPEED");
  TestClock clock(1000000000000ull, 1000);
  keys_[SDL_SCANCODE_TAB] = 1;  // Turbo held
  std::vector<uint64_t> waited;
  EXPECT_EQ(fast_forward_frames(6, clock, &waited), ".P.P.P");
  uint32_t* px = nullptr;
  int w = 0;
  ASSERT_EQ(host_osd_image(&px, &w, nullptr), 1);
  EXPECT_EQ(w, static_cast<int>(std::string("Fast forward: 4x").size()) * 16 + 8);
  // Paced at a quarter of the period (the first wait only sets the deadline).
  for (size_t i = 2; i < waited.size(); ++i) EXPECT_NEAR(waited[i] / 1e6, 1000.0 / 60 / 4 - 0.1, 0.05) << i;
  keys_[SDL_SCANCODE_TAB] = 0;
  int held = 1;
  EXPECT_EQ(frame_accel_fast_forward_step(&held), 0);
  EXPECT_EQ(held, 0);
}

TEST_F(FrameAccel, FastForwardAtThreeAndLatched) {
  setenv("PSX_FAST_FORWARD_SPEED", "3", 1);
  TestClock clock(1000000000000ull, 1000);
  g_manual_turbo_latched = 1;
  std::vector<uint64_t> waited;
  EXPECT_EQ(fast_forward_frames(4, clock, &waited), ".P.P");
  EXPECT_EQ(host_osd_image(nullptr, nullptr, nullptr), 0);  // the latch's own toggle showed its toast
  for (size_t i = 2; i < waited.size(); ++i) EXPECT_NEAR(waited[i] / 1e6, 1000.0 / 60 / 3 - 0.1, 0.05) << i;
  unsetenv("PSX_FAST_FORWARD_SPEED");
}

TEST_F(FrameAccel, FastForwardAtMaxNeverWaits) {
  setenv("PSX_FAST_FORWARD_SPEED", "max", 1);
  TestClock clock(1000000000000ull, 1000);
  keys_[SDL_SCANCODE_TAB] = 1;
  EXPECT_EQ(fast_forward_frames(8, clock, nullptr), "...P...P");
  EXPECT_TRUE(clock.sleeps().empty());
  unsetenv("PSX_FAST_FORWARD_SPEED");
}

TEST_F(FrameAccel, MultiplierSwitch) {
  struct Case {
    const char* value;
    int want;
  } cases[] = {{nullptr, 4}, {"", 4}, {"max", -1}, {"MAX", -1}, {"0", -1}, {"2", 2}, {"16", 16},
               {"17", 4},    {"1", 4}, {"12x", 4}, {"Max", 4}};
  for (const Case& c : cases) {
    // Read once per process: each value in a child of this test binary.
    EXPECT_EXIT(
        {
          if (c.value) {
            setenv("PSX_FAST_FORWARD_SPEED", c.value, 1);
          } else {
            unsetenv("PSX_FAST_FORWARD_SPEED");
          }
          std::exit(manual_fast_forward_multiplier() == c.want ? 0 : 1);
        },
        testing::ExitedWithCode(0), "")
        << (c.value ? c.value : "unset");
  }
}

TEST_F(FrameAccel, LoadPacingAndPresentDividers) {
  TestClock clock(1000000000000ull, 1000);
  // Uncapped: no waiting, one frame in 30 goes on.
  std::string frames;
  for (int i = 0; i < 60; ++i) frames += frame_accel_load_pacing_step() ? '.' : 'P';
  EXPECT_EQ(frames, std::string(29, '.') + "P" + std::string(29, '.') + "P");
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_EQ(g_turbo_loads_frames, 60u);
  // At 4x each accelerated frame is paced at a quarter period.
  g_turbo_load_wall_multiplier = 4;
  frame_accel_load_pacing_step();
  const uint64_t t0 = clock.now_ns();
  frame_accel_load_pacing_step();
  EXPECT_NEAR((clock.now_ns() - t0) / 1e6, 1000.0 / 60 / 4, 0.1);
  frames.clear();
  for (int i = 0; i < 31; ++i) frames += frame_accel_fmv_present_step() ? '.' : 'P';
  EXPECT_EQ(frames, std::string(29, '.') + "P.");
}

}  // namespace
