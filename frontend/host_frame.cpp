/*
 * Does the host's work for one guest vblank: diagnostics, window events, hotkeys, pad sampling,
 * audio, pacing and presentation. sdl_vblank_present runs the body, which leaves its outcome in a
 * VblankFrameResult, and then does the admission and pacing that a netplay frame needs. Offline
 * frames are paced inside the body, before they are presented. The order within the body matters:
 * events come before hotkeys, both come before the pads are sampled, and audio is updated before
 * any step that can end the frame early.
 */
#include "frontend/host_frame.h"

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frontend/frame_accel.h"
#include "frontend/frame_diag.h"
#include "frontend/frontend_hooks.h"
#include "frontend/host_config.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/host_widescreen.h"
#include "frontend/latency_ring.h"
#include "frontend/mod_settings.h"
#include "frontend/netplay_hooks.h"
#include "frontend/pad_input.h"
#include "frontend/present_cadence.h"
#include "frontend/present_frame.h"
#include "frontend/present_rings.h"
#include "frontend/run_end.h"
#include "frontend/savestate_menu_input.h"
#include "platform/clock.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/phase_sampler.h"
#include "runtime/devices/memcard_writer.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu.h"
#include "runtime/overlay/autocompile.h"
#include "runtime/overlay/overlay_autocapture.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/state/netplay.h"
#include "runtime/state/savestate_menu.h"
#include "runtime/state/selfcheck.h"

// Starts at -1 so that the first query goes through PSX_FPS_TELEMETRY; the hotkey later stores 0
// or 1 here directly.
int s_fps_telemetry_enabled = -1;
// Zero means that no measuring window is open; the next readout then opens one and reports nothing
// yet.
uint64_t s_fps_last_time = 0;
uint64_t s_fps_last_frame = 0;

namespace {

constexpr double kNtscRate = 59.94;
constexpr int kToastShortMs = 800;
constexpr int kToastMs = 1500;
constexpr int kScanlineToastMs = 1200;
constexpr int kCardToastMs = 5000;  // long enough to read while playing

// The window title without the readout's suffix; an empty string means it has not been taken yet.
char s_fps_base_title[256];

// Pad hotkey bindings' state at the previous frame.
struct PadHotkeys {
  bool save_state_menu, rewind, fast_forward_toggle;
};
PadHotkeys s_pad_prev;

bool fps_telemetry_on() { return psx_switch(&s_fps_telemetry_enabled, PSX_SW_FLAG, "PSX_FPS_TELEMETRY") != 0; }

// Averages over windows of at least one second. With 60 frames counted in 2 seconds, g is 30 and
// the speed is 30 / 59.94, shown as 0.50x.
void fps_readout() {
  if (!fps_telemetry_on() || psx_netplay_in_load_barrier()) return;
  const uint64_t f = platform_perf_frequency();
  const uint64_t t = platform_perf_counter();
  if (s_fps_last_time == 0) {
    s_fps_last_time = t;
    s_fps_last_frame = s_frame_count;
    // Taken once, before a suffix is added. After host_frame_reset the window may still show the
    // suffix, and reading the title again would append a second one.
    if (sdl_window && !s_fps_base_title[0]) {
      std::snprintf(s_fps_base_title, sizeof s_fps_base_title, "%s", SDL_GetWindowTitle(sdl_window));
    }
    return;
  }
  // A frequency of zero would make the division below meaningless, so it ends the readout here.
  if (f == 0 || t - s_fps_last_time < f) return;
  const double seconds = static_cast<double>(t - s_fps_last_time) / static_cast<double>(f);
  const double g = static_cast<double>(s_frame_count - s_fps_last_frame) / seconds;
  const double s = g / kNtscRate;
  double d = 0;
  // The display rate is reported just for interpolated OpenGL output: the configured rate if
  // positive, else the refresh rate of the host's display.
  if (g_frame_interpolation && g_gl_active) {
    d = g_frame_interpolation_fps > 0 ? g_frame_interpolation_fps : g_host_refresh_hz;
  }
  if (!g_headless && sdl_window) {
    char title[256];  // a long base title is cut
    const int n = d > 0 ? std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx | Display %.0f fps]",
                                        s_fps_base_title, g, s, d)
                        : std::snprintf(title, sizeof title, "%s  [Game %.0f fps %.2fx]", s_fps_base_title, g, s);
    if (n > 0) SDL_SetWindowTitle(sdl_window, title);
  }
  if (!g_headless) {
    char status[96];
    if (d > 0) {
      std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx | Display %.0f FPS", g, s, d);
    } else {
      std::snprintf(status, sizeof status, "Game %.0f FPS  %.2fx", g, s);
    }
    host_osd_set_status(status);
  }
  std::fprintf(stderr, "[FPS] game: %.1f fps (%.2fx) | frames: %llu\n", g, s,
               static_cast<unsigned long long>(s_frame_count));
  std::fflush(stderr);
  s_fps_last_time = t;
  s_fps_last_frame = s_frame_count;
}

// Clearing the time opens a fresh window on the next frame, so frames counted while the readout
// was off do not enter the average.
void toggle_fps_readout() {
  const bool was_on = fps_telemetry_on();
  s_fps_telemetry_enabled = was_on ? 0 : 1;
  s_fps_last_time = 0;
  s_fps_last_frame = 0;
  if (was_on) {
    if (s_fps_base_title[0] && sdl_window) SDL_SetWindowTitle(sdl_window, s_fps_base_title);
    host_osd_set_status(nullptr);
    host_osd_push("FPS readout off", kToastMs);
  } else {
    host_osd_push("FPS readout on", kToastMs);
  }
  // Must follow the restore above, which still needs the text. Switching on again then takes the
  // title the window has at that moment.
  s_fps_base_title[0] = '\0';
}

void close_savestate_menu() {
  savestate_menu_open = 0;
  psx_savestate_menu_set_state(0, savestate_menu_slot);
  host_osd_push("Save states closed", kToastShortMs);
}

void toggle_fullscreen() {
  if (!sdl_window) return;
  const Uint32 flags = SDL_GetWindowFlags(sdl_window);
  if (flags & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_FULLSCREEN_DESKTOP)) {
    SDL_SetWindowFullscreen(sdl_window, 0);
    host_osd_push("Windowed", kToastMs);
  } else {
    // Mode 2 asks for a real mode switch; the other values use the borderless desktop size, even
    // when the run started windowed.
    SDL_SetWindowFullscreen(sdl_window, g_fullscreen == 2 ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP);
    host_osd_push("Fullscreen", kToastMs);
  }
}

void force_cd_reinsert() {
  std::fputs("[DEBUG] Forzando reinserción de CD...\n", stdout);
  debug_force_cd_reinsert();
  host_osd_push("CD reinsert", kToastMs);
}

bool match(int action, const SDL_KeyboardEvent& k) {
  return host_keymap_match_event(action, k.keysym.sym, k.keysym.scancode, k.keysym.mod) != 0;
}

// Returns whether the key was used, so the same function serves held keys and a link in the chain
// of first presses.
bool volume_keys(const SDL_KeyboardEvent& k) {
  if (match(HOST_KEY_VOLUME_UP, k)) {
    host_volume_adjust(5);
    return true;
  }
  if (match(HOST_KEY_VOLUME_DOWN, k)) {
    host_volume_adjust(-5);
    return true;
  }
  return false;
}

// One key-down; returns 1 when the frame ends here (netplay escape).
int key_down(const SDL_KeyboardEvent& k) {
  const bool ctrl_c = k.keysym.sym == SDLK_c && (k.keysym.mod & KMOD_CTRL);
  // Tested ahead of the key bindings, so in netplay Escape leaves the session whatever action it
  // is bound to. Offline it falls through to the bindings.
  if (k.keysym.sym == SDLK_ESCAPE && psx_netplay_active()) {
    netplay_soft_exit("netplay_escape");
    return 1;
  }
  // Auto-repeat reaches the CD reinsert and the volume alone. Toggles must not see it, or holding
  // their key would flip them back and forth.
  if (k.repeat) {
    if (ctrl_c) {
      force_cd_reinsert();
    } else {
      volume_keys(k);
    }
    return 0;
  }
  // The first match wins: a key bound to two actions triggers the one tested earlier in this
  // chain.
  if (match(HOST_KEY_REWIND, k)) {
    psx_rewind_toggle();
  } else if (match(HOST_KEY_SAVE_STATE_MENU, k)) {
    if (!psx_rewind_is_open()) {
      if (savestate_menu_open) {
        close_savestate_menu();
      } else {
        savestate_menu_open_now(k.keysym.sym);
      }
    }
  } else if (ctrl_c) {
    force_cd_reinsert();
  } else if (match(HOST_KEY_TURBO_TOGGLE, k)) {
    fast_forward_toggle_flip();
  } else if (match(HOST_KEY_DISPLAY_PERF, k)) {
    toggle_fps_readout();
  } else if (match(HOST_KEY_SCANLINES, k)) {
    // The strength is read and handed back unchanged, so the toggle affects just the on/off state.
    float strength = 0;
    const int on = psx_video_get_scanlines(&strength) ? 0 : 1;
    psx_video_set_scanlines(on, strength);
    char text[32];
    std::snprintf(text, sizeof text, "Scanlines %s", on ? "on" : "off");
    host_osd_push(text, kScanlineToastMs);
  } else if (volume_keys(k)) {
  } else if (match(HOST_KEY_FULLSCREEN, k)) {
    toggle_fullscreen();
  }
  return 0;
}

// The window system's events; returns 1 when the frame ends here.
int poll_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        // Netplay ends through the soft exit and returns to the caller, whereas an offline close
        // terminates the process below.
        if (psx_netplay_active()) {
          netplay_soft_exit("sdl_window_close");
          return 1;
        }
        psx_crash_trace_set_exit_origin("sdl_window_close");
        shutdown_runtime();
        std::exit(0);
      case SDL_CONTROLLERDEVICEADDED:
        refresh_player_devices();
        break;
      case SDL_CONTROLLERDEVICEREMOVED:
        // Removal of a pad that neither player uses is ignored. Otherwise the controllers are
        // closed and the devices assigned anew.
        if (e.cdevice.which == g_players[0].instance_id || e.cdevice.which == g_players[1].instance_id) {
          close_controller();
          refresh_player_devices();
        }
        break;
      case SDL_KEYDOWN:
        // Events still waiting stay in SDL's queue for the next poll.
        if (key_down(e.key)) return 1;
        break;
      default:
        break;
    }
  }
  return 0;
}

// Detects the press edge: down, down, up, down over four frames returns true, false, false, true.
// It has to run each frame for prev to be current.
bool new_press(int binding, bool* prev) {
  const bool down = hotkey_pad_binding_down(binding) != 0;
  const bool pressed = down && !*prev;
  *prev = down;
  return pressed;
}

void pad_hotkeys() {
  // All three bindings are sampled before any is acted on, so no early decision can leave a
  // previous state stale.
  const bool menu = new_press(g_hotkey_pad_save_state_menu, &s_pad_prev.save_state_menu);
  const bool rewind = new_press(g_hotkey_pad_rewind, &s_pad_prev.rewind);
  const bool ff = new_press(g_hotkey_pad_fast_forward_toggle, &s_pad_prev.fast_forward_toggle);
  if (menu && !psx_rewind_is_open()) {
    if (savestate_menu_open) {
      close_savestate_menu();
    } else {
      savestate_menu_open_now(0);
    }
  }
  // The pad button opens the rewind and does not close it; the keyboard binding toggles either
  // way.
  if (rewind && !psx_rewind_is_open()) psx_rewind_toggle();
  if (ff) fast_forward_toggle_flip();
}

// Picks the frame's input source. A netplay frame is finished by the session and skips the local
// sampling; offline, a self-check replay comes first, then the headless substitute, then the real
// pads.
void sample_input(VblankFrameResult* r) {
  r->netplay_frame = psx_netplay_active() ? 1 : 0;
  r->admit_word = -1;
  if (r->netplay_frame) {
    psx_netplay_finish_frame();
    return;
  }
  const bool many_pads = g_offline_pad_count >= 3;
  // Waits until the game has started and acts once, since the multitap then reads as present.
  if (many_pads && fntrace_is_game_started() && !sio_get_multitap()) {
    sio_set_multitap(1);
    for (int port = 0; port < 2; ++port) {
      if (sio_pad_on_multitap(port) && !sio_get_multitap_analog()) {
        // Pads behind the multitap become plain digital ones, with both sticks centred at 128.
        sio_set_pad_config_capable(port, 0);
        sio_set_pad_analog(port, 0, 128, 128, 128, 128);
      }
    }
  }
  if (!psx_selfcheck_replay_input()) {
    if (g_headless) {
      // Pad words are active low, so 0xFFFF means no button is held.
      unsigned short word = 0xFFFF;
      if (psx_selfcheck_mash_override(&word)) {
        apply_input_override_to_sio(word);
      } else {
        sio_set_pad_state_slot(0, 0xFFFF);
        sio_set_pad_state_slot(1, 0xFFFF);
      }
    } else {
      sample_pad_into_sio();
    }
  }
  psx_selfcheck_finish_frame(many_pads && !sio_get_multitap() ? 1 : 0);
}

// A card whose write-back began failing: the player learns that saves are
// not reaching the disk (stderr already has the reason).
void report_card_write_failures() {
  // A bit mask by slot: the value 2 has bit 1 set and reports memory card 2.
  const int failed = memcard_writer_take_failures();
  for (int slot = 0; slot < 2; ++slot) {
    if (!(failed & (1 << slot))) continue;
    char text[48];
    std::snprintf(text, sizeof text, "Memory card %d could not be saved", slot + 1);
    host_osd_push(text, kCardToastMs);
  }
}

void poll_overlay_provider() {
  const OverlayCodeProvider* p = code_provider_active();
  if (!p || !p->poll) return;
  const uint64_t t = runtime_perf_work_begin();
  p->poll();
  runtime_perf_work_end(PERF_WORK_PROVIDER_POLL, t);
}

}  // namespace

extern "C" {

// Passes the motor values the game last set on to the players' controllers. They are stored even
// without a controller, so the change test stays valid across frames.
void update_controller_rumble(void) {
  static int s_trace = -1;
  const bool trace = psx_switch(&s_trace, PSX_SW_FLAG, "PSX_RUMBLE_TRACE") != 0;
  for (int port = 0; port < 2; ++port) {
    PlayerInput& p = g_players[port];
    uint8_t small = 0, large = 0;
    sio_get_pad_rumble(port, &small, &large);
    if (p.controller) {
      const bool changed = !p.rumble_known || small != p.rumble_small || large != p.rumble_large;
      // Sends while a motor runs and once more when both stop. Two zero values on the very first
      // look send nothing, as there is no earlier rumble to end.
      if (small || large || (changed && p.rumble_known)) {
        // Multiplying by 257 spreads 0 to 255 over the full 16 bits: 255 becomes 65535 and 128
        // becomes 32896. The small motor is either off or at full strength.
        const Uint16 low = static_cast<Uint16>(large * 257);
        const Uint16 high = small ? 65535 : 0;
        const Uint32 ms = small || large ? 100 : 0;  // renewed every frame while a motor runs
        // A failure is logged once per player, because the call would otherwise repeat the message
        // frame after frame.
        if (SDL_GameControllerRumble(p.controller, low, high, ms) != 0 && !p.rumble_error_logged) {
          std::fprintf(stderr, "psxbrenmark runtime: controller for slot %d rejected rumble: %s\n", port + 1,
                       SDL_GetError());
          p.rumble_error_logged = 1;
        }
      }
      if (changed && trace) std::printf("psxbrenmark rumble: slot=%d small=%u large=%u\n", port + 1, small, large);
    }
    p.rumble_small = small;
    p.rumble_large = large;
    p.rumble_known = 1;
  }
}

// Runs the frame up to its presentation. Early exits go to the end label so that the performance
// frame begun here is closed as well. They set skip_tail where the caller must not pace a netplay
// frame afterwards.
void sdl_vblank_present_body(VblankFrameResult* r) {
  r->netplay_frame = 0;
  r->skip_tail = 0;
  r->admit_word = -1;
  // Locals the frame's end reads.
  int accelerated = 0;
  // Declared ahead of the first goto, since C++ does not allow a jump past an initialisation into
  // its scope.
  int reached = 0;
  int skipping = 0;
  int ff_held = 0;

  run_end_take_stop();
  psx_scheduler_top_level_resume_clear();
  ++s_frame_count;
  runtime_perf_frame_begin();
  fps_readout();
  report_card_write_failures();
  stack_profile_sample(static_cast<uint32_t>(s_frame_count), stack_profile_current_kb());

  uint64_t t = runtime_perf_work_begin();
  overlay_autocapture_tick();
  runtime_perf_work_end(PERF_WORK_AUTOCAPTURE, t);
  poll_overlay_provider();

  if (!g_headless) {
    if (poll_events()) goto end;
    pad_hotkeys();
    psx_rewind_note_frame();
    psx_rewind_present_tick(static_cast<uint32_t>(platform_tick_ms()));
    // Placed after events and hotkeys, so a menu or rewind opened by this frame's input is entered
    // in this same frame.
    if (savestate_menu_open) savestate_menu_run_loop();
    if (psx_rewind_is_open()) rewind_run_loop();
  }

  sample_input(r);
  if (!g_headless) update_controller_rumble();

  latency_ring_frame_begin();
  // Re-simulated frames leave this out, and the audio update below too.
  if (!psx_netplay_is_resimulating() && !psx_selfcheck_resim_active()) cdrom_savestate_boost_vblank();

  accelerated = frame_accel_load_step();
  if (g_auto_skip_fmv && !psx_netplay_active() && !psx_selfcheck_resim_active()) {
    skipping = frame_accel_fmv_skip_step();
  }
  if (!psx_netplay_is_resimulating() && !psx_selfcheck_resim_active()) sdl_audio_update(skipping, accelerated);

  if (g_headless) {
    r->skip_tail = 1;  // headless frames are neither presented nor paced
    goto end;
  }
  refresh_host_display_cadence(0, 0);
  // From here on, a step that returns nonzero ends the frame without presenting it. The sequence
  // sets the priority: fast-forward, load pacing, movie skipping, then the netplay skip.
  if (frame_accel_fast_forward_step(&ff_held)) {
    r->skip_tail = 1;
    goto end;
  }
  if (accelerated && frame_accel_load_pacing_step()) {
    r->skip_tail = 1;
    goto end;
  }
  if (skipping && frame_accel_fmv_present_step()) {
    r->skip_tail = 1;
    goto end;
  }
  if (psx_netplay_active() && netplay_depth24_present_skip()) {
    r->skip_tail = 1;
    goto end;
  }
  // Offline pacing happens before presentation. Netplay frames wait in sdl_vblank_present instead,
  // after their admission.
  if (!psx_netplay_active() && !psx_selfcheck_resim_active()) {
    // No wait while fast-forward is held, or during an accelerated load with a multiplier of 2 or
    // more.
    if (!ff_held && !(accelerated && g_turbo_load_wall_multiplier >= 2) && present_should_wall_pace()) {
      frame_pacer_wait_timed(g_frame_period_ms);
    }
    latency_ring_mark(1);
    // The wait above has made the first sample old, so the pads are read again and replace it. The
    // latency stamp moves along with the new sample. Input locked by the self-check is left alone,
    // since a fresh sample would overwrite it.
    if (g_low_latency_input && !psx_selfcheck_input_locked()) {
      SDL_GameControllerUpdate();
      // Refreshes SDL's keyboard state without consuming events; they remain queued for
      // poll_events in the next frame.
      SDL_PumpEvents();
      sample_pad_into_sio();
      latency_ring_restamp_input();
    }
  }
  mod_run_frame_hooks();
  host_widescreen_adapt_aspect();
  // A held frame leaves skip_tail at 0, so a netplay frame is still paced by the caller although
  // nothing new was presented.
  if (gpu_depth24_present_hold_tick()) goto end;
  host_widescreen_engage();
  if (netplay_resim_present_hold()) goto end;
  // Tells the probe at the end that this frame got as far as presentation.
  reached = 1;
  present_frame();

end:
  runtime_perf_frame_end();
  post_load_probe_frame_end(accelerated, reached);
}

void sdl_vblank_present(void) {
  const PhasePartScope part(PHASE_PART_HOST_FRAME);
  VblankFrameResult r;
  sdl_vblank_present_body(&r);
  psx_selfcheck_flush_load();
  // An offline frame is complete here; what follows is for netplay.
  if (!r.netplay_frame) return;
  const bool lobby = psx_return_to_lobby_requested() != 0;
  if (!lobby) netplay_barrier_admit(r.admit_word);
  psx_netplay_rb_flush_resume();
  // The lobby request is read again because admission may have raised it since the first look.
  if (r.skip_tail || psx_return_to_lobby_requested() || psx_netplay_is_resimulating() || psx_netplay_rb_tip_holding()) {
    return;
  }
  // While there is catch-up budget, a frame spends one unit of it in place of waiting, so the
  // session runs faster than real time until the budget is gone. A 24-bit display is paced
  // normally.
  if (!gpu_display_is_depth24() && psx_netplay_catchup_budget() > 0) {
    psx_netplay_catchup_consume_frame();
    return;
  }
  if (present_should_wall_pace()) frame_pacer_wait_timed(g_frame_period_ms);
  latency_ring_mark(1);
}

// Clears the timing and edge state carried between frames. A pad button held across the reset
// counts as a new press on the next frame. The readout's on/off state and its saved title are
// kept.
void host_frame_reset(void) {
  s_frame_pacer.deadline = 0;
  s_fps_last_time = 0;
  s_fps_last_frame = 0;
  s_pad_prev = PadHotkeys{};
  frame_accel_reset();
  s_disabled_frame_presented = 0;
  s_force_present_after_load = 0;
  s_d24_cutover_blank = 0;
  s_d24_saw_gap = 0;
  s_d24_prev_mdec = 0;
  smooth_60_reset();
}

}  // extern "C"
