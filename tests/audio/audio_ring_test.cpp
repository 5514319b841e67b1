// Audio output ring: construction errors and size, the prefill, resampling
// 44,100 to 48,000 (a sine's frequency and level), overflow, underrun fades,
// and the rate controller's dead band, saturation and slew.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "frontend/audio_ring.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Ring {
  RabState s{};
  explicit Ring(int channels = 2, double in = 44100.0, double out = 48000.0) {
    RabConfig c;
    rab_config_defaults(&c);
    c.channels = channels;
    c.source_rate = in;
    c.output_rate = out;
    EXPECT_EQ(rab_init(&s, &c), 0);
  }
  ~Ring() { rab_free(&s); }
};

// A sine source: `level` peak, `hz` at `rate`, written into every channel.
struct Sine {
  double hz, rate, level;
  int channels;
  uint64_t n = 0;
  std::vector<int16_t> next(int frames) {
    std::vector<int16_t> out;
    for (int i = 0; i < frames; ++i, ++n) {
      const int16_t v = int16_t(std::lround(level * std::sin(2 * kPi * hz * double(n) / rate)));
      for (int c = 0; c < channels; ++c) out.push_back(v);
    }
    return out;
  }
};

// Magnitude (peak amplitude) of one frequency over a run of samples.
double tone_level(const std::vector<double>& x, double hz, double rate) {
  std::complex<double> acc;
  for (size_t i = 0; i < x.size(); ++i) acc += x[i] * std::polar(1.0, -2 * kPi * hz * double(i) / rate);
  return 2.0 * std::abs(acc) / double(x.size());
}

TEST(AudioRing, InitErrors) {
  struct Case {
    const char* what;
    void (*edit)(RabConfig&);
    int code;
  } cases[] = {
      {"defaults", [](RabConfig&) {}, 0},
      {"three channels", [](RabConfig& c) { c.channels = 3; }, 2},
      {"odd taps", [](RabConfig& c) { c.taps = 31; }, 3},
      {"two taps", [](RabConfig& c) { c.taps = 2; }, 3},
      {"eight phases", [](RabConfig& c) { c.phases = 8; }, 4},
      {"source rate 0", [](RabConfig& c) { c.source_rate = 0; }, 5},
      {"negative output rate", [](RabConfig& c) { c.output_rate = -1; }, 5},
  };
  for (const Case& k : cases) {
    RabConfig c;
    rab_config_defaults(&c);
    k.edit(c);
    RabState s{};
    EXPECT_EQ(rab_init(&s, &c), k.code) << k.what;
    rab_free(&s);
  }
  RabConfig c;
  rab_config_defaults(&c);
  RabState s{};
  EXPECT_EQ(rab_init(nullptr, &c), 1);
  EXPECT_EQ(rab_init(&s, nullptr), 1);
  rab_free(nullptr);
}

TEST(AudioRing, FrontEndShape) {
  Ring r;
  EXPECT_EQ(r.s.capacity, 12382);  // 280 ms of 44.1 kHz plus taps + 2
  EXPECT_EQ(r.s.half, 16);
  EXPECT_DOUBLE_EQ(r.s.read_pos, 15.0);
  EXPECT_DOUBLE_EQ(r.s.step, 44100.0 / 48000.0);
  // Unit gain at DC: every phase's row sums to 1.
  for (int p = 0; p < r.s.cfg.phases; p += 37) {
    double sum = 0;
    for (int k = 0; k < r.s.cfg.taps; ++k) sum += r.s.table[p * r.s.cfg.taps + k];
    EXPECT_NEAR(sum, 1.0, 1e-5) << "phase " << p;
  }
}

// The front end's traffic: 735-frame bursts at 44,100 in, 1,024-frame
// pulls at 48,000 out, interleaved as their clocks say.
void run_sine(int channels) {
  Ring r(channels);
  Sine sine{1000.0, 44100.0, 12000.0, channels};
  std::vector<double> played;
  double t_push = 0, t_pull = 0;
  bool saw_start = false;
  while (played.size() < 48000) {
    if (t_push <= t_pull) {
      const auto f = sine.next(735);
      rab_push(&r.s, f.data(), 735);
      t_push += 735 / 44100.0;
      continue;
    }
    const double fill = rab_fill_ms(&r.s);
    std::vector<int16_t> out(1024 * channels);
    rab_pull(&r.s, out.data(), 1024);
    t_pull += 1024 / 48000.0;
    if (!r.s.started) {
      ASSERT_LT(fill, 180.0);
      for (int16_t v : out) {
        ASSERT_EQ(v, 0) << "silence until 180 ms are buffered";
      }
      continue;
    }
    if (!saw_start) {
      ASSERT_GE(fill, 180.0);
      saw_start = true;
      continue;  // skip the 3 ms fade-in
    }
    for (int i = 0; i < 1024; ++i) {
      played.push_back(out[i * channels]);
      if (channels == 2) {
        ASSERT_EQ(out[2 * i], out[2 * i + 1]);
      }
    }
  }
  EXPECT_EQ(r.s.stats.underrun_frames, 0u);
  // 50 ms windows, each matched to the pitch the controller's nudge (at
  // most 0.5 %) gives it at that moment.
  for (size_t at = 0; at + 2400 <= played.size(); at += 2400) {
    const std::vector<double> w(played.begin() + long(at), played.begin() + long(at) + 2400);
    double best = 0, best_hz = 0;
    for (double hz = 990.0; hz <= 1010.0; hz += 0.5) {
      const double level = tone_level(w, hz, 48000.0);
      if (level > best) best = level, best_hz = hz;
    }
    EXPECT_NEAR(best, 12000.0, 12000.0 * 0.01) << "window at " << at;
    EXPECT_NEAR(best_hz, 1000.0, 5.0) << "window at " << at;
    EXPECT_LT(tone_level(w, 2000.0, 48000.0), 120.0) << "window at " << at;
  }
}

TEST(AudioRing, SineResampledAfterPrefill) { run_sine(2); }
TEST(AudioRing, MonoSineResampled) { run_sine(1); }

TEST(AudioRing, OverflowDropsTheOldest) {
  Ring r;
  std::vector<int16_t> frames(2 * 20000, 100);
  // The ring keeps fewer than capacity - 1 frames ahead of the reader,
  // which starts at 15.
  rab_push(&r.s, frames.data(), int32_t(r.s.capacity + 13));
  EXPECT_EQ(r.s.stats.overflow_frames, 0u);
  rab_push(&r.s, frames.data(), 100);
  EXPECT_EQ(r.s.stats.overflow_frames, 100u);
  EXPECT_DOUBLE_EQ(r.s.read_pos, 115.0);
  EXPECT_EQ(r.s.stats.frames_pushed, uint64_t(r.s.capacity + 113));
  EXPECT_LT(double(r.s.write_pos) - r.s.read_pos, double(r.s.capacity - 1));
}

TEST(AudioRing, StarvationHoldsAndFadesTheLastFrame) {
  Ring r(2, 48000.0, 48000.0);
  const int prefill = int(48000 * 0.18) + 32;
  std::vector<int16_t> dc(2 * prefill, 8000);
  rab_push(&r.s, dc.data(), prefill);
  std::vector<int16_t> out(2 * 9000);
  rab_pull(&r.s, out.data(), 9000);  // the ring runs dry inside this pull
  ASSERT_TRUE(r.s.started);
  const uint64_t underruns = r.s.stats.underrun_frames;
  EXPECT_GT(underruns, 0u);
  EXPECT_EQ(out[2 * 1000], 8000) << "fully faded in after 3 ms";
  // The tail fades from the held frame to zero over 144 frames.
  const int starved = 9000 - int(underruns);  // the first starved frame
  EXPECT_GT(out[2 * starved], 0);
  EXPECT_LT(out[2 * starved], 8000);
  EXPECT_EQ(out[2 * (starved + 143)], 0);
  // Starvation is not the prefill again: a few frames play at once.
  rab_push(&r.s, dc.data(), 64);
  rab_pull(&r.s, out.data(), 16);
  EXPECT_GT(out[2 * 15], 0);
  EXPECT_EQ(r.s.stats.underrun_frames, underruns);
  EXPECT_EQ(r.s.stats.frames_pulled, 9000u + 16u);
}

TEST(AudioRing, DeadBandAroundTheTarget) {
  // A fill within 0.9 ms of the target counts as no error; 1.5 ms off
  // does not. Each case starts from a smoothed error of 0.1.
  for (double offset : {-0.9, 0.9, 1.5}) {
    Ring r;
    const double frames_ahead = (180.0 + offset) * 44.1;
    std::vector<int16_t> f(2 * 20000);
    const int n = int(std::lround(frames_ahead + 15));
    rab_push(&r.s, f.data(), n);
    const double fill = rab_fill_ms(&r.s);
    r.s.smoothed_error = 0.1;
    std::vector<int16_t> out(2 * 480);
    rab_pull(&r.s, out.data(), 480);  // dt = 10 ms
    const double error = std::fabs(offset) < 1.0 ? 0.0 : (fill - 180.0) / 180.0;
    EXPECT_NEAR(r.s.smoothed_error, 0.1 + (error - 0.1) * 10.0 / 85.0, 1e-12) << offset;
  }
}

TEST(AudioRing, PersistentOverfillSaturatesAtTheSlewRate) {
  Ring r;
  std::vector<int16_t> f(2 * 20000);
  const int ahead = int(270.0 * 44.1);  // 50 % over the target
  rab_push(&r.s, f.data(), ahead + 15);
  std::vector<int16_t> out(2 * 1024);
  const double dt = 1024 / 48000.0;
  double prev = 0;
  double consumed_to = r.s.read_pos;
  for (int i = 0; i < 3 * 47; ++i) {  // three seconds of pulls
    rab_pull(&r.s, out.data(), 1024);
    const double c = r.s.stats.correction;
    EXPECT_GE(c, prev);
    EXPECT_LE(c - prev, 0.0075 * dt + 1e-12) << "pull " << i;
    EXPECT_LE(c, 0.005);
    prev = c;
    // Top the ring up by what was read, so the fill stays 50 % over.
    const int refill = int(r.s.read_pos - consumed_to);
    rab_push(&r.s, f.data(), refill);
    consumed_to += refill;
  }
  EXPECT_DOUBLE_EQ(r.s.stats.correction, 0.005);
  EXPECT_DOUBLE_EQ(r.s.step, 1.005 * 44100.0 / 48000.0);
  RabStats st;
  rab_get_stats(&r.s, &st);
  EXPECT_NEAR(st.fill_ms, 270.0, 1.0);
}

}  // namespace
