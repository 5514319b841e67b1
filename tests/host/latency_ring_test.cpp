// The latency ring from hand-built frames on the test clock: the JSON
// summary and frame list, skipped presents, the ring's wrap and cut output.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frontend/latency_ring.h"
#include "support/test_clock.h"

namespace {

using psx_test::TestClock;

std::string summary(int window, int size = 2048) {
  // The filler holds no zero byte, so the length check passes only if the function wrote its own
  // terminator where its return value says.
  std::vector<char> buf(static_cast<size_t>(size) + 1, '#');
  const int n = latency_ring_summary_json(buf.data(), size, window);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf.data())));
  return buf.data();
}

std::string dump(int count, int size = 16384) {
  std::vector<char> buf(static_cast<size_t>(size), '#');
  const int n = latency_ring_dump_json(buf.data(), size, count);
  EXPECT_EQ(n, static_cast<int>(std::strlen(buf.data())));
  return buf.data();
}

// One frame: input now, paced after paced_us, swap at swap_us for 500 us
// (0: skipped present), then the clock moves to the next frame's start.
void frame(TestClock& clock, uint64_t paced_us, uint64_t swap_us, uint64_t period_us = 16000) {
  // Both offsets count from the frame's start, so the swap step advances only the difference
  // between them. The frame must fit in period_us: the closing subtraction is unsigned and would
  // wrap if the clock had already passed the next start.
  const uint64_t start = clock.now_ns();
  latency_ring_frame_begin();
  clock.advance_ns(paced_us * 1000);
  // Mark 1 stamps the end of pacing, 2 the start of the swap and 3 its end. A skipped present
  // leaves 2 and 3 unset.
  latency_ring_mark(1);
  if (swap_us) {
    clock.advance_ns((swap_us - paced_us) * 1000);
    latency_ring_mark(2);
    clock.advance_ns(500000);
    latency_ring_mark(3);
  }
  clock.advance_ns(start + period_us * 1000 - clock.now_ns());
}

TEST(LatencyRing, EmptyRing) {
  latency_ring_mark(1);  // no frame yet: nothing
  latency_ring_restamp_input();
  // Expects the ring's untouched state: no backend name, present mode 1 and no frames. A statistic
  // without samples prints zeros with n at 0.
  EXPECT_EQ(summary(0),
            "{\"backend\":\"?\",\"present_mode\":1,\"frames\":0,"
            "\"frame_period\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0},"
            "\"input_to_swap\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0},"
            "\"swap_block\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0},"
            "\"input_to_paced\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,\"p95_us\":0.0,\"n\":0}}");
  EXPECT_EQ(dump(0), "[]");
}

TEST(LatencyRing, SummaryAndListOfHandBuiltFrames) {
  TestClock clock;
  // The name is cut to 15 characters, giving the software-render expected below, and the null call
  // leaves it in place.
  latency_ring_set_backend("software-renderer-long");
  latency_ring_set_backend(nullptr);
  latency_ring_set_present_mode(0);
  frame(clock, 2000, 3000);
  frame(clock, 2000, 3000);
  frame(clock, 2000, 0);  // a frame that was not presented
  latency_ring_mark(7);   // unknown marks do nothing
  // Three frames have only two gaps between their inputs, hence n of 2.
  const char* stat16 = "{\"mean_us\":16000.0,\"min_us\":16000.0,\"max_us\":16000.0,\"p50_us\":16000.0,\"p95_us\":16000.0,\"n\":2}";
  // Each statistic counts only the frames that have both of its stamps: the third frame adds a
  // pacing sample but no swap sample, so the swap figures have n of 2 and pacing has 3.
  const std::string want = std::string("{\"backend\":\"software-render\",\"present_mode\":0,\"frames\":3,") +
                           "\"frame_period\":" + stat16 +
                           ",\"input_to_swap\":{\"mean_us\":3000.0,\"min_us\":3000.0,\"max_us\":3000.0,"
                           "\"p50_us\":3000.0,\"p95_us\":3000.0,\"n\":2}"
                           ",\"swap_block\":{\"mean_us\":500.0,\"min_us\":500.0,\"max_us\":500.0,"
                           "\"p50_us\":500.0,\"p95_us\":500.0,\"n\":2}"
                           ",\"input_to_paced\":{\"mean_us\":2000.0,\"min_us\":2000.0,\"max_us\":2000.0,"
                           "\"p50_us\":2000.0,\"p95_us\":2000.0,\"n\":3}}";
  EXPECT_EQ(summary(0), want);
  // Times are in microseconds from the input of the first listed frame, so frame 1 is paced at
  // 16000 + 2000 = 18000. A stamp that was never set prints as -1.0.
  EXPECT_EQ(dump(0),
            "[{\"f\":0,\"input\":0.0,\"paced\":2000.0,\"swap_begin\":3000.0,\"swap_end\":3500.0},"
            "{\"f\":1,\"input\":16000.0,\"paced\":18000.0,\"swap_begin\":19000.0,\"swap_end\":19500.0},"
            "{\"f\":2,\"input\":32000.0,\"paced\":34000.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
  // A window of 2 still measures its first frame against the one before.
  EXPECT_NE(summary(2).find("\"frame_period\":" + std::string(stat16)), std::string::npos);
  // The list takes the newest frames, and its time origin moves with it: frame 2 now starts at
  // 0.0.
  EXPECT_EQ(dump(1), "[{\"f\":2,\"input\":0.0,\"paced\":2000.0,\"swap_begin\":-1.0,\"swap_end\":-1.0}]");
}

TEST(LatencyRing, PercentilesAndARestampedInput) {
  TestClock clock;
  // The delays run from 10 ms down to 1 ms, so the percentiles come out right only if the samples
  // are sorted first.
  for (uint64_t ms = 10; ms >= 1; --ms) frame(clock, ms * 1000, 0);
  const std::string s = summary(10);
  // The mean is 55000 / 10 = 5500. With ten sorted samples p50 is the sixth, the upper of the two
  // middle values, and p95 is the last.
  EXPECT_NE(s.find("\"input_to_paced\":{\"mean_us\":5500.0,\"min_us\":1000.0,\"max_us\":10000.0,\"p50_us\":6000.0,"
                   "\"p95_us\":10000.0,\"n\":10}"),
            std::string::npos)
      << s;
  // Input sampled again after pacing: the paced stamp is then earlier and
  // the frame gives no input-to-paced sample.
  latency_ring_frame_begin();
  latency_ring_mark(1);
  clock.advance_ns(1000);
  latency_ring_restamp_input();
  // A window of 1 leaves out the ten good frames above, so the count must fall to 0.
  EXPECT_NE(summary(1).find("\"input_to_paced\":{\"mean_us\":0.0,\"min_us\":0.0,\"max_us\":0.0,\"p50_us\":0.0,"
                            "\"p95_us\":0.0,\"n\":0}"),
            std::string::npos);
}

TEST(LatencyRing, OnlySurvivingEntriesAfterTheRingWraps) {
  TestClock clock;
  for (int i = 0; i < 5000; ++i) frame(clock, 1000, 2000);
  // The ring keeps 4096 frames, so the oldest survivor is 5000 - 4096 = 904. The full list runs to
  // hundreds of kilobytes, hence the larger buffer.
  const std::string list = dump(5000, 1 << 20);
  // A reverse search limited to position 0 is a test for how the string starts.
  EXPECT_EQ(list.rfind("[{\"f\":904,\"input\":0.0,", 0), 0u) << list.substr(0, 80);
  EXPECT_NE(list.find("{\"f\":4999,"), std::string::npos);
  const std::string s = summary(5000);
  // The frame total counts all frames begun, including those already overwritten.
  EXPECT_NE(s.find("\"frames\":5000,"), std::string::npos);
  // The 4096 surviving inputs give 4095 gaps, because the frame before the oldest one is gone. The
  // swap time needs a single frame only, so it has all 4096 samples.
  EXPECT_NE(s.find("\"frame_period\":{\"mean_us\":16000.0,\"min_us\":16000.0,\"max_us\":16000.0,\"p50_us\":16000.0,"
                   "\"p95_us\":16000.0,\"n\":4095}"),
            std::string::npos);
  EXPECT_NE(s.find("\"swap_block\":{\"mean_us\":500.0,\"min_us\":500.0,\"max_us\":500.0,\"p50_us\":500.0,"
                   "\"p95_us\":500.0,\"n\":4096}"),
            std::string::npos);
}

TEST(LatencyRing, OutputIsCutToTheBuffer) {
  TestClock clock;
  for (int i = 0; i < 20; ++i) frame(clock, 1000, 2000);
  // The list stops while fewer than 128 bytes remain and still closes.
  const std::string list = dump(20, 400);
  EXPECT_LT(list.size(), 400u);
  EXPECT_EQ(list.back(), ']');
  // The list is written from the oldest requested frame, so a short buffer loses the newest
  // entries, not the first.
  EXPECT_EQ(list.find("{\"f\":0,"), 1u);
  // Buffers below the margins: nothing past the end, the length actually written.
  for (int size : {1, 10, 100}) {
    // Eight bytes beyond the stated size act as a guard; the one at index size must still hold the
    // filler after both calls.
    std::vector<char> buf(static_cast<size_t>(size) + 8, '#');
    const int n = latency_ring_dump_json(buf.data(), size, 20);
    EXPECT_EQ(n, static_cast<int>(std::strlen(buf.data())));
    // Strictly less than size, because the terminator needs a byte as well. With size 1 that
    // leaves only an empty string.
    EXPECT_LT(n, size);
    EXPECT_EQ(buf[static_cast<size_t>(size)], '#');
    const int m = latency_ring_summary_json(buf.data(), size, 20);
    EXPECT_EQ(m, static_cast<int>(std::strlen(buf.data())));
    EXPECT_EQ(buf[static_cast<size_t>(size)], '#');
  }
  char one = 'x';
  // With size 0 not even a terminator may be written.
  EXPECT_EQ(latency_ring_summary_json(&one, 0, 20), 0);
  EXPECT_EQ(one, 'x');
}

TEST(LatencyRing, Dcmp) {
  // The comparison takes pointers to doubles and returns the three-way result that a qsort
  // callback needs.
  const double a = 1.0, b = 2.0;
  EXPECT_EQ(dcmp(&a, &b), -1);
  EXPECT_EQ(dcmp(&b, &a), 1);
  EXPECT_EQ(dcmp(&a, &a), 0);
}

}  // namespace
