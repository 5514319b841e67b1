/*
 * Checks the CD audio ring as a queue of stereo frames: first in, first out across the wrap, the
 * oldest frames dropped on overflow, and underflows counted only under certain conditions. The
 * ring is shared state, so the fixture resets it before and after each test. Pushed frames carry
 * their own index, negated on the right, so a taken sample shows both its place in the stream and
 * that its two channels stayed paired.
 */
#include <gtest/gtest.h>

#include <vector>

#include "runtime/spu/cd_audio_ring.h"

namespace {

constexpr uint32_t kCap = SPU_CD_RING_FRAMES;

// Frame i carries (i, -i) in 16 bits, so order and identity show.
std::vector<int16_t> frames(uint32_t first, uint32_t count) {
  std::vector<int16_t> v(size_t{count} * 2);
  for (uint32_t i = 0; i < count; ++i) {
    v[i * 2] = static_cast<int16_t>(first + i);
    v[i * 2 + 1] = static_cast<int16_t>(-static_cast<int32_t>(first + i));
  }
  return v;
}

SpuCdAudioStats stats() {
  SpuCdAudioStats s;
  spu_cd_audio_get_stats(&s);
  return s;
}

int16_t take_left(int enabled = 1) {
  // Both sides start at the same nonzero value, so a take that wrote neither would fail the r ==
  // -l check.
  int16_t l = 0x7777, r = 0x7777;
  spu_cd_audio_take(enabled, &l, &r);
  EXPECT_EQ(r, static_cast<int16_t>(-l));
  return l;
}

class CdAudioRing : public ::testing::Test {
 protected:
  void SetUp() override { spu_cd_audio_reset(); }
  void TearDown() override { spu_cd_audio_reset(); }
};

TEST_F(CdAudioRing, TakesInPushOrderAcrossTheWrap) {
  auto a = frames(0, kCap - 10);
  spu_cd_audio_push(a.data(), static_cast<int32_t>(a.size() / 2));
  // Leaves 10 frames queued and the write position 10 short of the end. The next 30 frames then
  // fill those 10 slots and 20 from the start, giving a count of 40 and a write position of 20.
  for (uint32_t i = 0; i < kCap - 20; ++i) take_left();
  auto b = frames(1000, 30);  // wraps the write position
  spu_cd_audio_push(b.data(), 30);
  SpuCdAudioStats s = stats();
  EXPECT_EQ(s.frame_count, 40u);
  EXPECT_EQ(s.write_pos, 20u);
  for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(take_left(), static_cast<int16_t>(kCap - 20 + i));
  for (uint32_t i = 0; i < 30; ++i) EXPECT_EQ(take_left(), static_cast<int16_t>(1000 + i));
  EXPECT_EQ(stats().overflow_frames, 0u);
}

TEST_F(CdAudioRing, OverflowKeepsTheNewestFrames) {
  struct Case {
    uint32_t queued, pushed;
    uint64_t overflow;
    uint32_t first_left;  // index into the combined stream of the oldest kept frame
  };
  // The frames lost are queued + pushed - kCap, and as numbering starts at 0 that is also the
  // index of the oldest one kept. For the second case: kCap - 50 + 100 - kCap = 50.
  const Case cases[] = {
      {0, kCap + 1, 1, 1},          // one push larger than the ring
      {kCap - 50, 100, 50, 50},     // the 50 oldest queued frames go
      {kCap, kCap + 5, kCap + 5, kCap + 5},  // everything queued and 5 of the push go
  };
  for (const Case& c : cases) {
    spu_cd_audio_reset();
    auto q = frames(0, c.queued);
    if (c.queued) spu_cd_audio_push(q.data(), static_cast<int32_t>(c.queued));
    // Numbering goes on from the queued frames, so queue and push form one stream.
    auto p = frames(c.queued, c.pushed);
    spu_cd_audio_push(p.data(), static_cast<int32_t>(c.pushed));
    SpuCdAudioStats s = stats();
    EXPECT_EQ(s.frame_count, kCap);
    EXPECT_EQ(s.overflow_frames, c.overflow);
    // A push larger than the ring counts only as kCap frames here, while its dropped part still
    // counts as overflow. The third case gives 2 * kCap.
    EXPECT_EQ(s.push_frames, uint64_t{c.queued} + std::min(c.pushed, kCap));
    int16_t l, r;
    spu_cd_audio_take(1, &l, &r);
    EXPECT_EQ(l, static_cast<int16_t>(c.first_left)) << c.queued << "+" << c.pushed;
  }
}

TEST_F(CdAudioRing, UnderflowCountsOnlyEnabledTakesAfterAPush) {
  EXPECT_EQ(take_left(1), 0);  // nothing ever pushed
  EXPECT_EQ(stats().underflow_frames, 0u);
  auto a = frames(5, 2);
  spu_cd_audio_push(a.data(), 2);
  EXPECT_EQ(take_left(0), 5);  // disabled CD audio still drains the ring
  EXPECT_EQ(take_left(0), 6);
  EXPECT_EQ(take_left(0), 0);
  EXPECT_EQ(stats().underflow_frames, 0u);
  // The ring is as empty as for the take before, but CD audio is now enabled and a push has
  // happened, so this one counts.
  EXPECT_EQ(take_left(1), 0);
  EXPECT_EQ(stats().underflow_frames, 1u);
}

TEST_F(CdAudioRing, BadPushesAndResetClearEverything) {
  auto a = frames(1, 4);
  spu_cd_audio_push(nullptr, 4);
  spu_cd_audio_push(a.data(), 0);
  spu_cd_audio_push(a.data(), -3);
  EXPECT_EQ(stats().push_frames, 0u);
  spu_cd_audio_push(a.data(), 4);
  int16_t peek[8] = {};
  EXPECT_EQ(spu_cd_audio_peek(peek, 8), 4u);
  // Index 6 is the left sample of the fourth frame, and numbering began at 1.
  EXPECT_EQ(peek[6], 4);
  EXPECT_EQ(stats().frame_count, 4u);  // peeking takes nothing
  spu_cd_audio_reset();
  SpuCdAudioStats s = stats();
  EXPECT_EQ(s.frame_count, 0u);
  EXPECT_EQ(s.push_frames, 0u);
  EXPECT_EQ(s.read_pos, 0u);
  EXPECT_EQ(s.write_pos, 0u);
  // Reset also forgets that anything was pushed, so an enabled take from the empty ring is again
  // no underflow.
  EXPECT_EQ(take_left(1), 0);
  EXPECT_EQ(stats().underflow_frames, 0u);
}

}  // namespace
