// The SPU audio pump and the SDL device layer: samples per guest interval
// with the carry, resynchronisation, the cap, the sink, fade-in and volume,
// the legacy queue's limit, and the dummy driver's device from start-up to
// shut-down.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "frontend/host_audio.h"
#include "frontend/host_config.h"
#include "frontend/host_osd.h"
#include "frontend/sdl_audio.h"
#include "psx_runtime.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/interrupts.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_shadow.h"
#include "spu/spu_fixture.h"
#include "support/test_support.h"

namespace {

constexpr uint64_t kFrame = 564480;     // one 60 Hz frame of guest cycles
constexpr uint64_t kPalFrame = 677376;

uint64_t rendered() { return audio_trace_tap_total(AUDIO_TAP_SPU_OUT); }

AudioTraceEvent last_event() {
  AudioTraceEvent e{};
  audio_trace_events_get(&e, 1);
  return e;
}

class Pump : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The legacy switch is read once per process: each case starts unread.
    unsetenv("PSXBRENMARK_AUDIO_LEGACY");
    psx_switch_reset_for_tests();
    spu_shadow_set_enabled(0);
    spu_init();
    // A voice looping one constant block: the SPU's output is DC.
    using namespace spu_test;
    put_block(0x1000, 0x00, 0x07, 0x4);
    setup_voice(0, VoiceSetup{});
    w(kMainL, 0x3FFF);
    w(kMainR, 0x3FFF);
    w(kCtrl, kEnable | 0x4000);
    key_on(0);
    render(64);
    host_volume_set(100);
    sdl_audio_fadein_left = 0;
    s_audio_gate = 0;
    psx_cycle_count = 10'000'000;
  }
  void TearDown() override {
    host_audio_shutdown();
    // SDL keeps the driver it first opened until audio is quit: the next case
    // opens the one its environment names.
    while (SDL_WasInit(SDL_INIT_AUDIO)) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    psx_set_midframe_audio_pump(nullptr);
  }

  // Advances guest time and pumps; returns the frames the SPU rendered.
  uint64_t pump_after(uint64_t cycles, int sink = 0) {
    const uint64_t before = rendered();
    psx_cycle_count += cycles;
    sdl_audio_pump(sink);
    return rendered() - before;
  }

  // The newest `count` frames in the output ring, left channel.
  std::vector<int> ring_tail(int count) {
    std::vector<int> out;
    psx_sdl_audio_lock(sdl_audio_device);
    for (int i = count; i > 0; --i) {
      const uint64_t n = (s_drc.write_pos - uint64_t(i)) % uint64_t(s_drc.capacity);
      out.push_back(int(s_drc.ring[n * 2] * 32768.0f));
    }
    psx_sdl_audio_unlock(sdl_audio_device);
    return out;
  }
};

TEST_F(Pump, SamplesFollowGuestTimeWithTheCarry) {
  host_audio_startup(1);
  EXPECT_EQ(sdl_audio_device, 0u) << "headless: no device";
  EXPECT_EQ(pump_after(kFrame), 735u) << "the SPU renders without a device";
  EXPECT_EQ(last_event().kind, AUDIO_EV_RENDER);
  EXPECT_EQ(last_event().a, 735);
  EXPECT_EQ(pump_after(kPalFrame), 882u);
  // 1,000-cycle steps carry 232, then 464; 303 more stay short of a sample.
  EXPECT_EQ(pump_after(1000), 1u);
  EXPECT_EQ(pump_after(1000), 1u);
  EXPECT_EQ(pump_after(303), 0u);
  EXPECT_EQ(pump_after(1), 1u);
}

TEST_F(Pump, StartupRegistersTheMidframePumpAndRecordsTheStart) {
  psx_cycle_count = 5'000'000;
  host_audio_startup(1);
  const uint64_t before = rendered();
  psx_cycle_count += 7680;
  sdl_audio_pump_midframe();
  EXPECT_EQ(rendered() - before, 10u) << "measured from the start-up's call";
  s_audio_gate = 1;  // muted: the pump is not called, time keeps counting
  psx_cycle_count += 7680;
  sdl_audio_pump_midframe();
  EXPECT_EQ(rendered() - before, 10u);
  s_audio_gate = 2;  // sunk
  const uint64_t sunk = g_turbo_audio_sink_frames;
  psx_cycle_count += 768;
  sdl_audio_pump_midframe();
  EXPECT_EQ(rendered() - before, 10u + 11u) << "the muted stretch is rendered now";
  EXPECT_EQ(g_turbo_audio_sink_frames - sunk, 11u);
}

TEST_F(Pump, ResyncAndBackwardsTimeRenderNothing) {
  host_audio_startup(1);
  g_audio_cycle_resync = 1;
  EXPECT_EQ(pump_after(kFrame), 0u) << "a state load restarts the measurement";
  EXPECT_EQ(g_audio_cycle_resync, 0);
  EXPECT_EQ(g_audio_unmute_resync, 1);
  EXPECT_EQ(pump_after(kFrame), 735u);
  // A new boot: guest time went backwards; nothing wrapped is rendered.
  psx_cycle_count = 1000;
  const uint64_t before = rendered();
  sdl_audio_pump(0);
  EXPECT_EQ(rendered(), before);
  EXPECT_EQ(pump_after(1536), 2u);
}

TEST_F(Pump, AStateLoadGoesOnFromWhereThePumpStoodAtItsSave) {
  host_audio_startup(1);
  EXPECT_EQ(pump_after(kFrame), 735u);
  EXPECT_EQ(pump_after(1000), 1u);  // carry 232
  // Saved mid-frame, 300,000 cycles after the last pump.
  psx_cycle_count += 300000;
  const uint64_t saved_at = psx_cycle_count;
  host_audio_note_state_saved();
  // Uninterrupted, the frame's pump renders the whole frame since the last.
  EXPECT_EQ(pump_after(264480), 735u);
  EXPECT_EQ(pump_after(kFrame), 735u);
  // Loaded back: the same frame again, the same carry after it.
  g_audio_unmute_resync = 0;
  psx_cycle_count = saved_at;
  host_audio_resync_after_load();
  EXPECT_EQ(g_audio_unmute_resync, 1);
  EXPECT_EQ(pump_after(264480), 735u) << "the audio between the last pump and the save was lost";
  EXPECT_EQ(pump_after(535), 0u);
  EXPECT_EQ(pump_after(1), 1u);
  // A state this process did not save: measured from the loaded time, at once.
  psx_cycle_count = saved_at + 5;
  host_audio_resync_after_load();
  EXPECT_EQ(pump_after(264480), 344u);
  EXPECT_EQ(pump_after(768 - 264480 % 768 - 1), 0u);
  EXPECT_EQ(pump_after(1), 1u);
  // A new boot forgets the saves.
  host_audio_reset_pump_for_tests();
  sdl_audio_pump(0);
  psx_cycle_count = saved_at;
  host_audio_resync_after_load();
  EXPECT_EQ(pump_after(264480), 344u);
}

TEST_F(Pump, LongGapsAreCutToOneBuffer) {
  host_audio_startup(1);
  EXPECT_EQ(pump_after(10 * kFrame + 500), 2048u);
  EXPECT_EQ(pump_after(767), 0u) << "the carry was dropped";
  EXPECT_EQ(pump_after(1), 1u);
}

TEST_F(Pump, SinkRendersAndDiscards) {
  host_audio_startup(1);
  const uint64_t sunk = g_turbo_audio_sink_frames;
  const uint64_t events = audio_trace_events_total();
  EXPECT_EQ(pump_after(kFrame, 1), 735u);
  EXPECT_EQ(g_turbo_audio_sink_frames - sunk, 735u);
  std::vector<AudioTraceEvent> e(2);
  audio_trace_events_get(e.data(), 2);
  EXPECT_EQ(audio_trace_events_total() - events, 2u);
  EXPECT_EQ(e[0].kind, AUDIO_EV_RENDER);
  EXPECT_EQ(e[0].b, 0u) << "the device is not queried in sink mode";
  EXPECT_EQ(e[1].kind, AUDIO_EV_SINK_DROP);
  EXPECT_EQ(e[1].a, 735);
}

TEST_F(Pump, DummyDeviceFromStartupToShutdown) {
  host_audio_startup(0);
  ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
  ASSERT_TRUE(s_drc_ready);
  EXPECT_GT(g_audio_host_rate, 0);
  EXPECT_EQ(audio_trace_tap_rate(AUDIO_TAP_HOST), g_audio_host_rate);
  EXPECT_DOUBLE_EQ(s_drc.cfg.source_rate, 44100.0);
  EXPECT_DOUBLE_EQ(s_drc.cfg.output_rate, double(g_audio_host_rate));

  // The device runs: its callback pulls silence until 180 ms are buffered.
  const uint32_t deadline = SDL_GetTicks() + 5000;
  while (audio_trace_tap_total(AUDIO_TAP_HOST) == 0 && SDL_GetTicks() < deadline) SDL_Delay(1);
  AudioTraceStats ts;
  audio_trace_get_stats(&ts);
  EXPECT_GT(ts.frames[AUDIO_TAP_HOST], 0u);
  EXPECT_EQ(ts.nonzero[AUDIO_TAP_HOST], 0u);

  double fill, target, correction;
  uint64_t underruns, overflows;
  int legacy, rate;
  EXPECT_EQ(psx_audio_out_stats(&fill, &target, &underruns, &overflows, &correction, &legacy, &rate), 1);
  EXPECT_DOUBLE_EQ(target, 180.0);
  EXPECT_EQ(legacy, 0);
  EXPECT_EQ(rate, g_audio_host_rate);
  EXPECT_EQ(underruns, 0u) << "no underrun before playback starts";

  EXPECT_EQ(pump_after(kFrame), 735u);
  EXPECT_EQ(psx_audio_out_stats(&fill, &target, &underruns, &overflows, &correction, &legacy, &rate), 1);
  EXPECT_NEAR(fill, 735 * 1000.0 / 44100.0, 1.0);

  host_audio_shutdown();
  EXPECT_EQ(sdl_audio_device, 0u);
  EXPECT_FALSE(s_drc_ready);
  EXPECT_EQ(s_drc.ring, nullptr);
  EXPECT_EQ(s_drc.table, nullptr);
  EXPECT_EQ(psx_audio_out_stats(&fill, &target, &underruns, &overflows, &correction, &legacy, &rate), 0);
  host_audio_shutdown();  // a second shut-down finds nothing to do

  // Without a ring the callback plays silence.
  std::vector<uint8_t> stream(4096, 0x55);
  sdl_drc_callback(nullptr, stream.data(), int(stream.size()));
  for (uint8_t b : stream) ASSERT_EQ(b, 0);
}

TEST_F(Pump, FadeInAndVolumeScaleTheOutput) {
  host_audio_startup(0);
  ASSERT_TRUE(s_drc_ready);
  SDL_PauseAudioDevice(sdl_audio_device, 1);  // the callback keeps away

  ASSERT_EQ(pump_after(kFrame), 735u);
  const std::vector<int> full = ring_tail(735);
  const int v = full[0];
  ASSERT_GT(v, 1000);
  for (int x : full) ASSERT_EQ(x, v) << "a steady voice";

  host_volume_set(50);
  ASSERT_EQ(pump_after(kFrame), 735u);
  for (int x : ring_tail(735)) ASSERT_EQ(x, v * 50 / 100);

  // A full fade-in over two pumps: 0/1764 up to 734/1764, then on from
  // 735/1764 with 1,029 frames left.
  host_volume_set(100);
  sdl_audio_fadein_left = 1764;
  ASSERT_EQ(pump_after(kFrame), 735u);
  EXPECT_EQ(sdl_audio_fadein_left, 1029);
  std::vector<int> faded = ring_tail(735);
  EXPECT_EQ(faded[0], 0);
  EXPECT_NEAR(faded[734], v * 734 / 1764, 1);
  for (int k = 1; k < 735; ++k) ASSERT_GE(faded[k], faded[k - 1]);
  ASSERT_EQ(pump_after(kFrame), 735u);
  EXPECT_EQ(sdl_audio_fadein_left, 294);
  faded = ring_tail(735);
  EXPECT_NEAR(faded[0], v * 735 / 1764, 1);
  EXPECT_NEAR(faded[734], v * 1469 / 1764, 1);
  ASSERT_EQ(pump_after(kFrame), 735u);
  EXPECT_EQ(sdl_audio_fadein_left, 0);
  faded = ring_tail(735);
  EXPECT_NEAR(faded[293], v * 1763 / 1764, 1);
  EXPECT_EQ(faded[294], v) << "full level once the fade is done";
}

TEST_F(Pump, LegacyQueueLimit) {
  setenv("PSXBRENMARK_AUDIO_LEGACY", "1", 1);
  host_audio_startup(0);
  ASSERT_NE(sdl_audio_device, 0u);
  EXPECT_FALSE(s_drc_ready) << "the queue replaces the ring";
  SDL_PauseAudioDevice(sdl_audio_device, 1);  // the queue stays as filled
  std::vector<uint8_t> bytes(35281);

  // Exactly 35,280 bytes queued: this pump's frames still go out.
  psx_sdl_audio_clear(sdl_audio_device);
  psx_sdl_audio_queue(sdl_audio_device, bytes.data(), 35280);
  ASSERT_EQ(pump_after(kFrame), 735u);
  EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 35280u + 735u * 4u);
  EXPECT_EQ(last_event().kind, AUDIO_EV_RENDER);
  EXPECT_EQ(last_event().b, 35280u);
  EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_HOST), 735u);

  // One byte more: rendered, not queued.
  psx_sdl_audio_clear(sdl_audio_device);
  psx_sdl_audio_queue(sdl_audio_device, bytes.data(), 35281);
  const uint64_t events = audio_trace_events_total();
  ASSERT_EQ(pump_after(kFrame), 735u);
  EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 35281u);
  std::vector<AudioTraceEvent> e(2);
  audio_trace_events_get(e.data(), 2);
  EXPECT_EQ(audio_trace_events_total() - events, 2u);
  EXPECT_EQ(e[0].kind, AUDIO_EV_SKIP);
  EXPECT_EQ(e[0].a, 35281);

  // An empty queue after audio went out is an underrun, and output goes on.
  psx_sdl_audio_clear(sdl_audio_device);
  ASSERT_EQ(pump_after(kFrame), 735u);
  EXPECT_EQ(g_legacy_underruns, 1u);
  EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 735u * 4u);

  double fill, target, correction;
  uint64_t underruns, overflows;
  int legacy, rate;
  EXPECT_EQ(psx_audio_out_stats(&fill, &target, &underruns, &overflows, &correction, &legacy, &rate), 1);
  EXPECT_EQ(legacy, 1);
  EXPECT_EQ(underruns, 1u);
  EXPECT_DOUBLE_EQ(fill, 2940.0 / 176400.0 * 1000.0);
  EXPECT_DOUBLE_EQ(target, 0.0);

  // A state load empties the queue.
  g_audio_cycle_resync = 1;
  EXPECT_EQ(pump_after(kFrame), 0u);
  EXPECT_EQ(psx_sdl_audio_queued_size(sdl_audio_device), 0u);
}

// The legacy queue carries the SPU's 44.1 kHz samples, whatever rate the
// settings ask of the normal mode's device: on the disk driver (which opens
// at the rate asked), a 1 kHz tone comes out at 1 kHz.
TEST_F(Pump, LegacyQueuePlaysAtTheSpuRate) {
  psx_test::TempDir dir;
  const std::string out = dir.file("out.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  setenv("SDL_DISKAUDIODELAY", "0", 1);
  setenv("PSXBRENMARK_AUDIO_LEGACY", "1", 1);
  // One looping block, 14 samples high and 14 low: 28 samples a period at
  // pitch 0x1000; pitch 2601 makes it 44,100 x 2601 / 4096 / 28 = 1,000.1 Hz.
  using namespace spu_test;
  uint8_t* ram = spu_get_ram();
  ram[0x2000] = 0x00;
  ram[0x2001] = 0x07;
  std::memset(ram + 0x2002, 0x77, 7);
  std::memset(ram + 0x2009, 0x99, 7);
  VoiceSetup tone;
  tone.start = 0x2000;
  tone.pitch = 2601;
  setup_voice(1, tone);
  key_off(0);
  key_on(1);
  render(64);

  const int saved = g_audio_freq;
  g_audio_freq = 48000;
  host_audio_startup(0);
  g_audio_freq = saved;
  ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
  const int rate = g_audio_host_rate;
  // Queued whole before the driver writes: no silence cuts the tone.
  SDL_PauseAudioDevice(sdl_audio_device, 1);
  for (int i = 0; i < 8; ++i) ASSERT_EQ(pump_after(kFrame), 735u);
  SDL_PauseAudioDevice(sdl_audio_device, 0);
  const uint32_t deadline = SDL_GetTicks() + 10000;
  while (psx_sdl_audio_queued_size(sdl_audio_device) != 0 && SDL_GetTicks() < deadline) SDL_Delay(2);
  SDL_Delay(50);
  host_audio_shutdown();

  // Rising zero crossings of the left channel across the sound written.
  const std::string bytes = psx_test::read_file(out);
  std::vector<int16_t> left;
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    int16_t v;
    std::memcpy(&v, bytes.data() + i, 2);
    left.push_back(v);
  }
  size_t first = 0, last = 0;
  int rises = 0;
  for (size_t i = 1; i < left.size(); ++i) {
    if (left[i - 1] < 0 && left[i] >= 0) {
      if (rises++ == 0) first = i;
      last = i;
    }
  }
  ASSERT_GT(rises, 100) << bytes.size() << " bytes written";
  const double hz = double(rises - 1) * rate / double(last - first);
  EXPECT_NEAR(hz, 1000.0, 10.0) << "device rate " << rate;
}

}  // namespace
