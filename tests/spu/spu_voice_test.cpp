// SPU voices: the Gaussian table, ADPCM decoding and block flags, the ADSR
// envelope, volume sweeps, pitch and noise.
#include "spu_fixture.h"

namespace spu_test {
namespace {

using SpuVoices = SpuTest;

// The enveloped sample voice 1 wrote into its capture area in frame k of the
// first 512 frames after spu_init.
int16_t voice1_capture(uint32_t k) { return spu_ram_half(0x800 + 2 * (k & 0x1FF)); }

// Renders one frame at a time and reads ENV after each, so entry 0 is the level after the first of
// these frames. The voice stays where the last frame left it, and a later call carries on from
// there.
std::vector<int16_t> env_trace(uint32_t v, int frames) {
  std::vector<int16_t> t;
  for (int i = 0; i < frames; ++i) {
    render(1);
    t.push_back(int16_t(r(voice_reg(v, ENV))));
  }
  return t;
}

TEST(SpuGauss, TableHoldsTheSpotValuesAndItsShape) {
  const struct {
    int index, value;
  } spots[] = {{0, -1}, {15, -1}, {16, 0}, {22, 0}, {64, 39}, {128, 424},
               {255, 4807}, {256, 4871}, {384, 15948}, {511, 22963}};
  for (const auto& s : spots) EXPECT_EQ(spu_gauss_table[s.index], s.value) << s.index;
  for (int i = 17; i < 512; ++i) EXPECT_GE(spu_gauss_table[i], spu_gauss_table[i - 1]) << i;
  // The four interpolation weights must add up to nearly the same total at every fraction, or a
  // steady signal would ripple. At p = 0 the entries 255, 511, 256 and 0 give 4807 + 22963 + 4871
  // - 1 = 32640.
  for (uint32_t p = 0; p < 256; ++p) {
    EXPECT_GE(gauss_sum(p), 32639) << p;
    EXPECT_LE(gauss_sum(p), 32641) << p;
  }
}

TEST_F(SpuVoices, DecodeHeadersFiltersAndShifts) {
  // The low header digit is the shift, the high one the filter, and every sample of a block has
  // the same nibble. Filter 1 adds 60/64 of the previous sample: 4096, then 4096 + 3840 = 7936,
  // then 4096 + 7440 = 11536. Filter 4 shows the rounding: 122/64 of 1 counts as 2, giving 3,
  // where cutting off would give 2.
  struct Case {
    uint8_t header, nibble;
    int16_t first[3];
  } cases[] = {
      {0x00, 0x8, {-32768, -32768, -32768}},  // shift 0
      {0x0C, 0x8, {-8, -8, -8}},              // shift 12
      {0x0D, 0x7, {7, 7, 7}},                 // shifts 13-15 act as 12
      {0x5D, 0x7, {7, 7, 7}},                 // headers from 0x50: filter 0
      {0x4D, 0x1, {1, 3, 6}},                 // filter 4 (122, -60)
      {0x10, 0x1, {4096, 7936, 11536}},       // filter 1 (60, 0)
      {0x10, 0x7, {28672, 32767, 32767}},     // clamped
  };
  w(kCtrl, kEnable);
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.header));
    put_block(0x1000, c.header, 0x00, c.nibble);
    setup_voice(0, {});
    // Key-on also has to clear the filter history. The 0x4D row follows one that decoded sevens,
    // and its first sample is still a plain 1.
    key_on(0);
    render(1);
    const int16_t* s = g_spu.voices[0].samples();
    EXPECT_EQ(s[0], c.first[0]);
    EXPECT_EQ(s[1], c.first[1]);
    EXPECT_EQ(s[2], c.first[2]);
  }
}

TEST_F(SpuVoices, EndBlockStopsTheVoiceAtTheNextFetch) {
  put_block(0x1000, 0x00, 0x01, 0x3);
  setup_voice(1, {});
  w(kCtrl, kEnable);
  key_on(1);
  render(1);
  EXPECT_EQ(r(kEndxLo), 0x2) << "set when the end block is decoded";
  // With the frame before, this makes 28 frames at one sample each, exactly the block. The voice
  // has nothing left but is not cut until the 29th frame tries to fetch.
  render(27);
  EXPECT_EQ(voice_state(1).active, 1);
  EXPECT_NE(voice1_capture(27), 0);
  render(1);
  EXPECT_EQ(voice1_capture(28), 0) << "the cut voice's last sample is 0";
  EXPECT_EQ(voice_state(1).active, 0);
  auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].kind, SPU_EVENT_END_STOP);
  EXPECT_EQ(ev[1].addr, 0u) << "the repeat address decoding continues at";
}

TEST_F(SpuVoices, EndWithRepeatLoopsAndLoopStartMovesTheRepeatAddress) {
  put_block(0x1000, 0x00, 0x04, 0x1);  // loop start
  put_block(0x1010, 0x00, 0x00, 0x2);
  put_block(0x1020, 0x00, 0x03, 0x3);  // end + repeat
  setup_voice(0, {});
  // The register counts in units of 8 bytes, so this is address 0x2000. It is there to be
  // overwritten when the first block, flagged as loop start, is decoded.
  w(voice_reg(0, REPEAT), 0x0400);
  w(kCtrl, kEnable);
  key_on(0);
  render(1);
  EXPECT_EQ(voice_state(0).repeat_addr, 0x1000u);
  EXPECT_EQ(r(voice_reg(0, REPEAT)), 0x0200) << "the register follows the loop start";
  // 1 + 84 frames: the three blocks last 84, and the 85th fetches the block at 0x1000 again.
  // cur_addr already points at the block after the one being played, hence 0x1010.
  render(28 * 3);
  const SpuVoiceState v = voice_state(0);
  EXPECT_EQ(v.active, 1);
  EXPECT_EQ(v.cur_addr, 0x1010u) << "back at the loop start's block";
  EXPECT_EQ(r(kEndxLo), 0x1);
  auto ev = events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[1].kind, SPU_EVENT_END_LOOP);
  EXPECT_EQ(ev[1].addr, 0x1000u);
}

TEST_F(SpuVoices, BlockAddressesStayInsideSoundRam) {
  put_block(0x7FFF0, 0x00, 0x00, 0x1);
  put_block(0x00000, 0x00, 0x00, 0x2);
  setup_voice(0, {.start = 0x7FFF0});
  w(kCtrl, kEnable);
  key_on(0);
  render(1);
  EXPECT_EQ(voice_state(0).cur_addr, 0u) << "the block after the last is the first";

  // A block address past the last block (a restored state can hold one)
  // restarts at 0.
  put_block(0x00000, 0x00, 0x00, 0x2);
  key_on(0);
  // Set after the key-on so that this is the address the next fetch sees. A block here would run 8
  // bytes past the end of sound RAM. The first sample tells which block was decoded: 0x2000 comes
  // from nibble 2 at address 0, while the last block holds nibble 1.
  g_spu.voices[0].cur_addr = 0x7FFF8;
  render(1);
  EXPECT_EQ(voice_state(0).cur_addr, 0x10u);
  EXPECT_EQ(g_spu.voices[0].samples()[0], 0x2000);
}

TEST_F(SpuVoices, EnvelopePhases) {
  // At rate 0 an attack step is 7 << 11 = 14336, clipped at 32767. A decay step takes half the
  // level, rounded down: 32767, 16383, 8191. Decay ends once the level is no higher than (sustain
  // level + 1) * 0x800, so level 0 runs down to 2047 and level 15 ends at the first step. Sustain
  // then adds 14336 again (16383 to 30719) or, at rate 127, holds.
  struct Case {
    const char* name;
    uint16_t lo, hi;
    std::vector<int16_t> env;  // after each frame
    uint8_t phase;             // after the last
  } cases[] = {
      {"linear attack rate 0 wraps to 0x7FFF, then decay", 0x000F, 0x0000, {14336, 28672, 32767, 16383}, 2},
      {"attack rate 127 never moves", 0x7F0F, 0x0000, {0, 0, 0, 0, 0, 0}, 0},
      {"sustain level 0 decays below 0x800", 0x0000, 0x1FC0, {14336, 28672, 32767, 16383, 8191, 4095, 2047}, 2},
      {"sustain level 15 ends decay at its first step", 0x000F, 0x1FC0, {14336, 28672, 32767, 16383, 16383}, 2},
      {"linear sustain increase clips to 0x7FFF", 0x000F, 0x0000, {14336, 28672, 32767, 16383, 30719, 32767}, 2},
  };
  w(kCtrl, kEnable);
  put_block(0x1000, 0x00, 0x02, 0x1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup_voice(0, {.adsr_lo = c.lo, .adsr_hi = c.hi});
    // Key-on restarts the envelope from 0 although the voice is still playing from the case
    // before.
    key_on(0);
    EXPECT_EQ(env_trace(0, int(c.env.size())), c.env);
    EXPECT_EQ(voice_state(0).env_phase, c.phase);
  }
}

TEST_F(SpuVoices, ExponentialAttackSlowsFrom0x6000) {
  put_block(0x1000, 0x00, 0x02, 0x1);
  setup_voice(0, {.adsr_lo = 0xA00F});  // exponential, shift 8: +56 a sample
  w(kCtrl, kEnable);
  key_on(0);
  const std::vector<int16_t> t = env_trace(0, 700);
  int slow = 0;
  // A step that reaches 0x7FFF may be clipped short, so the comparison stops there. The level
  // passes 0x6000 after 439 steps of 56, which leaves 261 of the 700 frames for the slow part.
  for (size_t i = 1; i < t.size() && t[i] != 0x7FFF; ++i) {
    const int step = t[i] - t[i - 1];
    if (t[i - 1] < 0x6000) {
      EXPECT_EQ(step, 56) << i;
    } else {
      EXPECT_EQ(step, 14) << i;
      ++slow;
    }
  }
  EXPECT_GT(slow, 100);
}

TEST_F(SpuVoices, ReleaseFromAnyLevelAndTheSlowestRates) {
  put_block(0x1000, 0x00, 0x02, 0x1);
  w(kCtrl, kEnable);

  // Key-off during the attack releases from the level reached.
  setup_voice(0, {});
  key_on(0);
  render(2);
  // Two attack steps have brought the level to 28672. The release takes 16384 a frame, giving
  // 12288 and then 0, and reaching 0 ends the voice.
  key_off(0);
  EXPECT_EQ(env_trace(0, 2), (std::vector<int16_t>{12288, 0}));
  EXPECT_EQ(voice_state(0).active, 0);

  // Release shift 31 never leaves its level.
  setup_voice(0, {.adsr_hi = 0x1FDF});
  key_on(0);
  render(3);
  key_off(0);
  EXPECT_EQ(env_trace(0, 200), std::vector<int16_t>(200, 32767));

  // Sustain rate 124 (shift 31) steps once every 32,768 samples.
  setup_voice(0, {.adsr_hi = 0x5F00});  // decreasing, linear
  key_on(0);
  // Three frames of attack and one of decay, so sustain starts with the next frame and the count
  // of 32,768 begins there.
  render(4);
  ASSERT_EQ(voice_state(0).env_phase, 2);
  const int16_t held = int16_t(r(voice_reg(0, ENV)));
  render(32767);
  EXPECT_EQ(int16_t(r(voice_reg(0, ENV))), held);
  render(1);
  EXPECT_EQ(int16_t(r(voice_reg(0, ENV))), held - 8);
}

TEST_F(SpuVoices, SampleUsesTheLevelBeforeTheEnvelopeStep) {
  put_block(0x1000, 0x0C, 0x02, 0x7);  // a steady 7
  setup_voice(1, {.adsr_lo = 0x000F});
  w(kCtrl, kEnable);
  key_on(1);
  render(4);
  // With four equal samples under the filter the result is 32640 * 7 >> 15 = 6. Frame 3 is the
  // first to have all four, as the history before the block is 0.
  const int32_t raw = (gauss_sum(0) * 7) >> 15;
  EXPECT_EQ(voice1_capture(0), 0) << "level 0 in the first frame";
  // Only one 7 carries real weight so far: the filter gives 1, and 1 * 14336 >> 15 is 0.
  EXPECT_EQ(voice1_capture(1), 0);
  EXPECT_EQ(voice1_capture(3), (raw * 32767) >> 15);
}

TEST_F(SpuVoices, ExponentialAttackSlowsByFourAtShiftsTenAndEleven) {
  struct Case {
    const char* name;
    uint16_t adsr_lo;
    int below_step, below_every, above_step, above_every;
  } cases[] = {
      {"shift 10: the base step, every other sample", 0xA80F, 14, 1, 7, 2},
      {"shift 11: the base step, a quarter as often", 0xAC0F, 7, 1, 7, 4},
  };
  put_block(0x1000, 0x00, 0x02, 0x1);
  w(kCtrl, kEnable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    setup_voice(0, {.adsr_lo = c.adsr_lo});
    key_on(0);
    // The leading 0 stands for the level at key-on, so t[i] is the level after i frames and the
    // first step is checked too.
    std::vector<int16_t> t = {0};
    while (t.back() != 0x7FFF && t.size() < 10000) t.push_back(env_trace(0, 1)[0]);
    ASSERT_EQ(t.back(), 0x7FFF);
    int last = 0, slow = 0;
    // The final entry is left out because the clip to 0x7FFF can shorten the last step.
    for (int i = 1; i + 1 < int(t.size()); ++i) {
      if (t[i] == t[i - 1]) continue;
      const bool above = (t[i - 1] & 0x6000) == 0x6000;
      EXPECT_EQ(t[i] - t[i - 1], above ? c.above_step : c.below_step) << i;
      // Counts the frames since the last change. The first slow step must also wait its full
      // interval, so the frame counter may not carry anything over from the fast part.
      EXPECT_EQ(i - last, above ? c.above_every : c.below_every) << i;
      slow += above;
      last = i;
      // Thousands of steps follow, and one wrong step would otherwise report nearly all of them.
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(slow, 1000);
  }
}

TEST_F(SpuVoices, ExponentialReleaseStepsInProportionToTheLevel) {
  put_block(0x1000, 0x00, 0x02, 0x1);
  w(kCtrl, kEnable);
  setup_voice(0, {.adsr_hi = 0x0025});  // release exponential, shift 5: -512 x level / 32768
  key_on(0);
  // Sustain rate 0 climbs back after the decay: 14336, 28672, 32767, 16383, 30719, 32767. The
  // release therefore starts from full level in the sixth frame.
  render(6);
  ASSERT_EQ(int16_t(r(voice_reg(0, ENV))), 32767);
  key_off(0);
  std::vector<int16_t> want;
  int32_t level = 32767;
  for (int i = 0; i < 40; ++i) {
    // The shift rounds towards minus infinity, so the loss is rounded up: 32767 loses 512, then
    // 32255 loses 504. Division would round the other way and the sequences would part.
    level += (-512 * level) >> 15;
    want.push_back(int16_t(level));
  }
  EXPECT_EQ(env_trace(0, 40), want);
}

TEST_F(SpuVoices, HalfPitchInterpolatesWithThePositionFraction) {
  // A block of changing samples: filter 0, shift 4, nibbles 7, -8, 3, -2, ...
  uint8_t* ram = spu_get_ram();
  ram[0x1000] = 0x04;
  ram[0x1001] = 0x02;
  const int8_t nibbles[28] = {7, -8, 3, -2, 6, 1, -5, 4, 0, -7, 2, 5, -3, 7,
                              -1, -6, 4, 2, -8, 6, 1, -4, 3, 0, 5, -2, 7, -7};
  // Two samples to a byte, the earlier one in the low four bits.
  for (int i = 0; i < 14; ++i) ram[0x1002 + i] = uint8_t((nibbles[2 * i] & 15) | (nibbles[2 * i + 1] & 15) << 4);
  setup_voice(1, {.pitch = 0x0800});
  w(kCtrl, kEnable);
  key_on(1);
  auto x = [&](int k) { return k < 0 ? 0 : (int32_t(nibbles[k]) * 4096) >> 4; };  // history 0 before the block
  // 40 frames at half a sample each stop at sample 19, inside the block, so no second fetch comes
  // into play.
  for (uint32_t frame = 0; frame < 40; ++frame) {
    // Read before the frame is rendered, because a sample is scaled by the level from before that
    // frame's envelope step.
    const int32_t env = uint16_t(r(voice_reg(1, ENV)));
    render(1);
    const int i = int(frame / 2);
    // The table is indexed by the top 8 bits of the 12-bit fraction: 0x800 >> 4 = 0x80.
    const uint32_t p = (frame & 1) ? 0x80 : 0;  // the counter's 0x800 as a position fraction
    const int32_t raw = int16_t((spu_gauss_table[255 - p] * x(i - 3) + spu_gauss_table[511 - p] * x(i - 2) +
                                 spu_gauss_table[256 + p] * x(i - 1) + spu_gauss_table[p] * x(i)) >> 15);
    int32_t e = (raw * env) >> 15;
    e = e < -32768 ? -32768 : e > 32767 ? 32767 : e;
    EXPECT_EQ(voice1_capture(frame), e) << frame;
  }
}

TEST(SpuSweep, ExponentialIncreaseSlowsAboveTheThreshold) {
  struct Case {
    uint16_t rate;
    int16_t level;
    // The call counts are whole multiples of the step interval, so the gain is exact. Rate 48 from
    // 0x6100 steps on every eighth call, and 16 calls give 2 * 7. The start levels are far enough
    // from 0x6000 that no row crosses it.
    int calls, gain;
  } cases[] = {
      {36, 0x6100, 4, 4 * 7},   // shift 9: a quarter of 7 << 2 every call
      {40, 0x1000, 2, 2 * 14},  // shift 10 below: 7 << 1 every call
      {40, 0x6100, 8, 4 * 7},   // above: the base step every other call
      {44, 0x1000, 4, 4 * 7},   // shift 11 below: every call
      {44, 0x6100, 8, 2 * 7},   // above: every fourth call
      {48, 0x1000, 8, 4 * 7},   // shift 12: every other call below
      {48, 0x6100, 16, 2 * 7},  // and every eighth above
      {52, 0x6100, 32, 2 * 7},  // shift 13: every sixteenth
      {124, 0x6100, 64, 0},     // shift 31: its counter would need far more calls
  };
  for (const Case& c : cases) {
    SpuSweep s{c.level, 0};
    for (int i = 0; i < c.calls; ++i) sweep_env_step(&s, uint16_t(0xC000 | c.rate));
    EXPECT_EQ(s.level - c.level, c.gain) << "rate " << c.rate << " from " << c.level;
  }
}

TEST(SpuSweep, StepsTowardsItsLimits) {
  // Bit 15 of the register turns the sweep on, bit 14 makes it exponential, bit 13 decreasing and
  // bit 12 negative. Without bit 15 the level is left alone even with all other bits set. A
  // negative sweep ends at -32767, not -32768.
  struct Case {
    const char* name;
    int16_t level;
    uint16_t reg;
    std::vector<int16_t> levels;
  } cases[] = {
      {"fixed volumes do not move", 0x1234, 0x7FFF, {0x1234, 0x1234}},
      {"linear increase at rate 0", 0, 0x8000, {14336, 28672, 32767, 32767}},
      {"linear decrease stops at 0", 32767, 0xA000, {16383, 0, 0}},
      {"exponential decrease", 32767, 0xE000, {16383, 8191}},
      {"negative phase moves away from 0", 0, 0x9000, {-14336, -28672, -32767}},
      {"a positive level starts a negative sweep at 0", 0x4000, 0x9000, {-14336}},
      {"rate 127 never moves", 0x100, 0x807F, {0x100, 0x100}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpuSweep s{c.level, 0};
    std::vector<int16_t> got;
    for (size_t i = 0; i < c.levels.size(); ++i) {
      sweep_env_step(&s, c.reg);
      got.push_back(s.level);
    }
    EXPECT_EQ(got, c.levels);
  }
}

TEST_F(SpuVoices, PitchMovesThePositionAndKeepsTheRemainder) {
  put_block(0x1000, 0x00, 0x02, 0x1);
  // Pitch is masked with 0x3FFF, not clamped, so 0x4000 stands still. At 0x3000, ten frames ask
  // for 30 samples of a 28-sample block: the index stops at 28 and the missing 2 stay in phase as
  // 0x2000. The next frame fetches first, then moves 2 + 3 = 5.
  struct Case {
    uint16_t pitch;
    int frames;
    uint8_t idx;
    uint16_t phase;
  } cases[] = {
      {0x1000, 3, 3, 0},     {0x2000, 3, 6, 0}, {0x4000, 3, 0, 0}, {0x0000, 3, 0, 0},
      {0x0800, 3, 1, 0x800}, {0x7000, 2, 6, 0},  // 0x7000 AND 0x3FFF = 0x3000
      {0x3000, 10, 28, 0x2000},                  // the block ran out with 2 samples to spare
      {0x3000, 11, 5, 0},                        // the spare samples were taken after the fetch
  };
  w(kCtrl, kEnable);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    setup_voice(0, {.pitch = c.pitch});
    key_on(0);
    render(c.frames);
    EXPECT_EQ(voice_state(0).sample_idx, c.idx);
    EXPECT_EQ(voice_state(0).phase, c.phase);
  }
}

TEST_F(SpuVoices, NoiseVoicesPlayTheGeneratorButStillFetchBlocks) {
  put_block(0x1000, 0x00, 0x01, 0x1);
  w(kCtrl, kEnable | 0x3C00);  // shift 15: a step every frame
  // The register starts at 0 and takes in a 1 at each step, so eleven frames leave eleven ones.
  render(11);
  EXPECT_EQ(global_state().noise_lfsr, 0x7FF);
  render(1);
  EXPECT_EQ(global_state().noise_lfsr, 0xFFE) << "tap 10 turns the fed-back bit off";

  setup_voice(1, {});
  w(kNonLo, 0x0002);
  key_on(1);
  std::vector<int16_t> expected;
  // Noise and envelope are both read before the frame, which uses their values from before its own
  // steps.
  for (int k = 0; k < 28; ++k) {
    const int32_t noise = int16_t(global_state().noise_lfsr);
    const int32_t env = uint16_t(r(voice_reg(1, ENV)));
    expected.push_back(spu_clamp16((noise * env) >> 15));
    render(1);
  }
  // Twelve frames ran before the key-on, so the voice's frame k lies at 12 + k in the capture
  // area.
  for (int k = 0; k < 28; ++k) EXPECT_EQ(voice1_capture(12 + k), expected[k]) << k;
  EXPECT_EQ(r(kEndxLo), 0x2);
  render(1);
  EXPECT_EQ(voice_state(1).active, 0) << "the end block still stops a noise voice";
}

TEST_F(SpuVoices, NoiseTimerFollowsTheControlBits) {
  w(kCtrl, kEnable);  // shift 0, step 0: 0x20000 / 4 frames between steps
  // The first step falls in the very first frame and turns 0 into 1. The next one is due 32,768
  // frames later, in frame 32,769.
  render(1);
  EXPECT_EQ(global_state().noise_lfsr, 1);
  render(32767);
  EXPECT_EQ(global_state().noise_lfsr, 1);
  render(1);
  EXPECT_EQ(global_state().noise_lfsr, 3);
}

}  // namespace
}  // namespace spu_test
