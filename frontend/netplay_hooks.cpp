/*
 * Keeps the front end in step with a netplay session: it holds the guest at a barrier until the
 * session admits the next frame, and decides what reaches the screen while frames are awaited or
 * re-simulated. Each pass of the barrier pumps the session, checks for failures and time-outs,
 * stages the local pad and asks for admission; if refused, it handles window events and may show
 * the last picture again. Failures go through netplay_soft_exit, which either ends the process or
 * requests the lobby, so the barrier tests that request afterwards. The remaining functions pick
 * the disc expectations, the split-screen half and the GPU arrangement. The shared statics have no
 * locking and expect one calling thread.
 */
#include "frontend/netplay_hooks.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "frontend/host_config.h"
#include "frontend/host_input.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/latency_ring.h"
#include "frontend/mod_settings.h"
#include "frontend/pad_input.h"
#include "frontend/present_cadence.h"
#include "frontend/present_frame.h"
#include "frontend/run_end.h"
#include "frontend/savestate_menu_input.h"
#include "platform/clock.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/devices/mdec.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/state/netplay.h"

// Nonzero makes netplay_soft_exit return to the lobby; zero makes it end the process.
int g_netplay_from_lobby = 0;

namespace {

constexpr int kMaxGaps = 128;
// Live pictures during a replay need more than this many frames still to go, and come at most once
// per kCatchupPresentMs.
constexpr uint32_t kCatchupMinFrames = 24;
constexpr uint64_t kCatchupPresentMs = 150;

// Timing statistics (PSX_NETPLAY_TIMING).
int s_np_timing_enabled = -1;
// Performance-counter units, not milliseconds. Guest time runs from the end of one admission to
// the start of the next barrier, admit time is spent inside it; a last end of 0 means no admission
// has been timed yet.
uint64_t s_np_timing_frames = 0, s_np_guest_ticks = 0, s_np_admit_ticks = 0, s_np_last_admit_end = 0;
uint32_t s_present_gaps_ms[kMaxGaps];
int s_present_gaps_n = 0;
uint64_t s_present_last_ms = 0;
// Present control.
uint64_t s_hold_last_ms = 0;
uint64_t s_catchup_present_ms = 0;
uint32_t s_log_sim = 0xFFFFFFFFu;
bool desync_logged = false;
// The highest simulation tick let through for presentation; re-simulated ticks at or below it have
// been on screen already.
uint32_t s_netplay_present_sim_watermark = 0;
int s_netplay_depth24_present_skip = 0;
int s_fmv_present_div = -1;  // PSX_NET_FMV_PRESENT_DIV, not read yet

// 1..8 as an unsigned decimal, anything else 2.
int fmv_present_divider() {
  // The environment is read once and the result kept. The default is stored before the check, so a
  // refused value such as "10", whose second character is not the terminator, leaves 2.
  if (s_fmv_present_div >= 0) return s_fmv_present_div;
  s_fmv_present_div = 2;
  const char* v = std::getenv("PSX_NET_FMV_PRESENT_DIV");
  if (v && v[0] >= '1' && v[0] <= '8' && v[1] == '\0') s_fmv_present_div = v[0] - '0';
  return s_fmv_present_div;
}

bool timing_on() { return psx_switch(&s_np_timing_enabled, PSX_SW_FLAG, "PSX_NETPLAY_TIMING") != 0; }

void note_present_gap(uint64_t now) {
  // The first present only sets the starting time. Once the array is full, further gaps are not
  // stored.
  if (s_present_last_ms != 0 && s_present_gaps_n < kMaxGaps)
    s_present_gaps_ms[s_present_gaps_n++] = static_cast<uint32_t>(now - s_present_last_ms);
  // Zero means no present yet, so a clock reading of 0 is stored as 1.
  s_present_last_ms = now ? now : 1;
}

// A released pad, as a headless session or a failed capture sends it.
PsxNetPad neutral_pad() { return PsxNetPad{0xFFFF, 0x80, 0x80, 0x80, 0x80, 0, 0}; }

int start_down(SDL_GameController* c) { return c && SDL_GameControllerGetButton(c, SDL_CONTROLLER_BUTTON_START); }

// The local pad handed to the session while it needs one.
void stage_local_pad(int admit_word) {
  // There are three sources: a word of 0 or more supplies the buttons directly with centred
  // sticks, a headless run sends the released pad, and otherwise the devices are read. Each path
  // normalises the pad before staging it.
  PsxNetPad pad = neutral_pad();
  if (admit_word >= 0) {
    pad.buttons = static_cast<uint16_t>(admit_word);
    uint32_t mode = 2;
    if (const ControllerPolicyFn fn = g_mod_controller_policy[0].fn) {
      ControllerPolicyRequest req{48, 1, 0, 2, 2, 0, 0, pad.buttons, 0x80, 0x80, 0x80, 0x80};
      // The policy's answer decides only whether the pad is sent as analog; the buttons stay as
      // given. Anything but 1 or 2 falls back to 2, digital.
      mode = fn(&req);
      if (mode != 1 && mode != 2) {
        std::fprintf(stderr, "psxbrenmark: mod controller policy returned invalid mode %u (player %u)\n", mode, 1u);
        mode = 2;
      }
    }
    pad.analog = mode == 1;
    psx_netplay_normalize_pad(&pad);
    psx_netplay_stage_local(&pad);
    return;
  }
  int player = psx_netplay_input_player();
  if (player >= 2) player = 0;
  if (g_headless) {
    psx_netplay_normalize_pad(&pad);
    psx_netplay_pad_trace_dev(&pad, 0);
    psx_netplay_stage_local(&pad);
    return;
  }
  // Without a local slot (a negative answer) the player index stands in for it.
  const int slot = psx_netplay_local_slot() >= 0 ? psx_netplay_local_slot() : player;
  int from = player;
  // The player's own device is tried first, then the other one, with the slot unchanged. The index
  // that delivered is remembered so that the trace reads Start from the same controller; if both
  // fail, a released pad is sent.
  if (!capture_pad_slot_exclusive(player, &pad, slot)) {
    if (player != 0 && capture_pad_slot_exclusive(0, &pad, slot)) {
      from = 0;
    } else if (player != 1 && capture_pad_slot_exclusive(1, &pad, slot)) {
      from = 1;
    } else {
      pad = neutral_pad();
    }
  }
  psx_netplay_normalize_pad(&pad);
  psx_netplay_pad_trace_dev(&pad, start_down(g_players[from].controller));
  psx_netplay_stage_local(&pad);
}

__attribute__((format(printf, 1, 2))) void stall_line(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
}

}  // namespace

std::string expected_serial_for_disc(const std::filesystem::path& disc, const std::string& fallback_serial) {
  // The fallback counts only while there is no per-disc table. A disc missing from an existing
  // table gets an empty string.
  if (g_disc_serials.empty()) return fallback_serial;
  const auto it = g_disc_serials.find(host_disc_stem_key(disc.string()));
  return it == g_disc_serials.end() ? std::string() : it->second;
}

PSXBrenmarkV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& disc) {
  // Starts as a copy of the general expectation, and only the fingerprint is replaced. Unlike the
  // serial lookup, a disc missing from the table keeps the general value.
  PSXBrenmarkV4::NetplayDiscExpect expect = g_netplay_disc_expect;
  if (!g_disc_netplay_fps.empty()) {
    const auto it = g_disc_netplay_fps.find(host_disc_stem_key(disc.string()));
    if (it != g_disc_netplay_fps.end()) expect.required_disc_fp = it->second;
  }
  return expect;
}

void apply_netplay_local_viewport_aspect(int netplay_enabled) {
  if (!netplay_enabled || g_netplay_local_viewport != 1 || g_netplay_local_viewport_aspect == 0) {
    // Switching the view off leaves a display aspect chosen by an earlier call in place.
    gpu_ws_set_netplay_local_viewport(0, 0);
    return;
  }
  gpu_ws_set_netplay_local_viewport(1, psx_netplay_local_slot());
  switch (g_netplay_local_viewport_aspect) {
    case 1:
      psx_mod_set_fixed_display_aspect(16, 9);
      break;
    case 2:
      psx_mod_set_fixed_display_aspect(21, 9);
      break;
    case 3:
      // The order matters: the fixed setter clears the adaptive flag, so it goes first and
      // supplies the 16:9 start for a range up to 21:9.
      psx_mod_set_fixed_display_aspect(16, 9);
      psx_mod_set_adaptive_display_aspect(21, 9);
      break;
    default:
      break;
  }
}

extern "C" {

// Returns once the frame is admitted or the session has ended with a request for the lobby.
// Outside a session it does nothing.
void netplay_barrier_admit(int admit_word) {
  if (!psx_netplay_active()) return;
  SDL_PumpEvents();
  // Drops quit events queued before the barrier, so the loop below reacts to those that arrive
  // during the wait.
  SDL_FlushEvent(SDL_QUIT);
  const uint64_t start = platform_tick_ms();
  if (timing_on()) {
    const uint64_t t = platform_perf_counter();
    if (s_np_last_admit_end) {
      s_np_guest_ticks += t - s_np_last_admit_end;
      ++s_np_timing_frames;
    }
  }
  const uint64_t admit_t0 = platform_perf_counter();
  uint64_t link_ms = 0, last_wait_line = start;
  for (bool first = true;; first = false) {
    const uint64_t now = platform_tick_ms();
    const int running = psx_netplay_is_running();
    psx_netplay_pump();
    if (first) psx_netplay_touch_peer_liveness();
    const bool barrier = psx_netplay_in_load_barrier() != 0;
    // The running time-out applies only to a running session outside a state load; otherwise 0 is
    // passed.
    const uint32_t timeout = running && !barrier ? psx_netplay_running_liveness_timeout_ms() : 0;
    if (psx_netplay_peer_disconnected(timeout)) {
      netplay_soft_exit("netplay_peer_disconnect");
      // Reached only for a session from the lobby, since without one the soft exit does not
      // return.
      if (psx_return_to_lobby_requested()) return;
    }
    if (psx_netplay_consume_load_apply_failed()) {
      netplay_soft_exit("netplay_load_failed");
      if (psx_return_to_lobby_requested()) return;
    }
    // Marks when this call first saw the session running; 0 means not yet, hence the substitute 1.
    if (running && link_ms == 0) link_ms = now ? now : 1;
    char stall[96];
    uint32_t sim = 0;
    int32_t lead = 0;
    psx_netplay_admit_wait_info(stall, sizeof stall, &sim, &lead);
    const char* origin = nullptr;
    // A state load and a link that is not up each get 90 s from entry, while a running session
    // gets 20 s from the moment it was seen running. A link that comes up 30 s after entry
    // therefore times out at 50 s. The waiting line appears every 2 s at most.
    if (barrier && now - start >= 90000) {
      stall_line("psxbrenmark: netplay state barrier timeout sim=%u stall=%s lead=%d — returning to lobby\n", sim, stall,
                 lead);
      origin = "netplay_load_stall";
    } else if (running && !barrier && link_ms && now - link_ms >= 20000) {
      stall_line("psxbrenmark: netplay admit stall timeout sim=%u stall=%s lead=%d — returning to lobby\n", sim, stall,
                 lead);
      origin = "netplay_admit_stall";
    } else if (!running && !barrier && now - start >= 90000) {
      stall_line("psxbrenmark: netplay link stall timeout sim=%u stall=%s lead=%d — returning to lobby\n", sim, stall,
                 lead);
      origin = "netplay_link_stall";
    } else if (now - last_wait_line >= 2000) {
      last_wait_line = now;
      stall_line("psxbrenmark: netplay admit waiting sim=%u stall=%s lead=%d (%llums%s)\n", sim, stall[0] ? stall : "?",
                 lead, static_cast<unsigned long long>(now - (running && link_ms ? link_ms : start)),
                 running ? "" : ", linking");
    }
    if (origin) {
      netplay_soft_exit(origin);
      return;
    }
    psx_lobby_pump();
    // A desync is never admitted: the pass ends here, and since the time-out tests come earlier in
    // the loop, they still end the wait. The flag limits the message to one per stall.
    if (psx_netplay_input_desync()) {
      if (!desync_logged) {
        desync_logged = true;
        std::printf("psxbrenmark: netplay INPUT desync tick=%u local=%08x remote=%08x — stalled\n", sim, 0u, 0u);
        std::fflush(stdout);
      }
      platform_sleep_ms(16);
      continue;
    }
    // Staging comes before the admission poll so that the poll can take this pass's input into
    // account.
    if (psx_netplay_needs_local_sample() ||
        (psx_netplay_rb_tip_holding() && !psx_start_bisect_no_tiphold_capture())) {
      stage_local_pad(admit_word);
    } else if (psx_start_bisect_spin_log() && !g_headless) {
      psx_start_bisect_log("spin", psx_netplay_sim_tick(), start_down(g_players[0].controller), -1, -1, -1, 0,
                           psx_netplay_rb_tip_holding(), 0);
    }
    if (psx_netplay_poll_admit()) break;
    psx_netplay_rb_flush_resume();
    if (!g_headless) {
      SDL_Event e;
      // This drains the SDL queue, so events other than the ones handled here are discarded while
      // waiting.
      while (SDL_PollEvent(&e)) {
        if (e.type == SDL_QUIT) {
          netplay_soft_exit("sdl_window_close");
          if (psx_return_to_lobby_requested()) return;
        } else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_ESCAPE) {
          netplay_soft_exit("netplay_barrier_escape");
          if (psx_return_to_lobby_requested()) return;
        } else if (e.type == SDL_CONTROLLERDEVICEADDED || e.type == SDL_CONTROLLERDEVICEREMOVED) {
          refresh_player_devices();
        }
      }
      if (!psx_start_bisect_no_gc_update_in_admit()) SDL_GameControllerUpdate();
    }
    if (psx_return_to_lobby_requested()) return;
    // No new frame arises during these waits, so the last picture is repeated; the callee limits
    // the rate, not this loop.
    if (psx_netplay_rb_tip_holding() || psx_netplay_rb_media_kf_busy() ||
        (psx_netplay_rb_fmv_media_active() && psx_netplay_rb_active() && !psx_netplay_rb_is_resimulating()))
      netplay_hold_last_present_tick();
    psx_netplay_wait_recv(1);
    // The guest stands still here, so the wait itself must report to the watchdog.
    starvation_watchdog_heartbeat();
  }
  desync_logged = false;
  if (timing_on()) {
    s_np_last_admit_end = platform_perf_counter();
    s_np_admit_ticks += s_np_last_admit_end - admit_t0;
  }
}

void netplay_soft_exit(const char* origin) {
  // Recorded before any shutdown, because the path without a lobby ends in std::exit.
  psx_crash_trace_set_exit_origin(origin);
  // The forced-off mark is cleared before the cadence is applied again, so that the new cadence is
  // worked out without it.
  if (g_netplay_vsync_forced_off == 1) {
    g_netplay_vsync_forced_off = 0;
    apply_present_cadence();
  }
  psx_netplay_shutdown();
  if (!g_netplay_from_lobby) {
    shutdown_runtime();
    std::exit(0);
  }
  std::printf("psxbrenmark: netplay ended (%s) — returning to lobby\n", origin ? origin : "?");
  std::fflush(stdout);
  psx_request_return_to_lobby();
}

int netplay_hold_interval_ms(double pacer_period_ms) {
  const long ms = std::lround(pacer_period_ms);
  // Keeps the interval within 8 to 33 ms: 16.67 gives 17, an uncapped period of 0 gives 8, and 50
  // gives 33.
  return ms < 8 ? 8 : ms > 33 ? 33 : static_cast<int>(ms);
}

void netplay_hold_last_present_tick(void) {
  if (!psx_netplay_active()) return;
  const int interval = netplay_hold_interval_ms(g_frame_period_ms);
  // Done before the interval test, so interpolation is suspended even when no repeat is due yet.
  if (g_gl_active) gl_renderer_set_interpolation_suspended(1);
  const uint64_t now = platform_tick_ms();
  if (s_hold_last_ms && now - s_hold_last_ms < static_cast<uint64_t>(interval)) return;
  if (g_gl_active) {
    // A failed repeat leaves the time mark alone, so the next call may try again at once.
    if (!gl_renderer_present_hold_last()) return;
  } else if (sdl_renderer && sdl_texture && s_sw_hold_valid) {
    SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
    SDL_RenderClear(sdl_renderer);
    SDL_RenderCopy(sdl_renderer, sdl_texture, &s_sw_hold_src, &s_sw_hold_dst);
    host_osd_draw_sdl(sdl_renderer);
    SDL_RenderPresent(sdl_renderer);
  }
  if (timing_on()) note_present_gap(now);
  s_hold_last_ms = now;
}

// A yes also restarts the 150 ms timer, so the caller should ask only when it will present on a 1.
// With 24 frames or fewer left the answer is 0.
int netplay_replay_catchup_should_live_present(uint32_t frontier_remaining) {
  if (!psx_netplay_active() || frontier_remaining <= kCatchupMinFrames) return 0;
  const uint64_t now = platform_tick_ms();
  if (s_catchup_present_ms && now - s_catchup_present_ms < kCatchupPresentMs) return 0;
  s_catchup_present_ms = now;
  const uint32_t sim = psx_netplay_sim_tick();
  if (sim != s_log_sim) {
    s_log_sim = sim;
    std::fprintf(stderr, "psxbrenmark: rb catchup frontier_rem=%u sim=%u target=%u present=live\n", frontier_remaining,
                 sim, psx_netplay_rb_episode_target());
  }
  return 1;
}

void netplay_note_present(void) {
  if (!psx_netplay_active() || !timing_on()) return;
  note_present_gap(platform_tick_ms());
}

int netplay_local_viewport_slot(void) {
  if (g_netplay_local_viewport != 1 || !psx_netplay_active() || !gpu_last_frame_vertical_split_screen()) return -1;
  // Slot 1 sees the right half, any other slot the left; -1 means the picture is not cropped.
  return psx_netplay_local_slot() == 1 ? 1 : 0;
}

int crop_present_to_netplay_local_viewport(uint32_t* pixels, int* width, int rows) {
  const int slot = netplay_local_viewport_slot();
  return slot < 0 ? 0 : netplay_crop_rows_to_half(pixels, width, rows, slot);
}

// Packs the chosen half in place and makes the new width the row stride. The write position never
// passes the read position, so copying forward loses no pixel still needed. An odd width drops the
// middle column: 641 gives halves of 320, the right one starting at column 321.
int netplay_crop_rows_to_half(uint32_t* pixels, int* width, int rows, int slot) {
  if (!pixels || !width || rows <= 0 || *width <= 1) return 0;
  const int w = *width;
  const int half = w / 2;
  const int first = slot == 0 ? 0 : w - half;
  for (int y = 0; y < rows; ++y) {
    const uint32_t* src = pixels + static_cast<size_t>(y) * w + first;
    uint32_t* dst = pixels + static_cast<size_t>(y) * half;
    for (int x = 0; x < half; ++x) dst[x] = src[x];
  }
  *width = half;
  return 1;
}

// Shows one frame, then skips the next divider minus one: with 4, one is shown and three are
// skipped. Each call advances the count, so it should be asked once per frame.
int netplay_depth24_present_skip(void) {
  if (!psx_netplay_active() || !gpu_display_is_depth24() || !mdec_recently_active(8)) return 0;
  const int div = fmv_present_divider();
  if (div < 2) {
    s_netplay_depth24_present_skip = 0;
    return 0;
  }
  if (s_netplay_depth24_present_skip > 0) {
    --s_netplay_depth24_present_skip;
    return 1;
  }
  s_netplay_depth24_present_skip = div - 1;
  return 0;
}

int netplay_resim_present_hold(void) {
  const uint32_t sim = psx_netplay_sim_tick();
  const bool valid = sim != 0 && sim != 0xFFFFFFFFu;
  if (psx_netplay_is_resimulating()) {
    const uint32_t rem = psx_netplay_rb_confirmed_remaining();
    // With a watermark of 100, re-simulated tick 95 is held unless the catch-up timer lets it
    // through, while 101 is new and is shown. The timer is consulted only for ticks that are not
    // new, so new ones do not use it up.
    const bool fresh = valid && sim > s_netplay_present_sim_watermark;
    if (psx_netplay_rb_fmv_media_active() || (!fresh && !netplay_replay_catchup_should_live_present(rem))) {
      netplay_hold_last_present_tick();
      return 1;
    }
  }
  // The mark only rises, and held frames return before reaching it.
  if (valid && sim > s_netplay_present_sim_watermark) s_netplay_present_sim_watermark = sim;
  return 0;
}

// An interface of this build: the netplay layer would call it, nothing here does.
void psx_frontend_netplay_force_sw_gpu(void) {
  const int dual_scale = std::clamp(g_video_scale, 1, 4);
  // When already locked and the present path still fits, only the backend and scale are asserted
  // again. If the path has changed, control falls through to the full set-up.
  if (s_netplay_sw_gpu_locked) {
    if (g_gl_active && s_netplay_gl_present && !g_gl_fbo_present && gl_renderer_cpu_auth_dual()) {
      gr_set_backend(GR_BACKEND_OPENGL);
      gl_renderer_set_cpu_auth_dual(1);
      gr_set_scale(dual_scale);
      s_netplay_sim_native_scale = 1;
      return;
    }
    if ((g_gl_active && g_gl_fbo_present) || (!g_gl_active && sdl_renderer && sdl_texture && sdl_pixel_buf)) {
      gr_set_scale(1);
      s_netplay_sim_native_scale = 1;
      return;
    }
  }
  // OpenGL held the current picture memory until now, so it is copied back before the CPU side
  // becomes the authority.
  if (g_gl_active && gr_backend() == GR_BACKEND_OPENGL && !gl_renderer_cpu_auth_dual()) gl_renderer_sync_cpu();
  if (!g_gl_active) {
    g_gl_fbo_present = 1;
    gl_renderer_set_cpu_auth_dual(0);
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gr_set_scale(1);
    s_netplay_sim_native_scale = 1;
    s_netplay_gl_present = 0;
    if (ensure_sw_sdl_present() != 0) {
      // The lock stays open after a failure, so the next call goes through the whole set-up again.
      s_netplay_sw_gpu_locked = 0;
      std::fprintf(stderr, "psxbrenmark: netplay SW GPU forced but present path failed (expect black/empty window "
                           "\u2014 will retry)\n");
    } else {
      s_netplay_sw_gpu_locked = 1;
      latency_ring_set_backend("software");
      std::fprintf(stderr, "psxbrenmark: netplay software GPU (CPU-authoritative VRAM; sim scale 1)\n");
    }
    std::fflush(stderr);
    return;
  }
  gr_set_backend(GR_BACKEND_OPENGL);
  // The software raster decides the simulation's result at native scale, and the chosen scale
  // serves only the OpenGL picture.
  gl_renderer_set_cpu_auth_dual(1);
  gr_set_scale(dual_scale);
  g_gl_fbo_present = 0;
  s_netplay_gl_present = 1;
  s_netplay_sim_native_scale = 1;
  // The OpenGL side is refilled and its old picture dropped before the lock is set, so
  // presentation starts from the CPU's copy.
  gl_renderer_restage_vram_after_savestate();
  gl_renderer_invalidate_present();
  s_netplay_sw_gpu_locked = 1;
  latency_ring_set_backend("opengl");
  std::fprintf(stderr,
               "psxbrenmark: netplay dual-raster (SW@1x CPU-auth + OpenGL@%dx present; no FBO readback)\n",
               dual_scale);
  std::fflush(stderr);
}

int netplay_gl_dual_quality(void) {
  // All four conditions are tested on each call, so losing the OpenGL window or going back to FBO
  // presentation turns the answer to 0.
  return s_netplay_gl_present && g_gl_active && !g_gl_fbo_present && gl_renderer_cpu_auth_dual() ? 1 : 0;
}

}  // extern "C"
