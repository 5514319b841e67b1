// The save-state menu's input loop on pushed SDL events and a virtual game
// controller, with the test clock (each pass sleeps 8 ms of test time). Each
// case runs in a forked child: the loop's statics and the request queue
// start clean.
#include <gtest/gtest.h>

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "../input/virtual_pads.h"
#include "frontend/host_config.h"
#include "frontend/host_input.h"
#include "frontend/host_keymap.h"
#include "frontend/host_osd.h"
#include "frontend/pad_input.h"
#include "frontend/savestate_menu_input.h"
#include "platform/clock.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_menu.h"
#include "support/test_support.h"

namespace {

using input_test::VirtualPad;

// 5 s in nanoseconds. Deadlines below are compared with platform_tick_ms() read at that moment,
// never with this start value.
constexpr uint64_t kStartNs = 5'000'000'000ull;

using psx_test::run_forked;

// Queues one key event. SDL_PushEvent copies the event, so the local may go out of scope, and the
// loop later meets the events in the order of the calls. A case must therefore queue everything,
// including the key that closes the menu, before it enters the loop.
void key(int sym, bool down = true, Uint16 mod = KMOD_NONE, Uint8 repeat = 0) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.keysym.sym = sym;
  e.key.keysym.scancode = SDL_GetScancodeFromKey(sym);
  e.key.keysym.mod = mod;
  e.key.repeat = repeat;
  SDL_PushEvent(&e);
}

// Compares pictures, as the text itself is not read back: it keeps the pixels now shown, pushes
// the expected text as a toast and compares the new pixels. False when no toast is up. The call
// leaves the expected text on screen, so a second call without a new toast in between would only
// see its own.
bool toast_is(const std::string& text) {
  uint32_t* px = nullptr;
  int w = 0, h = 0;
  if (!host_osd_image(&px, &w, &h)) return false;
  // Copied before the push, because px is set again by the second host_osd_image() call.
  const std::vector<uint32_t> shown(px, px + w * h);
  host_osd_push(text.c_str(), 900);
  host_osd_image(&px, &w, &h);
  return shown == std::vector<uint32_t>(px, px + w * h);
}

// Only the return value matters here, so no image is asked for.
bool no_toast() { return host_osd_image(nullptr, nullptr, nullptr) == 0; }

class SavestateMenuInput : public ::testing::Test {
 protected:
  // Common set-up of a child: events, controllers, the test clock, the key
  // map's defaults and a savestate folder.
  int start() {
    // 90 keeps a failed set-up apart from the small numbers by which each case names its failed
    // check.
    if (SDL_Init(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) return 90;
    platform_test_clock_install(kStartNs, 0);
    host_keymap_load(nullptr);
    // write_slot() builds its file name from the same folder name and the same 80010000, so the
    // two must change together.
    savestate_configure(dir_.path().c_str(), 1, 0x80010000u, "openbios", 0);
    return 0;
  }
  // Makes a slot count as filled. The content is no real state; only the file's presence matters
  // to these cases. The slot is counted from 0, so 5 gives openbios/state_80010000_slot05.pst.
  void write_slot(int slot) {
    char name[64];
    std::snprintf(name, sizeof name, "openbios/state_80010000_slot%02d.pst", slot);
    psx_test::write_file(dir_.file(name), "blob");
  }
  psx_test::TempDir dir_;
};

// The number a child returns names the check that failed; 0 is a pass.
TEST_F(SavestateMenuInput, KeysSelectWrapAndClose) {
  EXPECT_EQ(run_forked([&] {
              if (int rc = start()) return rc;
              // The opening key is passed in so that its own repeats and held presses do not close
              // the menu at once. Had one of the next two presses closed it, LEFT would not have
              // been handled and the slot would not be 11.
              savestate_menu_open_now(SDLK_F7);
              key(SDLK_F7, true, KMOD_NONE, 1);  // auto-repeat of the opening key
              key(SDLK_F7);                      // still the held opening key
              key(SDLK_LEFT);                    // 0 -> 11
              // The release ends the held state; only after it does F7 count as a new press.
              key(SDLK_F7, false);
              key(SDLK_ESCAPE, false);
              key(SDLK_F7);                      // pressed again: closes
              savestate_menu_run_loop();
              if (savestate_menu_slot != 11) return 1;
              if (savestate_menu_open || psx_savestate_menu_needs_present()) return 2;
              if (!toast_is("Save states closed")) return 3;
              // The guard's two deadlines are set at the close, 90 ms and 700 ms ahead. They match
              // exactly only because no test time passes between the close and this reading.
              const uint64_t now = platform_tick_ms();
              if (g_savestate_input_guard_min_until != now + 90 || g_savestate_input_guard_max_until != now + 700)
                return 4;

              savestate_menu_open_now(0);
              key(SDLK_RIGHT);  // 11 -> 0
              // Only the end of this series is checked: the = key has to leave slot 11, from where
              // down, up and up give 0, 11 and 10.
              key('3');
              key('0');
              key('-');
              key('=');
              key(SDLK_DOWN);  // 11 -> 0
              key(SDLK_UP);    // 0 -> 11
              key(SDLK_UP);
              // The only closing key of this round, so without it the loop would not return.
              key(SDLK_BACKSPACE);
              savestate_menu_run_loop();
              return savestate_menu_slot == 10 ? 0 : 5;
            }),
            0);
}

TEST_F(SavestateMenuInput, SubmitRules) {
  EXPECT_EQ(run_forked([&] {
              if (int rc = start()) return rc;
              savestate_menu_slot = 2;
              savestate_menu_open_now(0);
              // The refused load leaves the menu open, so Escape is needed to end the loop.
              key(SDLK_l);  // the third slot is empty
              key(SDLK_ESCAPE);
              const uint64_t t0 = platform_tick_ms();
              savestate_menu_run_loop();
              if (savestate_pending()) return 1;
              // The empty-slot toast came first and the close replaced it.
              if (!toast_is("Save states closed")) return 2;

              // Two seconds outlast the toast that toast_is() pushed, so the toast found after
              // this round must come from this round.
              platform_test_clock_advance(2'000'000'000ull);
              savestate_menu_open_now(0);
              key(SDLK_RETURN);  // a load of the empty third slot: the menu stays open
              // With Shift held, Return saves instead of loading. A save needs no file in the
              // slot, so it is accepted and ends the loop.
              key(SDLK_RETURN, true, KMOD_LSHIFT);
              savestate_menu_run_loop();
              if (!savestate_pending() || no_toast()) return 3;
              if (toast_is("Save states closed")) return 4;  // closed silently
              (void)t0;

              // A load of an existing slot arms the guard first.
              write_slot(5);
              savestate_menu_slot = 5;
              savestate_menu_open_now(0);
              key(SDLK_SPACE);
              savestate_menu_run_loop();
              if (savestate_menu_open) return 5;
              savestate_menu_open_now(0);
              // Cleared after the opening, so the deadlines checked below can only come from
              // savestate_menu_submit().
              g_savestate_input_guard_min_until = g_savestate_input_guard_max_until = 0;
              savestate_menu_submit(0);
              const uint64_t now = platform_tick_ms();
              if (g_savestate_input_guard_min_until != now + 90 || g_savestate_input_guard_max_until != now + 700)
                return 6;
              return savestate_menu_open ? 7 : 0;
            }),
            0);
}

TEST_F(SavestateMenuInput, ARefusedRequestLeavesTheMenuOpen) {
  EXPECT_EQ(run_forked([&] {
              // Savestates not configured: every request is refused.
              if (SDL_Init(SDL_INIT_EVENTS | SDL_INIT_GAMECONTROLLER) != 0) return 90;
              // The set-up of start() repeated without savestate_configure(), which is what makes
              // the request fail.
              platform_test_clock_install(kStartNs, 0);
              host_keymap_load(nullptr);
              savestate_menu_slot = 4;
              savestate_menu_open_now(0);
              savestate_menu_submit(1);
              if (!savestate_menu_open || savestate_pending()) return 1;
              return psx_savestate_menu_needs_present() ? 0 : 2;
            }),
            0);
}

TEST_F(SavestateMenuInput, EmptySlotToastKeepsTheMenuOpen) {
  EXPECT_EQ(run_forked([&] {
              if (int rc = start()) return rc;
              savestate_menu_slot = 2;
              savestate_menu_open_now(0);
              savestate_menu_submit(0);
              if (!savestate_menu_open) return 1;
              // One millisecond short of 1.2 s, the toast must still be up. Its text counts slots
              // from 1, so slot 2 reads as "Slot 3".
              platform_test_clock_advance(1'199'000'000ull);
              if (!toast_is("Slot 3 is empty")) return 2;
              return 0;
            }),
            0);
}

TEST_F(SavestateMenuInput, PadNavigationRepeatsEvery160Ms) {
  EXPECT_EQ(run_forked([&] {
              if (int rc = start()) return rc;
              VirtualPad pad("menu pad", 0x1001);
              // The pad has to exist before refresh_player_devices(), which opens it for the
              // player.
              g_players[0].kind = 2;
              refresh_player_devices();
              if (!g_players[0].controller) return 1;
              savestate_menu_slot = 0;
              savestate_menu_open_now(0);
              // 16001 is the first value past the threshold; 16000 is tried further down and
              // counts as centred.
              pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 16001);
              std::vector<int> slots;
              // Thirteen polls, 40 ms apart, each recorded before the clock moves on. The fifth,
              // ninth and thirteenth fall on 160, 320 and 480 ms and are the ones that step again.
              for (int ms = 0; ms <= 480; ms += 40) {
                savestate_menu_poll_nav();
                slots.push_back(savestate_menu_slot);
                platform_test_clock_advance(40'000'000ull);
              }
              // At once, then at 160, 320 and 480 ms.
              const std::vector<int> want{1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4};
              if (slots != want) return 2;
              // A centred poll ends the repeat, so the opposite direction steps at once, 4 to 3,
              // although only 40 ms have passed since the last step.
              pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
              savestate_menu_poll_nav();
              pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -16001);
              savestate_menu_poll_nav();
              if (savestate_menu_slot != 3) return 3;
              pad.axis(SDL_CONTROLLER_AXIS_LEFTX, -16000);  // not past the threshold
              savestate_menu_poll_nav();
              // Up goes one slot back, like left: 3 to 2.
              pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, true);
              savestate_menu_poll_nav();
              if (savestate_menu_slot != 2) return 4;
              pad.button(SDL_CONTROLLER_BUTTON_DPAD_UP, false);

              pad.button(SDL_CONTROLLER_BUTTON_B, true);  // cancel on its press only
              savestate_menu_poll_nav();
              if (savestate_menu_open || !toast_is("Save states closed")) return 5;
              // B is still down when the menu opens again, so this poll must not take it for a new
              // press.
              savestate_menu_open_now(0);
              savestate_menu_poll_nav();
              if (!savestate_menu_open) return 6;
              pad.button(SDL_CONTROLLER_BUTTON_B, false);
              pad.button(SDL_CONTROLLER_BUTTON_X, true);  // save: accepted, closes silently
              savestate_menu_poll_nav();
              if (savestate_menu_open || !savestate_pending()) return 7;
              return 0;
            }),
            0);
}

TEST_F(SavestateMenuInput, HeldPadToggleDoesNotCloseUntilPressedAgain) {
  EXPECT_EQ(run_forked([&] {
              if (int rc = start()) return rc;
              VirtualPad pad("toggle pad", 0x1002);
              g_players[0].kind = 2;
              refresh_player_devices();
              // The code is 1 plus the button's number and means that button together with Back.
              g_hotkey_pad_save_state_menu = 1 + SDL_CONTROLLER_BUTTON_Y;  // Back + Y
              pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
              pad.button(SDL_CONTROLLER_BUTTON_Y, true);
              if (!hotkey_pad_binding_down(g_hotkey_pad_save_state_menu)) return 1;
              savestate_menu_open_now(0);
              // Both buttons were down before the menu opened, so these polls see a held
              // combination, not a press.
              for (int i = 0; i < 3; ++i) savestate_menu_poll_nav();
              if (!savestate_menu_open) return 2;
              // Letting go of Y alone is enough to end the wait for the release; Back stays down
              // to the end.
              pad.button(SDL_CONTROLLER_BUTTON_Y, false);
              savestate_menu_poll_nav();
              if (!savestate_menu_open || savestate_menu_ignore_toggle_release) return 3;
              pad.button(SDL_CONTROLLER_BUTTON_Y, true);
              savestate_menu_poll_nav();
              return savestate_menu_open ? 4 : 0;
            }),
            0);
}

TEST_F(SavestateMenuInput, ControllerComingAndGoing) {
  EXPECT_EQ(run_forked([&] {
              if (int rc = start()) return rc;
              g_players[0].kind = 2;
              savestate_menu_open_now(0);
              // On the heap, so that the case can unplug it halfway by deleting it.
              auto* pad = new VirtualPad("late pad", 0x1003);
              // Pumping first puts the pad's arrival in the queue ahead of Escape, so the loop
              // handles it before it closes.
              SDL_PumpEvents();
              key(SDLK_ESCAPE);
              savestate_menu_run_loop();
              if (!g_players[0].controller) return 1;  // opened on its arrival
              delete pad;
              // Likewise the removal is queued before Escape, and the loop must drop the
              // controller it had opened.
              SDL_PumpEvents();
              savestate_menu_open_now(0);
              key(SDLK_ESCAPE);
              savestate_menu_run_loop();
              return g_players[0].controller ? 2 : 0;
            }),
            0);
}

// The loop itself ends the child process with status 0; if it returned instead, the child would
// report 99.
TEST_F(SavestateMenuInput, WindowCloseExitsZero) {
  EXPECT_EQ(run_forked([&] {
              if (int rc = start()) return rc;
              savestate_menu_open_now(0);
              SDL_Event e{};
              e.type = SDL_QUIT;
              SDL_PushEvent(&e);
              savestate_menu_run_loop();
              return 99;  // not reached
            }),
            0);
}

}  // namespace
