// SPU float shadow: the switch, the verifier on synthetic signals, and the
// shadow taking over and giving up the output inside spu_render.
#include <cmath>
#include <memory>
#include <string>

#include "spu_fixture.h"

namespace spu_test {
namespace {

constexpr uint32_t kWindow = 65536;

// One verifier window of a canonical signal whose loudness drifts slowly,
// and a shadow k times it. Returns the last judgment.
int feed_window(ShadowVerifier* v, double k, double amp = 0.3) {
  int result = 0;
  for (uint32_t n = 0; n < kWindow; ++n) {
    // The level swings between 0.2 and 1.0 times amp, eight times per window. A constant loudness
    // would leave the correlation nothing to follow.
    const double level = amp * (0.6 + 0.4 * std::sin(2 * M_PI * n / 8192.0));
    const float c = float(n & 1 ? level : -level);
    result = shadow_verifier_judge(v, c, c, float(k * c), float(k * c));
    if (n + 1 < kWindow) {
      EXPECT_EQ(result, 0) << "judged only at the window's end";
    }
  }
  return result;
}

std::unique_ptr<ShadowVerifier> fresh_verifier() {
  auto v = std::make_unique<ShadowVerifier>();
  shadow_verifier_init(v.get());
  return v;
}

TEST(SpuShadowVerifier, ScaledShadowGivesRatioKAndCorrelationOne) {
  for (double k : {1.0, 0.7, 1.5}) {
    SCOPED_TRACE(k);
    auto v = fresh_verifier();
    // Without this, the windows at 0.7 and 1.5 would be collected for the gain and return 0.
    v->calibrated = 1;  // ratios off 1 would go to calibration first
    EXPECT_EQ(feed_window(v.get(), k), 1) << "good";
    EXPECT_NEAR(v->level_ratio, k, 1e-4);
    EXPECT_NEAR(v->correlation, 1.0, 1e-4);
    EXPECT_EQ(v->in_use, 1) << "one good window is enough at first";
    // The judgment empties the loudness history, so the next window starts from nothing.
    EXPECT_EQ(v->hist_count, 0u);
  }
}

TEST(SpuShadowVerifier, TwoMoreBadThanGoodWindowsDropTheShadow) {
  auto v = fresh_verifier();
  v->in_use = 1;
  // A bad window adds one and a good one takes one away: 1, 2, 1, 2. The last window would make 3,
  // which drops the shadow and resets the count to 0.
  const struct {
    double k;
    int result;
    uint32_t bad;
  } windows[] = {{0.1, 2, 1}, {0.1, 2, 2}, {1.0, 1, 1}, {0.1, 2, 2}, {0.1, 2, 0}};
  for (const auto& w : windows) {
    EXPECT_EQ(feed_window(v.get(), w.k), w.result);
    EXPECT_EQ(v->bad_windows, w.bad);
  }
  EXPECT_EQ(v->in_use, 0);
  EXPECT_EQ(v->reversions, 1u);
  EXPECT_EQ(v->required_windows, 2u);
  // Scaling keeps the shape of the loudness, so the correlation stays at 1.00 and it is the ratio
  // of 0.10 that condemns the window.
  EXPECT_STREQ(v->reason, "shadow/canon correlation 1.00, level ratio 0.10 (driver variant or unsupported feature)");

  EXPECT_EQ(feed_window(v.get(), 1.0), 1);
  EXPECT_EQ(v->in_use, 0) << "the next take-over needs two good windows";
  EXPECT_EQ(feed_window(v.get(), 1.0), 1);
  EXPECT_EQ(v->in_use, 1);
}

TEST(SpuShadowVerifier, CalibratesTheGainOnThreeAlikeRatios) {
  auto v = fresh_verifier();
  for (double k : {1.30, 1.28, 1.32}) EXPECT_EQ(feed_window(v.get(), k), 0) << "calibration windows are not judged";
  EXPECT_EQ(v->calibrated, 1);
  // The mean of the three ratios is 1.30, and the gain is its inverse, about 0.769.
  EXPECT_NEAR(v->gain, 1 / 1.30, 1e-4);
  // Calibration sets the gain only; a take-over still needs a good window afterwards.
  EXPECT_EQ(v->in_use, 0);

  auto u = fresh_verifier();
  for (double k : {1.3, 1.6, 1.3}) feed_window(u.get(), k);
  // 1.6 is about 14% above the mean, so the gain stays at 1 and the three ratios remain counted.
  EXPECT_EQ(u->calibrated, 0) << "1.6 is more than 10% off the mean of 1.4";
  EXPECT_EQ(u->cal_count, 3u);
  EXPECT_EQ(u->gain, 1.0f);
}

TEST(SpuShadowVerifier, QuietWindowsAreDiscarded) {
  auto v = fresh_verifier();
  // The state is set to values other than the initial ones, so a reset would show as well as a
  // judgment. At normal loudness the ratio of 0.1 would count as bad.
  v->in_use = 1;
  v->bad_windows = 1;
  v->good_windows = 2;
  v->gain = 0.8f;
  EXPECT_EQ(feed_window(v.get(), 0.1, 0.001), 0);
  EXPECT_EQ(v->hist_count, 0u);
  EXPECT_EQ(v->in_use, 1);
  EXPECT_EQ(v->bad_windows, 1u);
  EXPECT_EQ(v->good_windows, 2u);
  EXPECT_EQ(v->gain, 0.8f);
  EXPECT_EQ(v->reversions, 0u);
}

using SpuShadow = SpuTest;

TEST_F(SpuShadow, SwitchFollowsTheEnvironmentOverTheSetting) {
  struct Case {
    const char* env;  // nullptr: unset
    // Where the variable is set, the setting is the opposite of the expected result, so only the
    // variable can explain it. The setting decides only when the variable is unset; an empty
    // string counts as set and means off.
    int setting, on;
  } cases[] = {{"yes", 0, 1}, {"1", 0, 1},    {"on", 0, 1}, {"O", 0, 1}, {"true", 0, 1}, {"Y", 0, 1},
               {"0", 1, 0},   {"no", 1, 0},   {"", 1, 0},   {"x", 1, 0}, {nullptr, 1, 1}, {nullptr, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.env ? c.env : "(unset)");
    if (c.env) setenv("PSX_AUDIO_SHADOW", c.env, 1);
    else unsetenv("PSX_AUDIO_SHADOW");
    spu_shadow_set_enabled(c.setting);
    EXPECT_EQ(spu_shadow_enabled(), c.on);
    // spu_init returns the state of the switch.
    EXPECT_EQ(spu_init(), c.on);
    ShadowInfo info;
    spu_shadow_get_info(&info);
    EXPECT_EQ(info.enabled, uint32_t(c.on));
    EXPECT_EQ(info.gain, 1.0f);
  }
  setenv("PSX_AUDIO_SHADOW", "yes", 1);
  spu_shadow_set_enabled(0);
  // This query reads the variable and keeps the answer, so the change to "no" is not seen until
  // spu_shadow_set_enabled discards it.
  EXPECT_EQ(spu_shadow_enabled(), 1);
  setenv("PSX_AUDIO_SHADOW", "no", 1);
  EXPECT_EQ(spu_shadow_enabled(), 1) << "resolved once";
  spu_shadow_set_enabled(0);
  EXPECT_EQ(spu_shadow_enabled(), 0) << "read again after set_enabled";
  // The variable belongs to the whole process and would otherwise reach later tests.
  unsetenv("PSX_AUDIO_SHADOW");
}

// A square wave on voice 0 whose volume follows a slow staircase, so the
// loudness of both mixes has a contour for the verifier to correlate.
struct SquareVoice {
  uint16_t peak;
  // Counts on across render_calls, so that calls made one at a time continue the staircase.
  int call = 0;

  SquareVoice(uint16_t peak_volume) : peak(peak_volume) {
    // Flag 0x04 marks the loop start and 0x03 ends the sample and jumps back to it. The voice thus
    // repeats 28 samples of nibble 6 and 28 of nibble 0xA, which is -6.
    put_block(0x1000, 0x00, 0x04, 0x6);
    put_block(0x1010, 0x00, 0x03, 0xA);
    setup_voice(0, {});
    w(kMainL, 0x3FFF);
    w(kMainR, 0x3FFF);
    w(kCtrl, kEnable);
    key_on(0);
  }

  // Renders `calls` calls of 2,048 frames into one vector.
  std::vector<SpuFrame> render_calls(int calls) {
    std::vector<SpuFrame> all;
    for (int i = 0; i < calls; ++i, ++call) {
      // Four steps from a quarter of the peak to the full peak: 0x3FFF gives 4,095, 8,191, 12,287
      // and 16,383.
      const uint16_t vol = uint16_t(peak * (1 + call % 4) / 4);
      w(voice_reg(0, VOL_L), vol);
      w(voice_reg(0, VOL_R), vol);
      const auto part = render(SPU_RENDER_TAP_FRAMES);
      all.insert(all.end(), part.begin(), part.end());
    }
    return all;
  }
};

TEST_F(SpuShadow, TakesOverInTheCallThatJudgesTheFirstGoodWindow) {
  constexpr int kCalls = kWindow / SPU_RENDER_TAP_FRAMES;  // 32
  // The reference run, made with the shadow off, goes one call past the window so that the frames
  // after the take-over can be compared too.
  const auto canonical = SquareVoice(0x3FFF).render_calls(kCalls + 1);

  spu_shadow_set_enabled(1);
  // Starting again from a fresh SPU lets the second run repeat the first frame for frame.
  ASSERT_EQ(spu_init(), 1);
  const auto mixed = SquareVoice(0x3FFF).render_calls(kCalls + 1);
  ShadowInfo info;
  spu_shadow_get_info(&info);
  EXPECT_EQ(info.in_use, 1u) << info.correlation << " " << info.level_ratio;
  EXPECT_NEAR(info.level_ratio, 1.0, 0.05);

  // The window fills at the end of call 32, and that whole call is already replaced, so the
  // outputs must be identical only up to frame 31 x 2,048 = 63,488.
  const size_t takeover = size_t(kCalls - 1) * SPU_RENDER_TAP_FRAMES;
  for (size_t i = 0; i < takeover; ++i) {
    ASSERT_EQ(mixed[i].left, canonical[i].left) << i;
    ASSERT_EQ(mixed[i].right, canonical[i].right) << i;
  }
  // The cubic mix leads the Gaussian one by a few samples: compare levels.
  int differ = 0;
  double level_mixed = 0, level_canonical = 0;
  for (size_t i = takeover; i < mixed.size(); ++i) {
    // Differences are counted in the judging call alone, while the levels also cover the call
    // after it.
    differ += i < takeover + SPU_RENDER_TAP_FRAMES && mixed[i].left != canonical[i].left;
    level_mixed += std::abs(mixed[i].left);
    level_canonical += std::abs(canonical[i].left);
  }
  EXPECT_GT(differ, 1000) << "the cubic mix replaced the frames of the judging call";
  EXPECT_NEAR(level_mixed / level_canonical, 1.0, 0.05);
}

TEST_F(SpuShadow, GivesUpWhenTheMixesDivergeAndSaysWhyOnce) {
  spu_shadow_set_enabled(1);
  spu_init();
  // A quiet voice, roughly 1,500 at its peak, so that the 8,000 threshold below tells a mix with
  // CD audio from one without.
  SquareVoice voice(0x0400);
  voice.render_calls(kWindow / SPU_RENDER_TAP_FRAMES);
  ShadowInfo info;
  spu_shadow_get_info(&info);
  ASSERT_EQ(info.in_use, 1u);

  // CD audio is not in the shadow mix: three bad windows drop it.
  w(kCdVolL, 0x7FFF);
  w(kCdVolR, 0x7FFF);
  // Control bit 0 lets CD audio into the mix.
  w(kCtrl, kEnable | 0x0001);
  std::vector<int16_t> cd(2 * SPU_RENDER_TAP_FRAMES, 16384);
  ::testing::internal::CaptureStderr();
  int dropped_in = -1;
  std::vector<SpuFrame> before_drop;
  for (int call = 0; call < 3 * 32 && dropped_in < 0; ++call) {
    // Each call gets as many stereo frames as it renders, so the CD audio does not run dry within
    // a window.
    spu_cd_audio_push(cd.data(), SPU_RENDER_TAP_FRAMES);
    const auto out = voice.render_calls(1);
    spu_shadow_get_info(&info);
    if (!info.in_use) {
      dropped_in = call;
      for (const SpuFrame& f : out) ASSERT_GT(std::abs(f.left), 8000) << "the judging call keeps the canonical mix";
    } else {
      // Overwritten on each call, so after the loop it holds the last output before the drop.
      before_drop = out;
    }
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  // The third window ends with call 96, which is index 95.
  EXPECT_EQ(dropped_in, 3 * 32 - 1);
  for (const SpuFrame& f : before_drop) EXPECT_LT(std::abs(f.left), 8000) << "the shadow mix has no CD audio";
  EXPECT_EQ(info.reversions, 1u);
  const std::string prefix = "[spu_shadow] DEGRADED: reverting to canon SPU mix \xE2\x80\x94 ";
  // Searching backward from position 0 can match only at the start of the text.
  ASSERT_EQ(err.rfind(prefix, 0), 0u) << err;
  // Comparing the whole captured text also shows that the message was printed just once.
  EXPECT_EQ(err, prefix + info.reason + "\n") << "one line";
  EXPECT_NE(std::string(info.reason).find("(driver variant or unsupported feature)"), std::string::npos);
}

}  // namespace
}  // namespace spu_test
