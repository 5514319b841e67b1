#include "frontend/host_audio.h"

#include <SDL.h>

#include <cstring>

#include "frontend/host_config.h"
#include "frontend/host_osd.h"
#include "frontend/sdl_audio.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_switch.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"
#include "runtime/state/netplay.h"

uint32_t sdl_audio_device = 0;
RabState s_drc;
int s_drc_ready = 0;
int g_audio_host_rate = 0;
int16_t sdl_audio_buf[HOST_AUDIO_BUF_FRAMES * 2];
int sdl_audio_fadein_left = 0;
int s_audio_gate = 0;
int g_audio_unmute_resync = 0;
int g_audio_cycle_resync = 0;
uint64_t g_legacy_underruns = 0;
uint64_t g_turbo_audio_sink_frames = 0;

static_assert(sizeof(SpuFrame) == 4, "the render buffer holds SPU frames");

namespace {

constexpr double kSourceRate = 44100.0;
constexpr uint16_t kDeviceFrames = 1024;
constexpr double kQueueBytesPerSecond = 176400.0;

// The pump's measurement of guest time.
bool s_measured = false;
uint64_t s_last_cycles = 0;
uint64_t s_cycle_carry = 0;
bool s_had_audio = false;
uint64_t s_prev_underruns = 0;

// Where the pump stood at the states saved in this process: the SPU's
// rendered position is not part of a state, and a load that restarted the
// measurement at the loaded time would lose the audio between the last
// pump and the save (up to a frame).
struct SavedPosition {
  uint64_t at;     // guest cycle count of the save
  uint64_t since;  // cycles from the pump before it to the save
  uint64_t carry;
};
constexpr unsigned kSavedPositions = 16;
SavedPosition s_saved[kSavedPositions];
unsigned s_saved_count = 0;

void reset_pump() {
  s_measured = false;
  s_last_cycles = 0;
  s_cycle_carry = 0;
  s_had_audio = false;
  s_prev_underruns = 0;
  s_saved_count = 0;
}

// Guest time jumped: legacy output drops what it queued
// for the old time line, the ring forgets the underruns counted meanwhile.
void restart_output_after_jump(int legacy) {
  if (legacy && sdl_audio_device != 0) {
    psx_sdl_audio_clear(sdl_audio_device);
  } else {
    g_audio_unmute_resync = 1;
  }
}

// Fade-in: frame k of the first n is scaled by (1 - L/1764) + k/1764.
void apply_fade_in(int16_t* buf, int32_t frames) {
  const int left = sdl_audio_fadein_left;
  if (left <= 0) return;
  const int32_t n = left < frames ? left : frames;
  const float start = 1.0f - static_cast<float>(left) / HOST_AUDIO_FADE_FRAMES;
  for (int32_t k = 0; k < n; ++k) {
    const float g = start + static_cast<float>(k) / HOST_AUDIO_FADE_FRAMES;
    buf[2 * k] = static_cast<int16_t>(buf[2 * k] * g);
    buf[2 * k + 1] = static_cast<int16_t>(buf[2 * k + 1] * g);
  }
  sdl_audio_fadein_left = left - n;
}

void apply_volume(int16_t* buf, int32_t frames) {
  const int v = host_volume_get();
  if (v >= 100) return;
  for (int32_t i = 0; i < frames * 2; ++i) buf[i] = static_cast<int16_t>(buf[i] * v / 100);
}

}  // namespace

extern "C" {

int audio_legacy_mode(void) {
  static int s_legacy = -1;
  return psx_switch(&s_legacy, PSX_SW_FLAG, "PSXBRENMARK_AUDIO_LEGACY");
}

void host_audio_startup(int headless) {
  reset_pump();
  audio_trace_init();
  if (!headless && SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
    const int legacy = audio_legacy_mode();
    PsxAudioRequest want{};
    // The queue carries the SPU's samples as they are: the device runs at
    // their rate whatever the settings ask of the resampled mode.
    want.freq = legacy ? static_cast<int>(kSourceRate) : g_audio_freq;
    want.format = PSX_AUDIO_S16LE;
    want.channels = 2;
    want.samples = kDeviceFrames;
    want.allow_rate_change = !legacy;
    want.callback = legacy ? nullptr : sdl_drc_callback;
    PsxAudioObtained have{};
    sdl_audio_device = psx_sdl_audio_open(&want, &have);
    if (sdl_audio_device != 0) {
      if (!legacy) {
        RabConfig cfg;
        rab_config_defaults(&cfg);
        cfg.source_rate = kSourceRate;
        cfg.output_rate = have.freq;
        // Built before the device runs: the callback reads it from then on.
        s_drc_ready = rab_init(&s_drc, &cfg) == RAB_OK;
      }
      g_audio_host_rate = have.freq;
      audio_trace_set_tap_rate(AUDIO_TAP_HOST, have.freq);
      psx_sdl_audio_resume(sdl_audio_device);
    }
  }
  psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
  if (s_audio_gate != 1) sdl_audio_pump(s_audio_gate == 2);
}

void host_audio_shutdown(void) {
  if (sdl_audio_device != 0) {
    psx_sdl_audio_clear(sdl_audio_device);
    psx_sdl_audio_close(sdl_audio_device);
    sdl_audio_device = 0;
  }
  // The device is closed: its callback can no longer read the ring.
  if (s_drc_ready) {
    rab_free(&s_drc);
    s_drc_ready = 0;
  }
}

void host_audio_output(const int16_t* frames, int32_t count) {
  if (sdl_audio_device == 0 || count <= 0) return;
  if (audio_legacy_mode()) {
    audio_trace_pcm(AUDIO_TAP_HOST, frames, count);
    psx_sdl_audio_queue(sdl_audio_device, frames, static_cast<uint32_t>(count) * 4u);
  } else if (s_drc_ready) {
    psx_sdl_audio_lock(sdl_audio_device);
    rab_push(&s_drc, frames, count);
    psx_sdl_audio_unlock(sdl_audio_device);
  }
}

void sdl_audio_pump(int sink) {
  const int legacy = audio_legacy_mode();
  bool allowed = false;
  uint32_t status = 0;
  if (!sink) {
    if (!legacy && sdl_audio_device != 0 && s_drc_ready) {
      psx_sdl_audio_lock(sdl_audio_device);
      const uint64_t underruns = s_drc.stats.underrun_frames;
      const double fill = rab_fill_ms(&s_drc);
      psx_sdl_audio_unlock(sdl_audio_device);
      if (g_audio_unmute_resync) {
        s_prev_underruns = underruns;
        g_audio_unmute_resync = 0;
      } else if (underruns > s_prev_underruns) {
        audio_trace_event(AUDIO_EV_UNDERRUN, static_cast<int32_t>(underruns - s_prev_underruns), 1);
        s_prev_underruns = underruns;
      }
      allowed = true;
      status = static_cast<uint32_t>(fill);
    } else if (legacy && sdl_audio_device != 0) {
      const uint32_t queued = psx_sdl_audio_queued_size(sdl_audio_device);
      if (queued == 0 && s_had_audio) {
        ++g_legacy_underruns;
        audio_trace_event(AUDIO_EV_UNDERRUN, 0, 0);
        allowed = true;
      } else if (queued < HOST_AUDIO_LEGACY_QUEUE_LIMIT) {
        allowed = true;
      } else {
        audio_trace_event(AUDIO_EV_SKIP, static_cast<int32_t>(queued), 0);
      }
      status = queued;
    }
  }

  const uint64_t now = psx_cycle_count;
  if (g_audio_cycle_resync) {
    s_last_cycles = now;
    s_cycle_carry = 0;
    s_measured = true;
    g_audio_cycle_resync = 0;
    restart_output_after_jump(legacy);
    return;
  }
  // The first call, or guest time that went backwards (a new boot): start
  // measuring here; a wrapped difference is never rendered.
  if (!s_measured || now < s_last_cycles) {
    s_last_cycles = now;
    s_cycle_carry = 0;
    s_measured = true;
    return;
  }
  const uint64_t elapsed = now - s_last_cycles + s_cycle_carry;
  s_last_cycles = now;
  uint64_t samples = elapsed / HOST_AUDIO_SAMPLE_CYCLES;
  s_cycle_carry = elapsed % HOST_AUDIO_SAMPLE_CYCLES;
  if (samples == 0) return;
  // Outside netplay a long gap is cut to one buffer; in netplay SPU time
  // must never lag guest time.
  if (samples > HOST_AUDIO_BUF_FRAMES && !psx_netplay_active()) {
    samples = HOST_AUDIO_BUF_FRAMES;
    s_cycle_carry = 0;
  }
  audio_trace_event(AUDIO_EV_RENDER, static_cast<int32_t>(samples), status);

  SpuFrame* buf = reinterpret_cast<SpuFrame*>(sdl_audio_buf);
  int32_t frames = 0;
  for (uint64_t left = samples; left > 0; left -= static_cast<uint64_t>(frames)) {
    frames = static_cast<int32_t>(left < HOST_AUDIO_BUF_FRAMES ? left : HOST_AUDIO_BUF_FRAMES);
    spu_render(buf, frames);
    if (sink) {
      g_turbo_audio_sink_frames += static_cast<uint64_t>(frames);
      audio_trace_event(AUDIO_EV_SINK_DROP, frames, 0);
    }
  }
  if (sink || !allowed || sdl_audio_device == 0) return;

  apply_fade_in(sdl_audio_buf, frames);
  apply_volume(sdl_audio_buf, frames);
  host_audio_output(sdl_audio_buf, frames);
  if (legacy) s_had_audio = true;
}

void sdl_audio_pump_midframe(void) {
  if (s_audio_gate == 1) return;
  sdl_audio_pump(s_audio_gate == 2);
}

void sdl_drc_callback(void*, uint8_t* stream, int bytes) {
  if (!s_drc_ready) {
    std::memset(stream, 0, static_cast<size_t>(bytes));
    return;
  }
  const int32_t frames = bytes / 4;
  int16_t* out = reinterpret_cast<int16_t*>(stream);
  rab_pull(&s_drc, out, frames);
  audio_trace_pcm(AUDIO_TAP_HOST, out, frames);
  if (bytes > frames * 4) std::memset(stream + frames * 4, 0, static_cast<size_t>(bytes - frames * 4));
}

int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows,
                        double* correction, int* legacy, int* host_rate) {
  *legacy = audio_legacy_mode();
  *host_rate = g_audio_host_rate;
  if (!*legacy && s_drc_ready) {
    // The audio thread updates the statistics: read them under its lock.
    if (sdl_audio_device != 0) psx_sdl_audio_lock(sdl_audio_device);
    *fill_ms = rab_fill_ms(&s_drc);
    *target_ms = s_drc.cfg.target_latency_ms;
    *underruns = s_drc.stats.underrun_frames;
    *overflows = s_drc.stats.overflow_frames;
    *correction = s_drc.stats.correction;
    if (sdl_audio_device != 0) psx_sdl_audio_unlock(sdl_audio_device);
    return 1;
  }
  *fill_ms = sdl_audio_device != 0 ? psx_sdl_audio_queued_size(sdl_audio_device) / kQueueBytesPerSecond * 1000.0 : 0.0;
  *target_ms = 0.0;
  *underruns = g_legacy_underruns;
  *overflows = 0;
  *correction = 0.0;
  return sdl_audio_device != 0;
}

void host_audio_note_state_saved(void) {
  const uint64_t now = psx_cycle_count;
  if (!s_measured || now < s_last_cycles) return;
  s_saved[s_saved_count++ % kSavedPositions] = {now, now - s_last_cycles, s_cycle_carry};
}

void host_audio_resync_after_load(void) {
  const uint64_t now = psx_cycle_count;
  uint64_t since = 0, carry = 0;
  const unsigned held = s_saved_count < kSavedPositions ? s_saved_count : kSavedPositions;
  for (unsigned k = 1; k <= held; ++k) {
    const SavedPosition& p = s_saved[(s_saved_count - k) % kSavedPositions];
    if (p.at == now) {
      since = p.since;
      carry = p.carry;
      break;
    }
  }
  s_last_cycles = now - since;
  s_cycle_carry = carry;
  s_measured = true;
  g_audio_cycle_resync = 0;
  restart_output_after_jump(audio_legacy_mode());
}

void host_audio_reset_pump_for_tests(void) { reset_pump(); }

}  // extern "C"
