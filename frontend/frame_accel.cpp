/*
 * Decides frame by frame when emulation may outrun real time, for disc loads, movies and fast
 * forward, and what the sound does meanwhile. The step functions advance counters kept in
 * file-level structs, so lengths given in frames hold only with one call per frame. The
 * presentation steps return 1 for a frame that need not be shown, and those for loads and fast
 * forward may first wait out a shortened frame period. sdl_audio_update takes skip and
 * acceleration flags and fades, mutes or pumps the output.
 */
#include "frontend/frame_accel.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/frame_diag.h"
#include "frontend/host_audio.h"
#include "frontend/host_config.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/input_state.h"
#include "frontend/latency_ring.h"
#include "frontend/pad_input.h"
#include "frontend/present_cadence.h"
#include "frontend/present_rings.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/hle_bios.h"
#include "runtime/devices/mdec.h"
#include "runtime/devices/sio.h"
#include "runtime/memory/memory.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/spu/spu.h"
#include "runtime/state/netplay.h"
#include "runtime/state/selfcheck.h"

int g_turbo_load_wall_multiplier = 0;
int g_turbo_load_release_frames = 6;
int g_turbo_audio_sink_active = 0;
uint64_t g_turbo_loads_frames = 0;

namespace {

constexpr uint32_t kLoadRunCap = 1048576;
// Pad bits are active low, so the single zero, bit 3, reads as Start pressed and all other buttons
// as released.
constexpr uint16_t kStartOnly = 0xFFF7;
constexpr int kFmvXaHold = 4;
constexpr int kFastForwardToastMs = 900;

struct LoadState {
  uint32_t load_run;
  int release_run;
  int present_skip;
};
struct FmvState {
  uint32_t last_mdec;
  int hold;
  int present_skip;
};
struct FastForwardState {
  bool was_down;
  int skip;
};
struct AudioGate {
  bool muted;
  int hangover;
  bool sink_was_active;
};

LoadState s_load;
FmvState s_fmv;
FastForwardState s_ff;
AudioGate s_gate;

bool resimulating() { return psx_netplay_is_resimulating() || psx_selfcheck_resim_active(); }

// One fade-out block: 1,764 frames from the gain a running fade-in had
// reached down to silence, into the output path.
void render_fade_out() {
  // The remaining fade-in is read before it is cleared: it sets the gain at which the fade-out
  // begins, so the level does not jump.
  const int p = sdl_audio_fadein_left;
  sdl_audio_fadein_left = 0;
  spu_render(reinterpret_cast<SpuFrame*>(sdl_audio_buf), FRAME_ACCEL_FADE_FRAMES);
  audio_fade_out(sdl_audio_buf, host_volume_get(), p);
  audio_trace_event(5, FRAME_ACCEL_FADE_FRAMES, 0);
  host_audio_output(sdl_audio_buf, FRAME_ACCEL_FADE_FRAMES);
}

bool fast_forward_held() {
  bool key = false;
  // Only the keyboard depends on window focus; the latch and the pad binding count without it.
  if (!sdl_window || (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_INPUT_FOCUS)) {
    key = host_keymap_down(HOST_KEY_TURBO, host_keyboard_state(), static_cast<int>(SDL_GetModState())) != 0;
  }
  return key || g_manual_turbo_latched || hotkey_pad_binding_down(g_hotkey_pad_fast_forward);
}

}  // namespace

extern "C" {

void audio_fade_out(int16_t* frames, int volume, int fadein_left) {
  // The fade starts from the level already reached. With volume 50 and half of the fade-in left, g
  // is 0.5 * 50 / 100 = 0.25, and each frame lowers it by 0.25 / FRAME_ACCEL_FADE_FRAMES, so the
  // last frame plays one step above zero.
  const float g = (1.0f - static_cast<float>(fadein_left) / FRAME_ACCEL_FADE_FRAMES) * static_cast<float>(volume) / 100.0f;
  const float step = g / FRAME_ACCEL_FADE_FRAMES;
  float gain = g;
  for (int i = 0; i < FRAME_ACCEL_FADE_FRAMES; ++i) {
    int16_t* s = &frames[2 * i];
    s[0] = static_cast<int16_t>(static_cast<float>(s[0]) * gain);
    s[1] = static_cast<int16_t>(static_cast<float>(s[1]) * gain);
    gain -= step;
  }
}

int manual_fast_forward_multiplier(void) {
  static int s_multiplier = -2;  // not read yet
  if (s_multiplier != -2) return s_multiplier;
  const char* v = std::getenv("PSX_FAST_FORWARD_SPEED");
  // Anything but max, MAX, 0 or a whole number from 2 to 16 leaves 4: "1" is out of range, and
  // "8x" fails because strtol stops at the x. The result is kept, so later changes of the variable
  // have no effect.
  s_multiplier = 4;
  if (v && *v) {
    if (!std::strcmp(v, "max") || !std::strcmp(v, "MAX") || !std::strcmp(v, "0")) {
      s_multiplier = -1;
    } else {
      char* end = nullptr;
      const long n = std::strtol(v, &end, 10);
      if (*end == '\0' && n >= 2 && n <= 16) s_multiplier = static_cast<int>(n);
    }
  }
  return s_multiplier;
}

int frame_accel_load_decide(int loading, int enabled, uint32_t* recorded) {
  bool on = false;
  *recorded = 0;
  if (!enabled) {
    s_load.load_run = 0;
    s_load.release_run = 0;
  } else if (loading) {
    const uint32_t before = s_load.load_run;
    if (s_load.load_run < kLoadRunCap) ++s_load.load_run;
    // before excludes this frame: the first three see 0, 1 and 2, the fourth sees 3. With a
    // release length of 6, six frames stay accelerated after loading stops, and a load that
    // resumes within them is accelerated at once.
    on = before >= 3 || s_load.release_run > 0;  // from the fourth loading frame
    if (on) s_load.release_run = g_turbo_load_release_frames;
    *recorded = std::min<uint32_t>(s_load.load_run, 65535);
  } else {
    s_load.load_run = 0;
    if (s_load.release_run > 0) {
      --s_load.release_run;
      on = true;
    }
  }
  return on ? 1 : 0;
}

int frame_accel_load_step(void) {
  const bool loading =
      fntrace_is_game_started() && (cdrom_load_in_progress() || cdrom_savestate_cd_wait_active());
  const bool enabled = g_turbo_loads_enabled && !psx_netplay_active() && !resimulating();
  uint32_t recorded = 0;
  const bool on = frame_accel_load_decide(loading, enabled, &recorded) != 0;
  // The BIOS boot turbo accelerates even when load turbo is disabled; the decision above still
  // runs so that its counters follow each frame.
  const bool accelerated = psx_bios_hle_boot_turbo_active() || on;
  load_transition_note(cdrom_data_read_active() != 0, loading, accelerated, recorded);
  return accelerated ? 1 : 0;
}

int frame_accel_fmv_skip_step(void) {
  const uint32_t count = mdec_get_decode_count();
  const bool advanced = count != s_fmv.last_mdec;
  s_fmv.last_mdec = count;
  const bool xa = cdrom_xa_stream_active() != 0;
  bool press = false;
  if (advanced && xa) {
    s_fmv.hold = kFmvXaHold;
    press = true;
  } else if (advanced && g_fmv_skip_no_xa) {
    s_fmv.hold = g_fmv_skip_no_xa_hold;
    press = s_fmv.hold > 0;
  } else if (s_fmv.hold > 0) {
    // With a hold of 4 and XA still streaming, the frame that decoded presses, three idle frames
    // press at 3, 2 and 1, and the next reaches 0 and lets go. This bridges frames in which
    // nothing new is decoded.
    --s_fmv.hold;
    press = s_fmv.hold > 0 && (xa || g_fmv_skip_no_xa);
  }
  if (!press) return 0;
  if (g_fmv_skip_total_table != 0) {
    // The game then treats the movie as finished.
    const uint32_t table = static_cast<uint32_t>(g_fmv_skip_total_table);
    const uint32_t movie = psx_read_byte(static_cast<uint32_t>(g_fmv_skip_movie_id));
    // Entries are halfwords, so the total of movie 5 lies at table + 10.
    psx_write_half(table + 2 * movie, static_cast<uint16_t>(g_fmv_skip_end_total));
  } else {
    sio_set_pad_state_slot(0, kStartOnly);
  }
  return 1;
}

void sdl_audio_update(int skipping, int accelerated) {
  audio_trace_note_frame(static_cast<uint32_t>(s_frame_count));
  if (skipping) {
    if (!s_gate.muted) {
      render_fade_out();
      s_gate.muted = true;
    }
    s_audio_gate = 1;
    // Rearmed on each skipped frame, so the silence is counted from the last one and short gaps
    // between skips stay muted instead of fading in and out.
    s_gate.hangover = FRAME_ACCEL_HANGOVER_FRAMES;
    return;
  }
  if (s_gate.muted) {
    if (s_gate.hangover > 0) {
      --s_gate.hangover;
      return;
    }
    s_gate.muted = false;
    sdl_audio_fadein_left = FRAME_ACCEL_FADE_FRAMES;
    audio_trace_event(6, FRAME_ACCEL_FADE_FRAMES, 0);
    g_audio_unmute_resync = 1;
  }
  const bool sink = accelerated && g_turbo_audio_sink_enabled;
  if (sink) {
    if (!s_gate.sink_was_active) {
      s_gate.sink_was_active = true;
      audio_trace_event(5, 0, 2);
    }
    g_turbo_audio_sink_active = 1;
    s_audio_gate = 2;
  } else {
    g_turbo_audio_sink_active = 0;
    // Leaving the sink starts one fade-in and one resync; the flag keeps later normal frames from
    // starting them again.
    if (s_gate.sink_was_active) {
      s_gate.sink_was_active = false;
      sdl_audio_fadein_left = FRAME_ACCEL_FADE_FRAMES;
      audio_trace_event(6, FRAME_ACCEL_FADE_FRAMES, 2);
      g_audio_unmute_resync = 1;
    }
    s_audio_gate = 0;
  }
  sdl_audio_pump(sink ? 1 : 0);
}

int frame_accel_fast_forward_step(int* held) {
  *held = 0;
  if (!fast_forward_held()) {
    s_ff.skip = 0;
    s_ff.was_down = false;
    return 0;
  }
  *held = 1;
  const int m = manual_fast_forward_multiplier();
  // Speeds 2 to 4 show every second frame, higher ones and max every fourth: with mask 3 the
  // counter runs 1, 2, 3, 0 and only 0 is presented.
  const int mask = m >= 2 && m <= 4 ? 1 : 3;
  if (!s_ff.was_down && !g_manual_turbo_latched) {
    char text[32];
    if (m == -1) {
      std::snprintf(text, sizeof text, "Fast forward: max");
    } else {
      std::snprintf(text, sizeof text, "Fast forward: %dx", m);
    }
    host_osd_push(text, kFastForwardToastMs);
  }
  s_ff.was_down = true;
  // Max is -1 and so skips the timed wait. At 4x a 20 ms period is waited as 5 ms.
  if (m >= 2 && g_frame_period_ms > 0) {
    frame_pacer_wait_timed(g_frame_period_ms / m);
    latency_ring_mark(1);
  }
  s_ff.skip = (s_ff.skip + 1) & mask;
  return s_ff.skip != 0 ? 1 : 0;
}

int frame_accel_load_pacing_step(void) {
  ++g_turbo_loads_frames;
  if (g_turbo_load_wall_multiplier >= 2 && g_frame_period_ms > 0) {
    frame_pacer_wait_timed(g_frame_period_ms / g_turbo_load_wall_multiplier);
    latency_ring_mark(1);
  }
  s_load.present_skip = (s_load.present_skip + 1) % FRAME_ACCEL_PRESENT_DIVIDER;
  return s_load.present_skip != 0 ? 1 : 0;
}

int frame_accel_fmv_present_step(void) {
  s_fmv.present_skip = (s_fmv.present_skip + 1) % FRAME_ACCEL_PRESENT_DIVIDER;
  return s_fmv.present_skip != 0 ? 1 : 0;
}

void frame_accel_reset(void) {
  // Only running state is cleared; the load speed settings and the cached fast-forward multiplier
  // keep their values.
  s_load = LoadState{};
  s_fmv = FmvState{};
  s_ff = FastForwardState{};
  s_gate = AudioGate{};
  g_turbo_audio_sink_active = 0;
  g_turbo_loads_frames = 0;
}

}  // extern "C"
