/*
 * Feeds the trace's taps known PCM and events, then checks the frame totals, level statistics,
 * event log and WAV dumps that come back. The trace is state shared by the whole process, so the
 * fixture initialises it before each test; tap rates survive that, and a test that changes one
 * sets 44100 again itself. Long appends use a counting signal in which a frame's samples spell its
 * own position, so a dump shows exactly which window it holds.
 */
#include "runtime/spu/audio_trace.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdio>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

class AudioTrace : public ::testing::Test {
 protected:
  void SetUp() override { audio_trace_init(); }
};

// Frame k of a counting signal: left = low 16 bits of k, right = the next 16.
std::vector<int16_t> counting_frames(uint64_t first, uint32_t count) {
  std::vector<int16_t> v(2 * size_t(count));
  for (uint32_t i = 0; i < count; ++i) {
    // Frame 805,696 is 12 * 65536 + 19264, so it is stored as left 19264, right 12. Left alone
    // would repeat every 65,536 frames; the pair tells all positions used here apart.
    v[2 * i] = int16_t(uint16_t(first + i));
    v[2 * i + 1] = int16_t(uint16_t((first + i) >> 16));
  }
  return v;
}

void append_counting(uint32_t tap, uint64_t total) {
  constexpr uint32_t kChunk = 65536;
  // Appending in chunks avoids one buffer for millions of frames. A total of 5,000,000 gives 76
  // full chunks and a last one of 19,264. The temporary vector lives until the call on it returns,
  // so its data pointer stays valid.
  for (uint64_t k = 0; k < total; k += kChunk) {
    const uint32_t n = uint32_t(total - k < kChunk ? total - k : kChunk);
    audio_trace_pcm(tap, counting_frames(k, n).data(), int32_t(n));
  }
}

struct WavInfo {
  int channels = 0, width = 0, rate = 0;
  long frames = 0;
  int first_l = 0, first_r = 0, last_l = 0, last_r = 0;
};

// Reads a dump back with python3's wave module.
WavInfo read_wav(const std::string& path) {
  // The script unpacks a frame as two little-endian signed 16-bit samples, so a dump of another
  // frame size makes it raise and exit non-zero. It seeks to n-1 for the last frame and prints
  // zeros for an empty file.
  const std::vector<std::string> args = {
      "-c",
      "import sys,wave,struct\n"
      "w=wave.open(sys.argv[1],'rb')\n"
      "n=w.getnframes()\n"
      "a=struct.unpack('<hh',w.readframes(1)) if n else (0,0)\n"
      "w.setpos(max(n-1,0))\n"
      "b=struct.unpack('<hh',w.readframes(1)) if n else (0,0)\n"
      "print(w.getnchannels(),w.getsampwidth(),w.getframerate(),n,a[0],a[1],b[0],b[1])\n",
      path};
  const auto r = psx_test::run_process("/usr/bin/python3", args);
  // An ASSERT cannot be used in a function that returns a value. After a failure the fields stay
  // 0, so the caller's own checks fail too.
  EXPECT_EQ(r.exit_code, 0) << r.err;
  WavInfo w;
  std::sscanf(r.out.c_str(), "%d %d %d %ld %d %d %d %d", &w.channels, &w.width, &w.rate, &w.frames,
              &w.first_l, &w.first_r, &w.last_l, &w.last_r);
  return w;
}

TEST_F(AudioTrace, StatisticsCountNonzeroAudibleAndPeakMagnitude) {
  // As left/right pairs: (-32768, 0), (256, -256), (0, 0), (0, 257). Three have a nonzero side,
  // and two have a side whose magnitude exceeds 256.
  const int16_t frames[] = {-32768, 0, 256, -256, 0, 0, 0, 257};
  audio_trace_pcm(AUDIO_TAP_SPU_OUT, frames, 4);
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.frames[0], 4u);
  EXPECT_EQ(s.nonzero[0], 3u);
  EXPECT_EQ(s.audible[0], 2u) << "(256, -256) is not audible, 257 is";
  // The magnitude of -32768 does not fit in 16 bits, so the peak has to be kept in a wider type.
  EXPECT_EQ(s.peak[0], 32768);
  EXPECT_EQ(s.frames[1], 0u);

  // Ignored appends.
  audio_trace_pcm(4, frames, 4);
  audio_trace_pcm(0, nullptr, 4);
  audio_trace_pcm(0, frames, 0);
  EXPECT_EQ(audio_trace_tap_total(0), 4u);
  EXPECT_EQ(audio_trace_tap_total(4), 0u);
}

TEST_F(AudioTrace, InitRestartsCountersButKeepsRates) {
  audio_trace_set_tap_rate(AUDIO_TAP_HOST, 48000);
  // A rate of 0 is ignored and leaves 48000 in place; tap 7 does not exist, so setting it does
  // nothing and reading it gives 44100.
  audio_trace_set_tap_rate(AUDIO_TAP_HOST, 0);
  audio_trace_set_tap_rate(7, 22050);
  EXPECT_EQ(audio_trace_tap_rate(AUDIO_TAP_HOST), 48000);
  EXPECT_EQ(audio_trace_tap_rate(7), 44100);
  const int16_t f[] = {1000, 1000};
  audio_trace_pcm(2, f, 1);
  audio_trace_event(AUDIO_EV_RENDER, 1, 2);
  audio_trace_init();
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.frames[2], 0u);
  EXPECT_EQ(s.peak[2], 0);
  EXPECT_EQ(s.events_total, 0u);
  EXPECT_EQ(s.pump_calls, 0u);
  EXPECT_EQ(audio_trace_tap_rate(AUDIO_TAP_HOST), 48000);
  audio_trace_set_tap_rate(AUDIO_TAP_HOST, 44100);
}

TEST_F(AudioTrace, EventsCarryTapZeroPositionFrameAndPumpStatistics) {
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.queue_lowater, 0u) << "no RENDER event yet";

  audio_trace_note_frame(77);
  // Three silent frames bring tap 0's total to 3, the position that the events below are stamped
  // with.
  const int16_t f[6] = {};
  audio_trace_pcm(AUDIO_TAP_SPU_OUT, f, 3);
  // The last argument of a RENDER event feeds the queue marks: of 4000, 1200 and 9000, the lowest
  // and highest are kept.
  audio_trace_event(AUDIO_EV_RENDER, 735, 4000);
  audio_trace_event(AUDIO_EV_RENDER, 735, 1200);
  audio_trace_event(AUDIO_EV_RENDER, 735, 9000);
  audio_trace_event(AUDIO_EV_SKIP, 20000, 0);
  audio_trace_event(AUDIO_EV_UNDERRUN, 0, 0);
  audio_trace_event(AUDIO_EV_MUTE, 1764, 0);
  audio_trace_event(AUDIO_EV_UNMUTE, 1764, 0);
  audio_trace_event(AUDIO_EV_REG, -1, 0xFFFFu);
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.pump_calls, 3u);
  EXPECT_EQ(s.pump_skips, 1u);
  EXPECT_EQ(s.underruns, 1u);
  EXPECT_EQ(s.mutes, 1u);
  EXPECT_EQ(s.unmutes, 1u);
  EXPECT_EQ(s.queue_hiwater, 9000u);
  EXPECT_EQ(s.queue_lowater, 1200u);
  EXPECT_EQ(s.events_total, 8u);

  AudioTraceEvent e[3];
  // Eight events have sequence numbers 0 to 7. Asking for three returns the newest three, oldest
  // first: 5, 6, 7.
  ASSERT_EQ(audio_trace_events_get(e, 3), 3u);
  EXPECT_EQ(e[0].seq, 5u);
  EXPECT_EQ(e[2].seq, 7u);
  EXPECT_EQ(e[2].kind, AUDIO_EV_REG);
  EXPECT_EQ(e[2].a, -1);
  EXPECT_EQ(e[2].b, 0xFFFFu);
  EXPECT_EQ(e[2].smp, 3u);
  EXPECT_EQ(e[2].frame, 77u);
  EXPECT_EQ(audio_trace_events_get(nullptr, 3), 0u);
  EXPECT_EQ(audio_trace_events_get(e, 0), 0u);
}

TEST_F(AudioTrace, EventLogKeepsTheNewest524288) {
  // Five events more than the log holds push out numbers 0 to 4. The request below asks for more
  // than the capacity and gets just the capacity, starting at 5.
  for (uint32_t i = 0; i < AUDIO_TRACE_EVENTS + 5; ++i) audio_trace_event(AUDIO_EV_DMA, int32_t(i), 0);
  std::vector<AudioTraceEvent> e(AUDIO_TRACE_EVENTS + 10);
  ASSERT_EQ(audio_trace_events_get(e.data(), uint32_t(e.size())), uint64_t(AUDIO_TRACE_EVENTS));
  EXPECT_EQ(e[0].seq, 5u);
  EXPECT_EQ(e[0].a, 5);
  EXPECT_EQ(e[AUDIO_TRACE_EVENTS - 1].seq, AUDIO_TRACE_EVENTS + 4u);
}

TEST_F(AudioTrace, DumpWritesTheHeldWindow) {
  psx_test::TempDir dir;
  const std::string path = dir.file("tap.wav");
  EXPECT_EQ(audio_trace_dump_wav(1, path.c_str(), -1, 0), -1) << "an empty tap";
  EXPECT_FALSE(psx_test::file_exists(path));

  append_counting(1, 5000000);
  const uint64_t oldest = 5000000 - AUDIO_TRACE_TAP_FRAMES;  // 805,696
  // A start of -1, or one older than the held window, begins at the oldest held frame. A max of 0
  // means no limit, and a larger max than is held is cut to what is there. A start equal to the
  // total has no frames after it and returns -1.
  struct Case {
    int64_t start;
    uint64_t max;
    int64_t count;
    uint64_t first;
  } cases[] = {
      {-1, 0, int64_t(AUDIO_TRACE_TAP_FRAMES), oldest},
      {0, 0, int64_t(AUDIO_TRACE_TAP_FRAMES), oldest},
      {4999990, 0, 10, 4999990},
      {1000000, 25, 25, 1000000},
      {-1, 100000000, int64_t(AUDIO_TRACE_TAP_FRAMES), oldest},
      {5000000, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    EXPECT_EQ(audio_trace_dump_wav(1, path.c_str(), c.start, c.max), c.count);
    // A refused dump has no window to compare, so the file is not read for it.
    if (c.count < 0) continue;
    const WavInfo w = read_wav(path);
    EXPECT_EQ(w.channels, 2);
    EXPECT_EQ(w.width, 2);
    EXPECT_EQ(w.rate, 44100);
    EXPECT_EQ(w.frames, c.count);
    const uint64_t last = c.first + uint64_t(c.count) - 1;
    EXPECT_EQ(w.first_l, int16_t(uint16_t(c.first)));
    EXPECT_EQ(w.first_r, int16_t(uint16_t(c.first >> 16)));
    EXPECT_EQ(w.last_l, int16_t(uint16_t(last)));
    EXPECT_EQ(w.last_r, int16_t(uint16_t(last >> 16)));
  }
}

TEST_F(AudioTrace, SilenceIsZeroFramesThatLeaveTheStatisticsAlone) {
  // A lap and more of counting frames, to 10 before the ring's end, then
  // silence across the end.
  const uint64_t lead = 2 * uint64_t(AUDIO_TRACE_TAP_FRAMES) - 10;
  // After this the write position is 10 frames before the ring's end, and the slots on both sides
  // of the end hold nonzero frames from earlier. Silence that merely advanced the total would
  // leave those old samples to be dumped.
  append_counting(AUDIO_TAP_VOICE_MIX, lead);
  AudioTraceStats before;
  audio_trace_get_stats(&before);
  audio_trace_silence(AUDIO_TAP_VOICE_MIX, 20);
  audio_trace_silence(AUDIO_TAP_VOICE_MIX, 0);
  audio_trace_silence(AUDIO_TRACE_TAPS, 5);
  AudioTraceStats after;
  audio_trace_get_stats(&after);
  EXPECT_EQ(after.frames[3], lead + 20);
  EXPECT_EQ(after.nonzero[3], before.nonzero[3]);
  EXPECT_EQ(after.audible[3], before.audible[3]);
  EXPECT_EQ(after.peak[3], before.peak[3]);

  psx_test::TempDir dir;
  const std::string path = dir.file("tap.wav");
  // From lead-1 to the end is one counting frame plus the 20 silent ones, 21 in all.
  ASSERT_EQ(audio_trace_dump_wav(AUDIO_TAP_VOICE_MIX, path.c_str(), int64_t(lead) - 1, 0), 21);
  const WavInfo w = read_wav(path);
  EXPECT_EQ(w.first_l, int16_t(uint16_t(lead - 1)));
  EXPECT_NE(w.first_l, 0);
  EXPECT_EQ(w.last_l, 0);
  EXPECT_EQ(w.last_r, 0);
  ASSERT_EQ(audio_trace_dump_wav(AUDIO_TAP_VOICE_MIX, path.c_str(), int64_t(lead), 0), 20);
  EXPECT_EQ(read_wav(path).first_l, 0) << "the frames before the ring's end are silence too";
}

TEST_F(AudioTrace, DumpHeaderAndFailures) {
  psx_test::TempDir dir;
  append_counting(3, 10);
  audio_trace_set_tap_rate(3, 48000);
  const std::string path = dir.file("ten.wav");
  ASSERT_EQ(audio_trace_dump_wav(3, path.c_str(), -1, 0), 10);
  const std::string bytes = psx_test::read_file(path);
  // A 44-byte header plus 10 frames of 4 bytes. The RIFF size below leaves out its first 8 bytes
  // (76), the byte rate is 48000 * 4, and the data size is 40.
  ASSERT_EQ(bytes.size(), 84u);
  auto le32 = [&](size_t o) {
    // The cast to uint8_t comes first because char may be signed, and a byte of 0x80 or more would
    // then sign-extend over the higher bytes.
    return uint32_t(uint8_t(bytes[o])) | uint32_t(uint8_t(bytes[o + 1])) << 8 |
           uint32_t(uint8_t(bytes[o + 2])) << 16 | uint32_t(uint8_t(bytes[o + 3])) << 24;
  };
  EXPECT_EQ(bytes.substr(0, 4), "RIFF");
  EXPECT_EQ(le32(4), 76u);
  EXPECT_EQ(bytes.substr(8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(24), 48000u);
  EXPECT_EQ(le32(28), 192000u);
  EXPECT_EQ(le32(40), 40u);
  audio_trace_set_tap_rate(3, 44100);

  EXPECT_EQ(audio_trace_dump_wav(4, path.c_str(), -1, 0), -1);
  EXPECT_EQ(audio_trace_dump_wav(3, nullptr, -1, 0), -1);
  EXPECT_EQ(audio_trace_dump_wav(3, "", -1, 0), -1);
  EXPECT_EQ(audio_trace_dump_wav(3, dir.file("no/such/folder.wav").c_str(), -1, 0), -1);
  // A write that fails (a folder stands at the path) leaves what was there.
  ASSERT_EQ(mkdir(dir.file("taken.wav").c_str(), 0755), 0);
  EXPECT_EQ(audio_trace_dump_wav(3, dir.file("taken.wav").c_str(), -1, 0), -1);
  struct stat st;
  ASSERT_EQ(stat(dir.file("taken.wav").c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // Skipping names that start with a dot leaves out the directory's own two entries, so ten.wav
  // and taken.wav remain.
  int entries = 0;
  if (DIR* d = opendir(dir.path().c_str())) {
    while (const dirent* e = readdir(d)) entries += e->d_name[0] != '.';
    closedir(d);
  }
  EXPECT_EQ(entries, 2) << "the earlier dump and the folder; no temporary left behind";
}

TEST_F(AudioTrace, AudioThreadAppendsWhileStatsAreRead) {
  std::atomic<bool> done{false};
  constexpr uint64_t kFrames = 2000000;
  std::thread writer([&] {
    std::vector<int16_t> chunk(2 * 441, 1000);
    // 2,000,000 is not a multiple of 441, so the loop runs 4,536 times and appends 2,000,376
    // frames, the rounded-up total checked at the end.
    for (uint64_t k = 0; k < kFrames; k += 441) audio_trace_pcm(AUDIO_TAP_HOST, chunk.data(), 441);
    done = true;
  });
  uint64_t last = 0;
  while (!done) {
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_GE(s.frames[2], last);
    // The counts are stored before the frame total is published.
    EXPECT_GE(s.nonzero[2], s.frames[2]);
    last = s.frames[2];
  }
  // Exact totals can be checked only once the writer has finished.
  writer.join();
  AudioTraceStats s;
  audio_trace_get_stats(&s);
  EXPECT_EQ(s.frames[2], (kFrames + 440) / 441 * 441);
  EXPECT_EQ(s.audible[2], s.frames[2]);
  EXPECT_EQ(s.peak[2], 1000);
}

}  // namespace
