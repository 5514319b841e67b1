// The wall-clock pacer, the sleeps and the frame interpolation schedule, on
// the platform's test clock (performance-counter ticks are nanoseconds).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/core/host_pacing.h"
#include "support/test_clock.h"

namespace {

using psx_test::TestClock;

constexpr double kPeriodMs = 1000.0 / 59.94;
// The conversion truncates, giving 16683350 ticks. Tests compare deadlines with this exact
// integer.
constexpr uint64_t kPeriod = static_cast<uint64_t>(kPeriodMs / 1000.0 * 1e9);
constexpr uint64_t kMs = 1000000;

std::vector<uint64_t> ms_list(std::initializer_list<uint64_t> ms) {
  std::vector<uint64_t> out;
  for (uint64_t m : ms) out.push_back(m * kMs);
  return out;
}

// A deadline of 0 marks a pacer that has not started. The call sets the deadline one period ahead
// and returns without sleeping or moving the clock.
TEST(FramePacer, FirstCallOnlySetsTheDeadline) {
  TestClock clock;
  FramePacer p{0};
  const uint64_t t0 = clock.now_ns();
  frame_pacer_wait(&p, kPeriodMs);
  EXPECT_EQ(p.deadline, t0 + kPeriod);
  EXPECT_TRUE(clock.sleeps().empty());
  EXPECT_EQ(clock.now_ns(), t0);
}

// One pacer call: where the clock stands relative to the deadline, the sleeps it must request in
// nanoseconds, and whether the schedule is dropped and started afresh.
struct PacerCase {
  const char* name;
  int64_t before_deadline_ns;  // negative: late
  std::vector<uint64_t> sleeps;
  bool resync;
};

TEST(FramePacer, SleepsCatchUpAndResync) {
  // A sleep is the whole milliseconds left less one, and the spin covers the rest: 10 ms gives 9,
  // 2 ms gives 1, and 1.5 ms gives none. Lateness is caught up through 11 periods; at 12 the old
  // deadline is abandoned.
  const PacerCase cases[] = {
      {"10 ms early: one sleep of 9 ms, then spin", 10 * kMs, ms_list({9}), false},
      {"2 ms early: a 1 ms sleep", 2 * kMs, ms_list({1}), false},
      {"1.5 ms early: spin only", 1500000, {}, false},
      {"5 ms late: no wait, deadline advances", -5 * static_cast<int64_t>(kMs), {}, false},
      {"11 periods late: caught up", -11 * static_cast<int64_t>(kPeriod), {}, false},
      {"12 periods late: resynchronised", -12 * static_cast<int64_t>(kPeriod), {}, true},
  };
  for (const PacerCase& c : cases) {
    SCOPED_TRACE(c.name);
    TestClock clock(1000000000000ull, 1000);  // each read moves 1 us, so the spin ends
    const uint64_t t0 = clock.now_ns();
    // The sum is done in signed arithmetic because the offset is negative for late cases.
    FramePacer p{static_cast<uint64_t>(static_cast<int64_t>(t0) + c.before_deadline_ns)};
    const uint64_t deadline = p.deadline;
    frame_pacer_wait(&p, kPeriodMs);
    EXPECT_EQ(clock.sleeps(), c.sleeps);
    if (c.resync) {
      // A restarted deadline is one period after the pacer's own clock reading, which can be
      // slightly later than t0, hence the 10 us allowance.
      EXPECT_GE(p.deadline, t0 + kPeriod);
      EXPECT_LT(p.deadline, t0 + kPeriod + 10000);
    } else {
      // The next deadline is counted from the old one, not from the present time, so one late
      // frame does not shift all later ones.
      EXPECT_EQ(p.deadline, deadline + kPeriod);
    }
    if (c.before_deadline_ns > 0) {
      EXPECT_GE(clock.now_ns(), deadline);  // waited the whole way
      EXPECT_LT(clock.now_ns(), deadline + 10000);
    }
  }
}

TEST(FramePacer, RemainderIsCappedAtOnePeriod) {
  TestClock clock(1000000000000ull, 1000);
  const uint64_t t0 = clock.now_ns();
  FramePacer p{t0 + 50 * kMs};
  frame_pacer_wait(&p, kPeriodMs);
  const std::vector<uint64_t> sleeps = clock.sleeps();
  // Sleeps of at most 15 ms cannot bring 50 ms down to the spin in fewer than three rounds. The
  // check also guards the index below.
  ASSERT_GE(sleeps.size(), 3u);
  EXPECT_EQ(sleeps[0], 15 * kMs);  // min(50, 16.68) -> 16 ms, one less
  for (uint64_t s : sleeps) EXPECT_LE(s, 15 * kMs);
  // The cap limits a single sleep, not the whole wait: the pacer keeps looping until the distant
  // deadline is reached.
  EXPECT_GE(clock.now_ns(), t0 + 50 * kMs);
}

TEST(FramePacer, HoldsTheRateOverManyFrames) {
  TestClock clock(1000000000000ull, 1000);
  FramePacer p{0};
  // This call only sets the first deadline, one period after the start, so the 60 waits below end
  // about 60 periods after it.
  frame_pacer_wait(&p, kPeriodMs);
  const uint64_t start = clock.now_ns();
  for (int i = 0; i < 60; ++i) {
    clock.advance_ms(3);  // the frame's own work
    frame_pacer_wait(&p, kPeriodMs);
  }
  const double elapsed_ms = static_cast<double>(clock.now_ns() - start) / 1e6;
  // The 3 ms of work must be absorbed by shorter waits. Added on top, it would make the total 180
  // ms too long instead of about 1001 ms.
  EXPECT_NEAR(elapsed_ms, 60 * kPeriodMs, 1.0);
}

TEST(HostSleep, ZeroReturnsAndMillisecondsAreCapped) {
  TestClock clock;
  psx_host_sleep_ms(0);
  psx_host_sleep_micros(0);
  EXPECT_TRUE(clock.sleeps().empty());
  psx_host_sleep_micros(500);
  psx_host_sleep_ms(2000000);
  psx_host_sleep_ms(7);
  // The zero sleeps leave no entry, and 2000000 ms is cut to 1000000 ms. Entries are in
  // nanoseconds, so 500 us appears as 500000.
  EXPECT_EQ(clock.sleeps(), (std::vector<uint64_t>{500000, 1000000ull * kMs, 7 * kMs}));
  EXPECT_EQ(psx_host_mono_ms(), static_cast<int64_t>(clock.now_ns() / kMs));
}

TEST(HostSleep, SleepingMsHelper) {
  struct Case {
    // With a frequency of 1000 one tick is one millisecond, so most rows read directly in
    // milliseconds.
    uint64_t now, deadline, freq, cap, want;
  } cases[] = {
      {100, 100, 1000, 1000, 0},   // deadline reached
      {100, 90, 1000, 1000, 0},    // passed
      {0, 10, 0, 1000, 0},         // no frequency
      {0, 10, 1000, 1000, 9},      // 10 ms -> 9
      {0, 2, 1000, 1000, 1},       // 2 ms -> 1
      {0, 1, 1000, 1000, 0},       // below 2 ms
      {0, 50, 1000, 16, 15},       // capped at 16 ms
  };
  for (const Case& c : cases) {
    EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, c.freq, c.cap), c.want) << c.now << " " << c.deadline;
  }
}

constexpr uint64_t kRate = 1000000000;  // ticks per second

TEST(InterpolationSchedule, TwoSlotsPerSourceFrameAt120) {
  FrameInterpolationSchedule s{};
  const uint64_t t0 = 5000000000ull;
  ASSERT_EQ(frame_interpolation_schedule_begin(&s, t0, kRate, 60, 120), 1);
  // A source frame lasts 16666666.67 ticks and an output slot 8333333.33. Neither is whole, so the
  // schedule keeps doubles and rounds only the ticks it hands out.
  const double src = kRate / 60.0, out = kRate / 120.0;
  EXPECT_EQ(frame_interpolation_schedule_end(&s), static_cast<uint64_t>(std::llround(t0 + src)));
  uint64_t tick = 0;
  float blend = 0;
  ASSERT_EQ(frame_interpolation_schedule_next(&s, t0 + static_cast<uint64_t>(out), &tick, &blend), 1);
  // The blend is the slot's position within the source frame: one output interval is half of it,
  // and the second slot falls on its end.
  EXPECT_FLOAT_EQ(blend, 0.5f);
  EXPECT_EQ(tick, static_cast<uint64_t>(std::llround(t0 + out)));
  ASSERT_EQ(frame_interpolation_schedule_next(&s, t0 + static_cast<uint64_t>(2 * out), &tick, &blend), 1);
  EXPECT_FLOAT_EQ(blend, 1.0f);
  // Both slots are used up, so nothing is due until another frame begins.
  EXPECT_EQ(frame_interpolation_schedule_next(&s, t0 + static_cast<uint64_t>(2 * out), &tick, &blend), 0);

  // The next source frame continues seamlessly from the previous end.
  ASSERT_EQ(frame_interpolation_schedule_begin(&s, t0 + static_cast<uint64_t>(src), kRate, 60, 120), 1);
  // The start is the earlier end with its fraction kept, not the truncated time passed in, so
  // rounding does not build up from frame to frame.
  EXPECT_DOUBLE_EQ(s.source_start, t0 + src);
  EXPECT_DOUBLE_EQ(s.next_output, t0 + 3 * out);
}

TEST(InterpolationSchedule, RejectionsZeroTheSchedule) {
  // NAN compares false with any bound, so it needs its own row. In the last row 50 / 60 = 0.83
  // ticks, too short an interval to schedule.
  struct Case {
    uint64_t rate;
    double src, out;
  } cases[] = {
      {kRate, 60, 59},          // output below the source
      {0, 60, 120},             // no counter rate
      {kRate, NAN, 120},        {kRate, 60, INFINITY}, {kRate, 0.5, 120},
      {kRate, 60, 1001},        {kRate, 1001, 2000},
      {50, 60, 120},            // intervals below one tick
  };
  for (const Case& c : cases) {
    // Starts with nonzero fields, so the zeros checked below must come from the rejection.
    FrameInterpolationSchedule s{1, 2, 3, 4, 5};
    EXPECT_EQ(frame_interpolation_schedule_begin(&s, 1000, c.rate, c.src, c.out), 0) << c.src << " " << c.out;
    EXPECT_EQ(s.source_end, 0);
    EXPECT_EQ(s.output_interval, 0);
    EXPECT_EQ(frame_interpolation_schedule_end(&s), 0u);
  }
  EXPECT_EQ(frame_interpolation_schedule_begin(nullptr, 1000, kRate, 60, 120), 0);
}

TEST(InterpolationSchedule, RestartsBeyondFourSourceIntervals) {
  FrameInterpolationSchedule s{};
  const uint64_t t0 = 1000000000ull;
  const double src = kRate / 60.0;
  ASSERT_EQ(frame_interpolation_schedule_begin(&s, t0, kRate, 60, 120), 1);
  const double end = s.source_end;
  // Within four intervals of the end: continued (late slots skipped).
  const uint64_t within = static_cast<uint64_t>(end + 3.5 * src);
  ASSERT_EQ(frame_interpolation_schedule_begin(&s, within, kRate, 60, 120), 1);
  EXPECT_DOUBLE_EQ(s.source_start, end);
  EXPECT_LE(s.next_output, static_cast<double>(within));
  // The slots already missed are passed over until the pending one is the last that is not later
  // than now.
  EXPECT_GT(s.next_output + s.output_interval, static_cast<double>(within));
  // Beyond four: restarted at now.
  const uint64_t beyond = static_cast<uint64_t>(s.source_end + 4 * src + 10);
  // The continued frame moved the end on by one interval, so the limit is measured from that new
  // end; 10 ticks past it the old timeline is dropped.
  ASSERT_EQ(frame_interpolation_schedule_begin(&s, beyond, kRate, 60, 120), 1);
  EXPECT_DOUBLE_EQ(s.source_start, static_cast<double>(beyond));
  EXPECT_DOUBLE_EQ(s.next_output, beyond + kRate / 120.0);
}

TEST(InterpolationSchedule, SlotsWithinHalfATickOfTheEnd) {
  // The pending slot lies 0.4 of a tick past the end at 100 and still counts, with tick and blend
  // held to the end. At 0.6 it is refused. The time passed is 0, so a slot still ahead is reported
  // too.
  FrameInterpolationSchedule s{100.0, 100.4, 0.0, 100.0, 50.0};
  uint64_t tick = 0;
  float blend = 0;
  ASSERT_EQ(frame_interpolation_schedule_next(&s, 0, &tick, &blend), 1);
  EXPECT_EQ(tick, 100u);  // clamped to the end
  EXPECT_FLOAT_EQ(blend, 1.0f);
  FrameInterpolationSchedule late{100.0, 100.6, 0.0, 100.0, 50.0};
  EXPECT_EQ(frame_interpolation_schedule_next(&late, 0, &tick, &blend), 0);
  FrameInterpolationSchedule none{};
  EXPECT_EQ(frame_interpolation_schedule_next(&none, 0, &tick, &blend), 0);
}

}  // namespace
