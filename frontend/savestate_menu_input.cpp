/*
 * Two modal loops take over the main thread while the save-state menu or the rewind view is open.
 * Each pass drains the SDL events, reads player 1's held input, presents the last picture again
 * and sleeps briefly. In the menu, slot moves and closing go through select_slot and close_menu,
 * which pass the open flag and slot on to psx_savestate_menu_set_state; a submit goes to the
 * netplay session or to the local save-state requests. Pad presses are found by comparing with the
 * values saved by the previous pass, so each pass must store them before it ends.
 */
#include "frontend/savestate_menu_input.h"

#include <cstdio>
#include <cstdlib>

#include "frontend/host_config.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/host_video.h"
#include "frontend/input_state.h"
#include "frontend/keybinds.h"
#include "frontend/pad_input.h"
#include "frontend/run_end.h"
#include "platform/clock.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/state/netplay.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_menu.h"

uint8_t savestate_menu_open = 0;
int savestate_menu_slot = 0;
int savestate_menu_open_key = 0;
uint8_t savestate_menu_ignore_toggle_release = 0;
int s_sw_hold_valid = 0;
SDL_Rect s_sw_hold_src{};
SDL_Rect s_sw_hold_dst{};

namespace {

constexpr int kSlots = SAVESTATE_SLOT_COUNT;
// About half of SDL's axis range of -32768 to 32767, so a slightly tilted stick does not move
// anything.
constexpr int kStickThreshold = 16000;
constexpr uint64_t kRepeatMs = 160;
constexpr uint32_t kPassMs = 8;

// Navigation of the previous pass.
bool prev_load = false, prev_save = false, prev_cancel = false, prev_toggle = false;
// -1, 0 or 1: the direction last stepped. 0 means released, which lets the next push step at once
// without waiting for the repeat time.
int held_dir = 0;
uint64_t last_step_ms = 0;

void select_slot(int slot) {
  // Wraps at both ends. The remainder of a negative number is negative in C++, so the count is
  // added before the second remainder: with 12 slots, -1 gives -1, then 11; 12 gives 0.
  savestate_menu_slot = ((slot % kSlots) + kSlots) % kSlots;
  psx_savestate_menu_set_state(savestate_menu_open, savestate_menu_slot);
}

void close_menu() {
  savestate_menu_open = 0;
  psx_savestate_menu_set_state(0, savestate_menu_slot);
  host_osd_push("Save states closed", 800);
}

// The netplay host requests through the session; a guest may not.
int request(int save, int slot) {
  // A result of 0 means refused, and savestate_menu_submit then leaves the menu open. In netplay
  // the local save-state requests are bypassed for host and guest alike.
  if (psx_netplay_active()) {
    if (!psx_netplay_is_host()) {
      host_osd_push("Save states are host-only in netplay", 1500);
      return 0;
    }
    return save ? psx_netplay_request_save(slot) : psx_netplay_request_load(slot);
  }
  return save ? savestate_request_save(slot) : savestate_request_load(slot);
}

void window_closed() {
  // The exit origin is recorded before the shutdown starts. std::exit does not return, so the loop
  // that saw the close never resumes.
  psx_crash_trace_set_exit_origin("sdl_window_close");
  shutdown_runtime();
  std::exit(0);
}

// Events both loops treat alike: a window close ends the run; controllers
// come and go while the loop owns the input. True when e was one of them.
bool common_event(const SDL_Event& e) {
  switch (e.type) {
    case SDL_QUIT:
      window_closed();
      return true;
    case SDL_CONTROLLERDEVICEREMOVED:
      // Every player lets go of its controller, whichever one was unplugged; the event's device id
      // is not looked at. The refresh must come after the release.
      for (PlayerInput& p : g_players) player_release_controller(p);
      refresh_player_devices();
      return true;
    case SDL_CONTROLLERDEVICEADDED:
      refresh_player_devices();
      return true;
    default:
      return false;
  }
}

void menu_key(const SDL_KeyboardEvent& k) {
  const int key = k.keysym.sym;
  // The number row in keyboard order covers the twelve slots: 1 to 9 give slots 0 to 8, then 0, -
  // and = give 9, 10 and 11.
  if (key >= '1' && key <= '9') return select_slot(key - '1');
  if (key == '0') return select_slot(9);
  if (key == '-') return select_slot(10);
  if (key == '=') return select_slot(11);
  // Tested before the arrows and letters, so a menu hotkey bound to one of those closes the menu;
  // the slot keys above still win over it.
  if (host_keymap_match_event(HOST_KEY_SAVE_STATE_MENU, key, k.keysym.scancode, k.keysym.mod) ||
      key == SDLK_ESCAPE || key == SDLK_BACKSPACE)
    return close_menu();
  if (key == SDLK_LEFT || key == SDLK_UP) return select_slot(savestate_menu_slot - 1);
  if (key == SDLK_RIGHT || key == SDLK_DOWN) return select_slot(savestate_menu_slot + 1);
  // Shift turns the confirm key into a save; without it the slot is loaded.
  if (key == SDLK_RETURN || key == SDLK_SPACE) return savestate_menu_submit((k.keysym.mod & KMOD_SHIFT) ? 1 : 0);
  if (key == SDLK_l) return savestate_menu_submit(0);
  if (key == SDLK_s) return savestate_menu_submit(1);
}

void menu_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (common_event(e)) continue;
    // The key that opened the menu may still be down. Its key-down events are ignored until this
    // release clears the field, after which the same key can close the menu.
    if (e.type == SDL_KEYUP && e.key.keysym.sym == savestate_menu_open_key) savestate_menu_open_key = 0;
    if (e.type == SDL_KEYDOWN && !e.key.repeat &&
        (savestate_menu_open_key == 0 || e.key.keysym.sym != savestate_menu_open_key))
      menu_key(e.key);
  }
}

// A missing controller reads as nothing pressed, so callers need no null check of their own.
bool pad_button(SDL_GameController* c, SDL_GameControllerButton b) { return c && SDL_GameControllerGetButton(c, b); }

int stick_x(SDL_GameController* c) { return c ? SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX) : 0; }

void rewind_events() {
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    if (common_event(e)) continue;
    if (e.type == SDL_KEYDOWN && !e.key.repeat &&
        host_keymap_match_event(HOST_KEY_REWIND, e.key.keysym.sym, e.key.keysym.scancode, e.key.keysym.mod))
      psx_rewind_toggle();
  }
}

void rewind_nav() {
  // Keyboard, mapped pad word and raw controller are merged by "or"; a direction or button counts
  // as held when one of the sources reports it.
  const uint8_t* keys = host_keyboard_state();
  bool left = keys[SDL_SCANCODE_LEFT], right = keys[SDL_SCANCODE_RIGHT];
  bool confirm = keys[SDL_SCANCODE_RETURN] || keys[SDL_SCANCODE_SPACE] || keys[SDL_SCANCODE_Z] || keys[SDL_SCANCODE_A];
  bool cancel = keys[SDL_SCANCODE_ESCAPE] || keys[SDL_SCANCODE_BACKSPACE] || keys[SDL_SCANCODE_X] ||
                keys[SDL_SCANCODE_B];
  const PlayerInput& p = g_players[0];
  // A clear bit means pressed, so all ones is an idle pad and a player of another kind adds
  // nothing. With left held the word is 0xFF7F, and !(word & 0x0080) is true.
  uint16_t word = 0xFFFF;
  if (p.kind == 2 && p.controller) {
    word = controller_pad_buttons(controller_map_for(p), p.controller, p.pad_mode == 1,
                                  p.deadzone > 0 ? p.deadzone : controller_deadzone);
  } else if (p.kind == 1) {
    word = static_cast<uint16_t>(psx_keybinds_pad_word(keys, 1));
  }
  left = left || !(word & 0x0080);
  right = right || !(word & 0x0020);
  confirm = confirm || !(word & 0x4000);
  cancel = cancel || !(word & 0x0001) || !(word & 0x0004) || !(word & 0x2000);
  // Read whatever the player's mapping says, so the D-pad, stick, A and B still work here when the
  // mapped word places them elsewhere.
  SDL_GameController* c = p.controller;
  left = left || pad_button(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT) || stick_x(c) < -kStickThreshold;
  right = right || pad_button(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || stick_x(c) > kStickThreshold;
  confirm = confirm || pad_button(c, SDL_CONTROLLER_BUTTON_A);
  cancel = cancel || pad_button(c, SDL_CONTROLLER_BUTTON_B) || pad_button(c, SDL_CONTROLLER_BUTTON_BACK) ||
           pad_button(c, SDL_CONTROLLER_BUTTON_RIGHTSTICK);
  // These are held levels, not presses, passed on every pass together with the time. The time is
  // cut to 32 bits and wraps after about 49.7 days.
  psx_rewind_nav_held(left, right, confirm, cancel, static_cast<uint32_t>(platform_tick_ms()));
}

void keep_alive() {
  rewind_pause_present();
  // No guest frames run while a loop is open, so the heartbeat has to come from here. The 8 ms
  // sleep then limits the loop to about 125 passes a second.
  starvation_watchdog_heartbeat();
  platform_sleep_ms(kPassMs);
}

}  // namespace

extern "C" {

void savestate_menu_open_now(int open_key) {
  savestate_menu_open = 1;
  savestate_menu_open_key = open_key;
  // Set for key openings too; if the pad toggle is not down, the first savestate_menu_poll_nav
  // clears it.
  savestate_menu_ignore_toggle_release = 1;
  psx_savestate_menu_set_state(1, savestate_menu_slot);
}

void savestate_menu_submit(int save) {
  const int slot = savestate_menu_slot;
  if (!save) {
    // Checked for loads alone, since a save may fill an empty slot. Messages count from 1, so slot
    // 0 reads "Slot 1".
    if (!savestate_slot_exists(slot)) {
      char text[32];
      std::snprintf(text, sizeof text, "Slot %d is empty", slot + 1);
      host_osd_push(text, 1200);
      return;
    }
    pad_input_guard_arm();
  }
  // A refused request keeps the menu open for another try. The open check also covers a submit
  // made while the menu is closed.
  if (request(save, slot) && savestate_menu_open) {
    savestate_menu_open = 0;
    psx_savestate_menu_set_state(0, slot);
  }
}

void savestate_menu_poll_nav(void) {
  SDL_GameController* c = g_players[0].controller;
  const bool left = pad_button(c, SDL_CONTROLLER_BUTTON_DPAD_LEFT) || pad_button(c, SDL_CONTROLLER_BUTTON_DPAD_UP) ||
                    stick_x(c) < -kStickThreshold;
  const bool right = pad_button(c, SDL_CONTROLLER_BUTTON_DPAD_RIGHT) ||
                     pad_button(c, SDL_CONTROLLER_BUTTON_DPAD_DOWN) || stick_x(c) > kStickThreshold;
  // Right wins when both directions are held.
  const int dir = right ? 1 : left ? -1 : 0;
  const bool load = pad_button(c, SDL_CONTROLLER_BUTTON_A);
  const bool save = pad_button(c, SDL_CONTROLLER_BUTTON_X);
  bool cancel = pad_button(c, SDL_CONTROLLER_BUTTON_B);
  const bool toggle = hotkey_pad_binding_down(g_hotkey_pad_save_state_menu) != 0;
  bool toggle_press = false;
  // While the flag is set the toggle cannot count as a press. Its release clears the flag, and the
  // next push closes the menu.
  if (savestate_menu_ignore_toggle_release) {
    if (!toggle) savestate_menu_ignore_toggle_release = 0;
  } else {
    toggle_press = toggle && !prev_toggle;
  }

  if (load && !prev_load) savestate_menu_submit(0);
  if (save && !prev_save) savestate_menu_submit(1);
  // The open flag is tested again because a submit just above may have closed the menu, and "Save
  // states closed" must not follow an accepted request.
  if (((cancel && !prev_cancel) || toggle_press) && savestate_menu_open) close_menu();
  prev_load = load;
  prev_save = save;
  prev_cancel = cancel;
  prev_toggle = toggle;

  const uint64_t now = platform_tick_ms();
  // A push steps at once, then again on the first pass at least 160 ms after the last step;
  // reversing the direction steps without waiting.
  if (dir == 0) {
    held_dir = 0;
  } else if (dir != held_dir || now - last_step_ms >= kRepeatMs) {
    select_slot(savestate_menu_slot + dir);
    held_dir = dir;
    last_step_ms = now;
  }
}

void savestate_menu_run_loop(void) {
  // Leaves before the guard line at the end, so calls that find the menu closed do not arm the
  // input guard.
  if (!savestate_menu_open) return;
  while (savestate_menu_open) {
    run_end_take_stop();
    menu_events();
    savestate_menu_poll_nav();
    keep_alive();
  }
  pad_input_guard_arm();
}

void rewind_run_loop(void) {
  if (!psx_rewind_is_open()) return;
  while (psx_rewind_is_open()) {
    run_end_take_stop();
    rewind_events();
    rewind_nav();
    keep_alive();
  }
  pad_input_guard_arm();
}

void rewind_pause_present(void) {
  psx_rewind_present_tick(static_cast<uint32_t>(platform_tick_ms()));
  // The GL path shows its own held picture and returns. Interpolation is suspended because no new
  // frames arrive while paused.
  if (g_gl_active) {
    gl_renderer_set_interpolation_suspended(1);
    gl_renderer_present_hold_last();
    return;
  }
  if (!sdl_renderer) return;
  SDL_SetRenderDrawColor(sdl_renderer, 0, 0, 0, 255);
  SDL_RenderClear(sdl_renderer);
  // Without a held picture the overlay is still drawn, on black.
  if (s_sw_hold_valid && sdl_texture) SDL_RenderCopy(sdl_renderer, sdl_texture, &s_sw_hold_src, &s_sw_hold_dst);
  host_osd_draw_sdl(sdl_renderer);
  SDL_RenderPresent(sdl_renderer);
}

}  // extern "C"
