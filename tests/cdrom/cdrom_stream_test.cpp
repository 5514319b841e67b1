// CD-ROM streaming: XA-ADPCM over an interleaved file into the CD audio ring
// (checked against the fixture's own decoder), CD-DA with position reports,
// and the CD audio volume.
#include <gtest/gtest.h>

#include <cstring>

#include "cdrom_drive.h"
#include "disc_fixtures.h"
#include "psx_runtime.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_xa.h"
#include "runtime/spu/cd_audio_ring.h"

namespace fx = disc_fixtures;
using namespace cdrive;

namespace {

using Bytes = std::vector<uint8_t>;

// Snapshot of the CD audio ring as interleaved left and right samples. The buffer is first sized
// for a full ring, two samples a frame, then cut to the frames the peek returned, so an empty ring
// gives an empty vector.
std::vector<int16_t> ring_frames() {
  std::vector<int16_t> v(size_t{SPU_CD_RING_FRAMES} * 2);
  v.resize(size_t{spu_cd_audio_peek(v.data(), SPU_CD_RING_FRAMES)} * 2);
  return v;
}

// Takes the bytes in host order, so the fixtures' little-endian samples need a little-endian host.
// An odd last byte is dropped by the division.
std::vector<int16_t> as_samples(const Bytes& b) {
  std::vector<int16_t> v(b.size() / 2);
  std::memcpy(v.data(), b.data(), v.size() * 2);
  return v;
}

// `at` counts cycles from the start of the collection, not from reset, so tests can compare it
// with whole sector periods.
struct Irq {
  int type;
  Bytes bytes;
  uint64_t at;
};

// Collects every interrupt (acknowledged at once) for `cycles`.
std::vector<Irq> collect(uint64_t cycles) {
  std::vector<Irq> out;
  const uint64_t start = psx_cycle_count;
  const uint64_t end = start + cycles;
  while (psx_cycle_count < end) {
    uint64_t t = wait_irq(end - psx_cycle_count);
    if (t == ~uint64_t{0}) break;
    out.push_back({irq_flag(), response(), psx_cycle_count - start});
    ack();
  }
  return out;
}

// CD-DA is not a service point of its own: the scheduler's other events
// step it. Steps of one CD-DA sector period, every interrupt acknowledged.
std::vector<Irq> collect_stepped(uint32_t steps) {
  std::vector<Irq> out;
  const uint64_t start = psx_cycle_count;
  for (uint32_t i = 0; i < steps; ++i) {
    // The time is read after the step, so `at` is known only to a whole sector period: an
    // interrupt during the first step is logged at 451584.
    step(451584);
    if (irq_flag()) {
      out.push_back({irq_flag(), response(), psx_cycle_count - start});
      ack();
    }
  }
  return out;
}

TEST(CdromXa, FilteredStreamDecodesIntoTheRingAtRealSpeed) {
  reset(fx::path("xa.cue").c_str());
  cdrom_set_speed(4);  // XA keeps real speed whatever the divisor
  exec(0x0E, {0xC8});
  exec(0x0D, {0x01, 0x01});
  exec(0x02, {0x00, 0x02, 0x00});
  command(0x1B);
  response();
  ack();
  // One 451584-cycle wait for sector 0, then 15 sectors at 225792 cycles each, plus a little slack
  // for the last one. Sector n therefore lands at 451584 + 225792 * n, which the checks on `at`
  // below use for sectors 0, 4 and 11.
  auto irqs = collect(451584 + 225792 * 15 + 1000);
  // Data sectors 0, 1, 4, then the end of file (11), then data 12-15.
  std::vector<int> types;
  for (const Irq& i : irqs) types.push_back(i.type);
  EXPECT_EQ(types, std::vector<int>({1, 1, 1, 4, 1, 1, 1, 1}));
  ASSERT_EQ(irqs.size(), 8u);
  EXPECT_EQ(irqs[0].at, 451584u);
  EXPECT_EQ(irqs[2].at, 451584u + 225792u * 4);
  EXPECT_EQ(irqs[3].at, 451584u + 225792u * 11);
  EXPECT_EQ(irqs[3].bytes, Bytes({0x22}));

  const std::vector<int16_t> expected = as_samples(fx::read("xa_expected.raw"));
  ASSERT_EQ(expected.size(), size_t{28224} * 2);
  const std::vector<int16_t> got = ring_frames();
  ASSERT_EQ(got.size(), expected.size());
  size_t first_diff = 0;
  while (first_diff < got.size() && got[first_diff] == expected[first_diff]) ++first_diff;
  EXPECT_EQ(first_diff, got.size()) << "first differing sample " << first_diff;
  EXPECT_EQ(cdrom_xa_stream_active(), 1);
}

TEST(CdromXa, MutedOrWithoutXaPlaybackAudioSectorsReachTheHost) {
  struct Case {
    uint8_t mode;
    bool mute;
    size_t int1;
  };
  // 16 sectors; the filter off delivers every sector, XA playback muted too.
  // (The end-of-file sector answers INT4 instead.)
  const Case cases[] = {{0x80, false, 15}, {0xC0, true, 15}, {0xC0, false, 8}};
  for (const Case& c : cases) {
    reset(fx::path("xa.cue").c_str());
    exec(0x0E, {c.mode});
    if (c.mute) exec(0x0B);
    exec(0x02, {0x00, 0x02, 0x00});
    exec(0x1B);
    size_t int1 = 0;
    for (const Irq& i : collect(451584 + 225792 * 15 + 1000)) int1 += i.type == 1;
    EXPECT_EQ(int1, c.int1) << int(c.mode) << c.mute;
  }
}

TEST(CdromCdda, PlayReportsPositionsAndEndsWithDataEnd) {
  const Bytes audio = fx::read("xa_audio.bin");
  reset(fx::path("xa.cue").c_str());
  exec(0x0E, {0x04});
  exec(0x02, {0x00, 0x02, 0x30});  // LBA 30: 14 sectors into track 2 (LBA 16)
  command(0x03);
  EXPECT_EQ(response(), Bytes({0x82}));
  ack();
  auto irqs = collect_stepped(27);
  ASSERT_FALSE(irqs.empty());
  EXPECT_EQ(irqs.back().type, 4);
  EXPECT_EQ(irqs.back().bytes, Bytes({0x02}));
  EXPECT_EQ(irqs.back().at, 451584u * 26);  // 26 sectors: LBA 30-55

  // Reports at absolute frames 30, 40, 50, 60, 70 (LBA 30, 40, 50, 60 none).
  std::vector<Irq> reports(irqs.begin(), irqs.end() - 1);
  ASSERT_EQ(reports.size(), 3u);
  // Largest magnitude among the sector's 1176 samples, both channels together. The file starts at
  // LBA 16, hence the subtraction; widening to int lets abs(-32768) give 32768, which the clamp
  // brings down to 0x7FFF.
  auto peak = [&audio](uint32_t lba) {
    int p = 0;
    for (int i = 0; i < 1176; ++i) {
      int16_t s;
      std::memcpy(&s, &audio[(lba - 16) * 2352 + i * 2], 2);
      p = std::max(p, std::abs(int{s}));
    }
    return std::min(p, 0x7FFF);
  };
  auto with_peak = [&](Bytes b, uint32_t lba) {
    b.push_back(static_cast<uint8_t>(peak(lba)));
    b.push_back(static_cast<uint8_t>(peak(lba) >> 8));
    return b;
  };
  // Positions are BCD. LBA 30 lies 30 - 16 = 14 frames into the track, so the relative report ends
  // in 0x14 and has 0x80 added to its seconds. The absolute one counts the 150 lead-in frames too:
  // 40 + 150 = 190 frames, or 2 seconds and 40 frames, giving 0x02, 0x40.
  EXPECT_EQ(reports[0].bytes, with_peak({0x82, 0x02, 0x01, 0x00, 0x80, 0x14}, 30));  // relative
  EXPECT_EQ(reports[1].bytes, with_peak({0x82, 0x02, 0x01, 0x00, 0x02, 0x40}, 40));  // absolute
  EXPECT_EQ(reports[2].bytes, with_peak({0x82, 0x02, 0x01, 0x00, 0x80, 0x34}, 50));
  EXPECT_EQ(reports[0].at, 451584u);

  const std::vector<int16_t> got = ring_frames();
  const std::vector<int16_t> want = as_samples(Bytes(audio.begin() + 14 * 2352, audio.end()));
  EXPECT_EQ(got, want);
}

// Clamps while still 32 bits wide; casting first would wrap 32768 to -32768.
int16_t sat16(int32_t v) { return static_cast<int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }

TEST(CdromCdda, WithoutAutoPausePlaybackRunsOnIntoTheNextAudioTrack) {
  // two_audio.cue: track 2 is xa_audio.bin (LBA 490-529), track 3 audio.bin.
  const Bytes two = fx::read("xa_audio.bin"), three = fx::read("audio.bin");
  for (const uint8_t mode : {0x00, 0x02}) {
    SCOPED_TRACE(mode ? "auto-pause" : "no auto-pause");
    reset(fx::path("two_audio.cue").c_str());
    exec(0x0E, {mode});
    exec(0x02, {0x00, 0x09, 0x02});  // absolute 00:09:02 = LBA 527, three sectors before track 3
    command(0x03);
    EXPECT_EQ(response(), Bytes({0x82}));
    ack();
    // Three sectors finish track 2 (LBA 527-529). The other three steps reach into track 3, or add
    // nothing once auto-pause has stopped playback.
    const std::vector<Irq> irqs = collect_stepped(6);
    Bytes want(two.end() - 3 * 2352, two.end());
    if (mode == 0x02) {
      ASSERT_EQ(irqs.size(), 1u);
      EXPECT_EQ(irqs[0].type, 4) << "the track's end";
    } else {
      EXPECT_TRUE(irqs.empty()) << "no interrupt between the tracks";
      want.insert(want.end(), three.begin(), three.begin() + 3 * 2352);
    }
    EXPECT_EQ(ring_frames(), as_samples(want));
  }
}

TEST(CdromXa, AnEndOfFileTheFilterExcludesEndsNothing) {
  reset(fx::path("xa.cue").c_str());
  exec(0x0E, {0xC8});
  exec(0x0D, {0x01, 0x02});  // channel 2: the end-of-file sector is channel 1's
  exec(0x02, {0x00, 0x02, 0x00});
  exec(0x1B);
  std::vector<int> types;
  for (const Irq& i : collect(451584 + 225792 * 15 + 1000)) types.push_back(i.type);
  // Data sectors 0, 1, 4 and 12-15; no INT4 at sector 11.
  EXPECT_EQ(types, std::vector<int>({1, 1, 1, 1, 1, 1, 1}));
  EXPECT_EQ(cdrom_xa_stream_active(), 1) << "channel 2's sectors were played";
}

TEST(CdromCdda, VolumeLatchesApplyOnlyOnBankThreeBit5) {
  const Bytes audio = fx::read("xa_audio.bin");
  const std::vector<int16_t> in = as_samples(Bytes(audio.begin(), audio.begin() + 2352));
  bool sides_differ = false;
  for (size_t i = 0; i < in.size(); i += 2) sides_differ |= in[i] != in[i + 1];
  ASSERT_TRUE(sides_differ) << "the fixture's channels must differ for the latches to tell apart";
  // Four distinct levels: left to left, left to right, right to left, right to right.
  constexpr int kLL = 0x50, kLR = 0x20, kRL = 0x10, kRR = 0x70;
  // The first pass leaves out the apply write and must get the samples unchanged, though all four
  // latches are loaded; the second must get the mix.
  for (int apply = 0; apply < 2; ++apply) {
    reset(fx::path("xa.cue").c_str());
    wr_bank(2, 2, kLL);
    wr_bank(2, 3, kLR);
    wr_bank(3, 2, kRL);
    wr_bank(3, 1, kRR);
    if (apply) wr_bank(3, 3, 0x20);
    exec(0x03, {0x02});
    // One sector period puts 588 frames in the ring, the same 1176 samples as `in`.
    run_for(451584);
    const std::vector<int16_t> got = ring_frames();
    ASSERT_EQ(got.size(), in.size());
    for (size_t i = 0; i < in.size(); i += 2) {
      const int32_t l = in[i], r = in[i + 1];
      // Levels are fixed point with 0x80 as 1.0, so 0x50 is 0.625. Each product is shifted before
      // the sum, which matters for rounding: l = 3 and r = 15 give 1 + 1 = 2, where shifting the
      // sum 480 would give 3.
      EXPECT_EQ(got[i], apply ? sat16((l * kLL >> 7) + (r * kRL >> 7)) : in[i]) << i;
      EXPECT_EQ(got[i + 1], apply ? sat16((l * kLR >> 7) + (r * kRR >> 7)) : in[i + 1]) << i;
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(CdromCdda, VolumeMixesEachSideIntoBothWithItsOwnLevels) {
  const uint8_t vol[4] = {0x50, 0x20, 0x10, 0xFF};  // LL, LR, RL, RR
  // With 1000 on the left only, 1000 * 0x50 >> 7 = 625 stays left and 1000 * 0x20 >> 7 = 250
  // crosses over. 30000 * 0xFF >> 7 = 59765 exceeds 16 bits and must saturate.
  const struct {
    int16_t l, r, want_l, want_r;
  } cases[] = {
      {1000, 0, 1000 * 0x50 >> 7, 1000 * 0x20 >> 7},    // left only
      {0, 1000, 1000 * 0x10 >> 7, 1000 * 0xFF >> 7},    // right only
      {-1000, 0, -1000 * 0x50 >> 7, -1000 * 0x20 >> 7},  // arithmetic shifts
      {0, 30000, 30000 * 0x10 >> 7, 32767},              // saturated
      {0, -30000, -30000 * 0x10 >> 7, -32768},
  };
  for (const auto& c : cases) {
    int16_t frame[2] = {c.l, c.r};
    EXPECT_EQ(cdrom_cd_apply_volume(frame, 1, vol), 1);
    EXPECT_EQ(frame[0], c.want_l) << c.l << "," << c.r;
    EXPECT_EQ(frame[1], c.want_r) << c.l << "," << c.r;
  }
  // Full level straight through and none across changes nothing, which the function reports as 0
  // instead of 1.
  const uint8_t unity[4] = {0x80, 0, 0, 0x80};
  int16_t frame[2] = {123, -456};
  EXPECT_EQ(cdrom_cd_apply_volume(frame, 1, unity), 0);
  EXPECT_EQ(frame[1], -456);
}

}  // namespace
