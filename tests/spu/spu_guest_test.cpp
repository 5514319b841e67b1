// A guest program plays a square wave through the SPU on the TESTBIOS
// stand-in, driven by the per-sample audio pump, and takes the sound-RAM
// interrupt at the sample where its voice fetches the second block.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_voice.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

namespace {

constexpr uint32_t kResult = 0x801F0000u;

struct Frames {
  std::vector<int16_t> left, right;
};

// Tap 0 from its first frame, through a WAV dump.
Frames tap0() {
  psx_test::TempDir dir;
  const std::string path = dir.file("tap0.wav");
  const int64_t n = audio_trace_dump_wav(AUDIO_TAP_SPU_OUT, path.c_str(), 0, 0);
  EXPECT_EQ(uint64_t(n), audio_trace_tap_total(AUDIO_TAP_SPU_OUT));
  const std::string bytes = psx_test::read_file(path);
  Frames f;
  for (size_t off = 44; off + 4 <= bytes.size(); off += 4) {
    int16_t s[2];
    std::memcpy(s, bytes.data() + off, 4);
    f.left.push_back(s[0]);
    f.right.push_back(s[1]);
  }
  return f;
}

uint64_t reg_event_smp(const std::vector<AudioTraceEvent>& ev, uint32_t addr, uint32_t value, uint64_t after = 0) {
  for (const AudioTraceEvent& e : ev)
    if (e.kind == AUDIO_EV_REG && uint32_t(e.a) == addr && e.b == value && e.smp >= after) return e.smp;
  ADD_FAILURE() << "no write of " << value << " to " << addr;
  return 0;
}

// The steady level of a run of equal source samples: the four weights at
// fraction 0, the held envelope, the voice and main volumes (both 0x3FFF).
int16_t steady_level(int32_t sample) {
  const int32_t g = spu_gauss_table[255] + spu_gauss_table[511] + spu_gauss_table[256] + spu_gauss_table[0];
  const int32_t raw = (g * sample) >> 15;
  const int32_t e = (raw * 0x7FFF) >> 15;
  const int32_t dry = (0x7FFE * e) >> 15;
  return int16_t((dry * 0x7FFE) >> 15);
}

TEST(SpuGuest, SquareWaveInterruptAndRelease) {
  psx_test::GuestMachine m(psx_test::guest_rom("spu_square"));
  m.run();
  ASSERT_EQ(m.ram_word(kResult + 8), 0x600Du) << "the program ran to its end";
  EXPECT_EQ(m.ram_word(kResult) & 1u, 1u) << "ENDX: the end block was decoded";
  EXPECT_EQ(m.ram_word(kResult + 4), 0x7FFFu) << "the envelope held at its sustain";

  std::vector<AudioTraceEvent> ev(audio_trace_events_total());
  ev.resize(audio_trace_events_get(ev.data(), uint32_t(ev.size())));
  const uint64_t key_on = reg_event_smp(ev, 0x1F801D88u, 1);
  const uint64_t ack = reg_event_smp(ev, 0x1F801DAAu, 0xC000u, key_on);
  const uint64_t key_off = reg_event_smp(ev, 0x1F801D8Cu, 1, ack);
  EXPECT_EQ(ack, key_on + 29) << "the second block is fetched in the 29th frame";

  std::vector<SpuEvent> spu_ev(spu_event_total());
  spu_ev.resize(spu_event_get(spu_ev.data(), uint32_t(spu_ev.size())));
  ASSERT_GE(spu_ev.size(), 2u);
  EXPECT_EQ(spu_ev[0].kind, SPU_EVENT_KEY_ON);
  EXPECT_EQ(spu_ev[1].kind, SPU_EVENT_IRQ);
  EXPECT_EQ(spu_ev[1].addr, 0x1010u) << "the second block's unit";

  const Frames f = tap0();
  ASSERT_GT(f.left.size(), key_off + 40) << "the program ran on after the release";
  ASSERT_GT(key_off, key_on + 2 * 56 + 28);

  // Period: rising and falling edges every 28 frames.
  std::vector<uint64_t> falls;
  for (uint64_t k = key_on + 28; k < key_off; ++k)
    if (f.left[k - 1] > 0 && f.left[k] <= 0) falls.push_back(k);
  ASSERT_GE(falls.size(), 2u);
  for (size_t i = 1; i < falls.size(); ++i) EXPECT_EQ(falls[i] - falls[i - 1], 56u);

  // Level: the middle of each half period is a run of equal samples.
  const int16_t high = steady_level(6 << 12), low = steady_level(-(6 << 12));
  for (uint64_t fall : falls) {
    for (uint64_t k = fall + 4; k < fall + 24; ++k) {
      EXPECT_EQ(f.left[k], low) << k;
      EXPECT_EQ(f.right[k], low) << k;
    }
    for (uint64_t k = fall - 24; k < fall - 4; ++k) EXPECT_EQ(f.left[k], high) << k;
  }

  // The release runs two frames from the held level, then silence.
  EXPECT_NE(f.left[key_off + 1], 0);
  for (uint64_t k = key_off + 2; k < f.left.size(); ++k) {
    ASSERT_EQ(f.left[k], 0) << k;
    ASSERT_EQ(f.right[k], 0) << k;
  }
}

}  // namespace
