// SPU mixer: the frame's order (sweeps, voices, CD audio, capture, reverb at
// half rate, main volume), the quiet and disabled paths, taps and statistics.
#include <cstdlib>
#include <random>

#include "spu_fixture.h"

namespace spu_test {
namespace {

using SpuMixer = SpuTest;

void push_cd(int16_t l, int16_t r, int frames) {
  std::vector<int16_t> f;
  for (int i = 0; i < frames; ++i) {
    f.push_back(l);
    f.push_back(r);
  }
  spu_cd_audio_push(f.data(), frames);
}

SpuCdAudioStats cd_stats() {
  SpuCdAudioStats s;
  spu_cd_audio_get_stats(&s);
  return s;
}

// A voice looping one block of a constant sample forever.
void steady_voice(uint32_t v, uint8_t nibble, VoiceSetup s = {}) {
  put_block(s.start, 0x00, 0x07, nibble);
  setup_voice(v, s);
  key_on(v);
}

TEST_F(SpuMixer, DisabledSpuRendersSilenceButCountsFrames) {
  push_cd(1000, 1000, 100);
  w(kCdVolL, 0x7FFF);
  w(kMainL, 0x3FFF);
  w(kCtrl, 0x0005);  // CD audio on, SPU off
  steady_voice(0, 0x4);
  const uint64_t tap3 = audio_trace_tap_total(AUDIO_TAP_VOICE_MIX);
  const auto out = render(50);
  for (const SpuFrame& f : out) EXPECT_EQ(f.left | f.right, 0);
  EXPECT_EQ(cd_stats().frame_count, 100u) << "the ring is not drained";
  EXPECT_EQ(spu_ram_half(0), 0) << "no capture";
  EXPECT_EQ(global_state().capture_pos, 0u);
  EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_VOICE_MIX), tap3) << "tap 3 hears nothing";
  EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_SPU_OUT), 50u);
  SpuDebugInfo d;
  spu_debug_info(&d);
  EXPECT_EQ(d.render_frames, 50u);
  EXPECT_EQ(d.nonzero_frames, 0u);
  EXPECT_EQ(voice_state(0).sample_idx, 28) << "voices do not run";
}

TEST_F(SpuMixer, NegativeMainVolumeInvertsAndSaturates) {
  w(kCtrl, kEnable | 0x0001);
  w(kCdVolL, 0x7FFF);
  w(kCdVolR, 0x7FFF);
  w(kMainL, 0x4000);  // level -32768
  w(kMainR, 0x3FFF);
  push_cd(10000, 10000, 1);
  auto out = render(1);
  const int32_t cd = (32767 * 10000) >> 15;
  EXPECT_EQ(out[0].left, (cd * -32768) >> 15);
  EXPECT_EQ(out[0].right, (cd * 32766) >> 15);

  // A full-scale negative sum meets the -32768 level: +32,767.
  steady_voice(0, 0x8, {.vol_l = 0x3FFF});
  render(4);
  push_cd(-32768, 0, 1);
  out = render(1);
  EXPECT_EQ(out[0].left, 32767);
}

TEST_F(SpuMixer, CdAudioDrainsAndIsCapturedEvenWhenDisabled) {
  w(kCtrl, kEnable | 0x0004);  // CD audio off, "into reverb" alone does nothing
  w(kCdVolL, 0x7FFF);
  w(kCdVolR, 0x7FFF);
  w(kMainL, 0x3FFF);
  w(kMainR, 0x3FFF);
  w(kVLout, 0x7FFF);
  w(kVRout, 0x7FFF);
  w(kReverbRegs + 0x3C, 0x7FFF);  // vLIN
  w(kReverbRegs + 0x3E, 0x7FFF);  // vRIN
  w(kMBase, 0xF000);
  w(kCtrl, kEnable | 0x0084);
  push_cd(1000, -2000, 10);
  auto out = render(12);
  for (const SpuFrame& f : out) EXPECT_EQ(f.left | f.right, 0);
  EXPECT_EQ(cd_stats().frame_count, 0u);
  EXPECT_EQ(cd_stats().underflow_frames, 0u) << "no underflow with CD audio off";
  for (uint32_t k = 0; k < 12; ++k) {
    EXPECT_EQ(spu_ram_half(0x000 + 2 * k), k < 10 ? 1000 : 0) << k;
    EXPECT_EQ(spu_ram_half(0x400 + 2 * k), k < 10 ? -2000 : 0) << k;
  }
  for (uint32_t a = 0x78000; a < 0x80000; a += 2) ASSERT_EQ(spu_ram_half(a), 0) << "nothing reached the reverb";

  w(kCtrl, kEnable | 0x0001);
  render(3);
  EXPECT_EQ(cd_stats().underflow_frames, 3u) << "underflows count with CD audio on after a push";
}

TEST_F(SpuMixer, ReverbStartsOnTheSecondFrameAndKeepsPlayingItsArea) {
  // A work area full of one value, writes off, no reverb input: only the
  // second all-pass taps reach the output, as vLOUT x value.
  w(kMBase, 0xF000);
  for (uint32_t a = 0x78000; a < 0x80000; a += 2) spu_ram_set_half(a, 20000);
  w(kVLout, 0x7FFF);
  w(kVRout, 0x4000);
  w(kMainL, 0x3FFF);
  w(kMainR, 0x3FFF);
  w(kCtrl, kEnable);
  const auto out = render(4);
  const int32_t rev_l = (20000 * 32767) >> 15, rev_r = (20000 * 16384) >> 15;
  EXPECT_EQ(out[0].left, 0) << "frame 0 only holds the input";
  EXPECT_EQ(out[1].left, ((rev_l >> 1) * 32766) >> 15) << "half of the first output";
  EXPECT_EQ(out[1].right, ((rev_r >> 1) * 32766) >> 15);
  EXPECT_EQ(out[2].left, (rev_l * 32766) >> 15);
  EXPECT_EQ(out[3].left, (rev_l * 32766) >> 15);

  for (uint32_t a = 0x78000; a < 0x80000; a += 2) spu_ram_set_half(a, 0);
  const auto quiet = render(4);
  EXPECT_EQ(quiet[3].left, 0) << "a zeroed area is silent";
}

TEST_F(SpuMixer, MainLevelIsTakenBeforeItsSweepAndVoiceVolumesAfterTheirs) {
  w(kCtrl, kEnable | 0x0001);
  w(kCdVolL, 0x7FFF);
  w(kMainL, 0x8000);  // linear increase from 0: 14336 a frame
  push_cd(20000, 0, 3);
  auto out = render(3);
  const int32_t cd = (32767 * 20000) >> 15;
  EXPECT_EQ(out[0].left, 0);
  EXPECT_EQ(out[1].left, (cd * 14336) >> 15);
  EXPECT_EQ(out[2].left, (cd * 28672) >> 15);

  spu_init();
  w(kCtrl, kEnable);
  w(kMainL, 0x3FFF);
  steady_voice(1, 0x4, {.vol_l = 0x8000});
  out = render(3);
  // Voice 1's enveloped samples are in its capture area.
  const int32_t e1 = spu_ram_half(0x802), e2 = spu_ram_half(0x804);
  ASSERT_NE(e1, 0);
  EXPECT_EQ(out[1].left, (((28672 * e1) >> 15) * 32766) >> 15) << "two steps by frame 1";
  EXPECT_EQ(out[2].left, (((32767 * e2) >> 15) * 32766) >> 15) << "three steps by frame 2, clipped";
}

TEST_F(SpuMixer, VoiceMixTapCoversTheFirst2048FramesOfACall) {
  w(kCtrl, kEnable);
  w(kMainL, 0x3FFF);
  steady_voice(0, 0x4);
  auto out = render(3000);
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.frames[AUDIO_TAP_VOICE_MIX], 3000u) << "2,048 mix frames, then 952 zeros";
  EXPECT_EQ(s.nonzero[AUDIO_TAP_VOICE_MIX], 2047u) << "frame 0 is silent (level 0)";
  EXPECT_EQ(s.frames[AUDIO_TAP_SPU_OUT], 3000u);
  EXPECT_EQ(s.nonzero[AUDIO_TAP_SPU_OUT], 2999u) << "all 3,000 frames are rendered";
  EXPECT_NE(out[2999].left, 0);
  SpuDebugInfo d;
  spu_debug_info(&d);
  EXPECT_EQ(d.render_frames, 3000u);
  EXPECT_EQ(d.nonzero_frames, 2999u);
  EXPECT_EQ(d.last_peak, std::abs(out[2999].left));
  EXPECT_EQ(d.peak, d.last_peak);

  spu_render(nullptr, 5);
  spu_render(out.data(), 0);
  spu_debug_info(&d);
  EXPECT_EQ(d.render_frames, 3000u);

  key_off(0);
  render(2);  // the release takes two frames
  render(5);
  spu_debug_info(&d);
  EXPECT_EQ(d.last_peak, 0) << "the call's own peak";
  EXPECT_GT(d.peak, 0);
}

TEST_F(SpuMixer, QuietPathSkipsTheVoiceStage) {
  w(kCtrl, kEnable);
  w(voice_reg(0, VOL_L), 0x8000);  // a sweep on an idle voice
  w(kMainL, 0x8000);
  const uint64_t tap3 = audio_trace_tap_total(AUDIO_TAP_VOICE_MIX);
  render(2100);
  EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_VOICE_MIX), tap3 + 2100) << "zeros for every frame";
  EXPECT_EQ(r(voice_reg(0, VOL_L)), 0) << "voice sweeps wait for an active voice";
  EXPECT_EQ(r(kMainL), 0x7FFF) << "main sweeps run";
  EXPECT_EQ(global_state().capture_pos, (2100u * 2) & 0x3FF);

  steady_voice(5, 0x4, {.start = 0x2000});
  render(1);
  EXPECT_EQ(r(voice_reg(0, VOL_L)), 14336);
}

TEST_F(SpuMixer, CaptureWritesAreTestedForTheInterrupt) {
  struct Case {
    uint16_t unit;
  } cases[] = {{0x000}, {0x080}, {0x100}, {0x180}, {0x181}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.unit);
    spu_init();
    w(kIrqAddr, c.unit);
    w(kXferAddr, 0x4000);
    w(kCtrl, kEnable | kIrqEnable);
    render(8);  // capture positions 0x0..0xE
    const auto ev = events();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].addr, uint32_t(c.unit) * 8);
  }
}

// Everything a render leaves behind: the snapshot section, sound RAM, the
// statistics and the event ring.
struct SpuAfter {
  std::vector<uint8_t> state;
  std::vector<uint8_t> ram;
  uint64_t nonzero = 0;
  int32_t peak = 0;
  std::vector<SpuEvent> events;
};

SpuAfter spu_after() {
  SpuAfter a;
  a.state.resize(spu_snapshot_bytes());
  spu_snapshot_write(a.state.data());
  a.ram.assign(spu_get_ram(), spu_get_ram() + SPU_RAM_BYTES);
  SpuDebugInfo d;
  spu_debug_info(&d);
  a.nonzero = d.nonzero_frames;
  a.peak = d.peak;
  a.events = events(4096);
  return a;
}

// A random scene: looping and ending voices, fixed and sweeping volumes,
// noise, some voices keyed off mid-way, the reverb on a random area, the
// sound-RAM interrupt armed somewhere; rendered in calls of random sizes.
SpuAfter play_scene(uint32_t seed, int shadow) {
  spu_shadow_set_enabled(shadow);
  spu_init();
  std::mt19937 rng(seed);
  uint8_t* ram = spu_get_ram();
  for (uint32_t a = 0x1000; a < 0x8000; ++a) ram[a] = uint8_t(rng());
  for (uint32_t b = 0x1000; b < 0x8000; b += 16) {
    ram[b] = uint8_t(rng() % 0x50);
    ram[b + 1] = uint8_t(rng() % 8 == 0 ? rng() & 7 : 0);
  }
  const uint32_t playing = rng() % 25;
  for (uint32_t v = 0; v < 24; ++v) {
    VoiceSetup vs;
    vs.start = 0x1000 + 16 * (rng() % 0x600);
    vs.pitch = uint16_t(rng() % 0x4000);
    vs.adsr_lo = uint16_t(rng());
    vs.adsr_hi = uint16_t(rng());
    vs.vol_l = uint16_t(rng() % 3 == 0 ? 0x8000 | (rng() & 0x707F) : rng() & 0x7FFF);
    vs.vol_r = uint16_t(rng() % 3 == 0 ? 0x8000 | (rng() & 0x707F) : rng() & 0x7FFF);
    setup_voice(v, vs);
    w(voice_reg(v, REPEAT), uint16_t((0x1000 + 16 * (rng() % 0x600)) / 8));
  }
  w(kMBase, uint16_t(0xE000 + rng() % 0x2000));
  for (uint32_t k = 0; k < 32; ++k) w(kReverbRegs + 2 * k, uint16_t(k < 2 || k >= 10 ? rng() % 0x400 : rng()));
  w(kVLout, uint16_t(rng()));
  w(kVRout, uint16_t(rng()));
  w(kMainL, 0x3FFF);
  w(kMainR, uint16_t(0x8000 | (rng() & 0x707F)));
  w(kEonLo, uint16_t(rng()));
  w(kNonLo, uint16_t(rng() % 4 == 0 ? rng() : 0));
  w(kIrqAddr, uint16_t(rng() % 0x10000));
  w(kCtrl, uint16_t(kEnable | 0x0080 | (rng() % 2 ? kIrqEnable : 0) | (rng() & 0x3F00)));
  const uint32_t on = playing == 24 ? 0xFFFFFFu : (1u << playing) - 1;
  w(kKonLo, uint16_t(on));
  w(kKonHi, uint16_t(on >> 16));
  for (int call = 0; call < 12; ++call) {
    render(int32_t(1 + rng() % 700));
    if (rng() % 3 == 0) key_off(rng() % 24);
  }
  return spu_after();
}

TEST_F(SpuMixer, PlayingVoicesAloneMixAsTheFullVoiceLoop) {
  // With the float shadow on, every voice is visited each frame (its tap
  // needs the volumes); without it only the playing ones. The two leave the
  // same state, sound RAM, statistics and events.
  for (uint32_t seed = 1; seed <= 24; ++seed) {
    SCOPED_TRACE(seed);
    const SpuAfter full = play_scene(seed, 1);
    const SpuAfter alone = play_scene(seed, 0);
    EXPECT_EQ(alone.state, full.state);
    EXPECT_TRUE(alone.ram == full.ram);
    EXPECT_EQ(alone.nonzero, full.nonzero);
    EXPECT_EQ(alone.peak, full.peak);
    ASSERT_EQ(alone.events.size(), full.events.size());
    for (size_t i = 0; i < full.events.size(); ++i) {
      EXPECT_EQ(alone.events[i].kind, full.events[i].kind) << i;
      EXPECT_EQ(alone.events[i].voice, full.events[i].voice) << i;
      EXPECT_EQ(alone.events[i].addr, full.events[i].addr) << i;
    }
  }
  spu_shadow_set_enabled(0);
}

}  // namespace
}  // namespace spu_test
