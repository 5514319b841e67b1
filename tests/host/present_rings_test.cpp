// The present, load-transition and stack-profile rings from hand-built
// records, and the stack profile's JSON.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/frontend_hooks.h"
#include "frontend/present_rings.h"

namespace {

// Feeds hand-made records into process-wide rings and reads them back by absolute index, so the
// totals keep growing while old slots are reused. The tests expect empty rings at their start and
// build on their own earlier calls, which makes the order of steps matter. The json helper wraps
// the stack profile's text output with bounds checks for the last test.
TEST(PresentRing, RecordsAndTheirLifetime) {
  PresentRecord r{};
  EXPECT_EQ(present_ring_total(), 0u);
  EXPECT_EQ(present_ring_get(0, &r), 0);
  s_frame_count = 77;
  PresentRecord* rec = present_ring_commit(PRESENT_KIND_WIDENED, 320, 240, 426);
  rec->kind = PRESENT_KIND_PLAIN;  // the caller corrects a failed widened render
  rec->fallback = 1;
  rec->presented_width = 320;
  ASSERT_EQ(present_ring_get(0, &r), 1);
  EXPECT_EQ(r.frame, 77u);
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 240);
  EXPECT_EQ(r.presented_width, 320);
  EXPECT_EQ(r.kind, PRESENT_KIND_PLAIN);
  EXPECT_EQ(r.fallback, 1);
  for (int i = 1; i < 4097 + 5; ++i) present_ring_commit(PRESENT_KIND_BLANK, i, 0, 0);
  const uint64_t total = present_ring_total();
  EXPECT_EQ(total, 4102u);
  EXPECT_EQ(present_ring_get(total - 4097, &r), 0);  // 4,097 behind: gone
  ASSERT_EQ(present_ring_get(total - 4096, &r), 1);
  // Commit number i stored width i, so index 4102 - 4096 = 6 must still hold width 6; it is the
  // oldest record left.
  EXPECT_EQ(r.width, 6);
  EXPECT_EQ(present_ring_get(total, &r), 0);
  EXPECT_EQ(present_ring_get(total - 1, nullptr), 0);
}

TEST(LoadTransitions, OnlyChangesAreRecorded) {
  s_frame_count = 10;
  load_transition_note(0, 0, 0, 0);  // as before the first frame: nothing
  EXPECT_EQ(load_transition_total(), 0u);
  load_transition_note(1, 1, 0, 1);
  s_frame_count = 11;
  load_transition_note(1, 1, 0, 2);
  s_frame_count = 12;
  // Only the run length differed in the call before, which adds no record. Here the third flag
  // flips, and 100000 is stored as 65535 instead of wrapping.
  load_transition_note(1, 1, 1, 100000);
  EXPECT_EQ(load_transition_total(), 2u);
  LoadTransitionRecord r{};
  ASSERT_EQ(load_transition_get(1, &r), 1);
  EXPECT_EQ(r.frame, 12u);
  EXPECT_EQ(r.load_run, 65535);
  EXPECT_EQ(r.accelerated, 1);
  for (int i = 0; i < 600; ++i) load_transition_note(i & 1, 1, 1, 0);
  EXPECT_EQ(load_transition_get(load_transition_total() - 513, &r), 0);
  EXPECT_EQ(load_transition_get(load_transition_total() - 512, &r), 1);
}

// The '#' filler holds no terminator, so strlen proves one was written, and the '#' at index size
// proves nothing went past the limit.
std::string json(int size) {
  std::vector<char> buf(static_cast<size_t>(size) + 16, '#');
  const int n = stack_profile_json(buf.data(), size);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf.data())));
  EXPECT_EQ(buf[static_cast<size_t>(size)], '#');
  return buf.data();
}

TEST(StackProfile, SamplesEvery128FramesAndJson) {
  EXPECT_EQ(json(256), "{\"now\":{\"f\":0,\"kb\":0},\"max_kb\":0,\"stride\":128,\"count\":0,\"samples\":[]}");
  // Frame 200 is no multiple of 128, so its 90 shows only in the maximum; 128 % 7 = 2 is the first
  // sample.
  for (uint32_t f = 1; f <= 384; ++f) stack_profile_sample(f, f == 200 ? 90 : f % 7);
  EXPECT_EQ(g_stack_used_max_kb, 90u);
  EXPECT_EQ(json(512), "{\"now\":{\"f\":384,\"kb\":6},\"max_kb\":90,\"stride\":128,\"count\":3,\"samples\":["
                       "{\"f\":128,\"kb\":2},{\"f\":256,\"kb\":4},{\"f\":384,\"kb\":6}]}");
  // Small buffers: cut, never overrun, the length actually written.
  for (int size : {1, 20, 80, 100}) json(size);
  for (uint32_t f = 385; f <= 128 * 600; ++f) stack_profile_sample(f, 1);
  const std::string all = json(1 << 16);
  EXPECT_NE(all.find("\"count\":512,"), std::string::npos);
  // 600 samples were taken and 512 are kept, so the oldest is number 89, frame 11392.
  EXPECT_NE(all.find("[{\"f\":" + std::to_string(128 * (600 - 511)) + ","), std::string::npos);
  EXPECT_GT(stack_profile_current_kb(), 0u);
}

}  // namespace
