/* The save-state menu's and the rewind view's modal loops: while either is
 * open the frame body runs a loop of its own that reads the keyboard and
 * player 1's controller every 8 ms, moves the highlighted slot or drives
 * the rewind view, submits saves and loads, and keeps the window alive by
 * presenting the last picture with the overlays. Guest time stands still.
 * Main thread only. */
#ifndef PSX_FRONTEND_SAVESTATE_MENU_INPUT_H
#define PSX_FRONTEND_SAVESTATE_MENU_INPUT_H

#include <SDL.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* 1 while the menu is open; the highlighted slot (0..11, kept between
 * openings); the key that opened it (0 when opened by pad or once that key
 * went up); set at opening so that a still-held pad toggle does not close
 * the menu again. */
extern uint8_t savestate_menu_open;
extern int savestate_menu_slot;
extern int savestate_menu_open_key;
extern uint8_t savestate_menu_ignore_toggle_release;

/* The last software picture, re-shown by the keep-alive present; every
 * software present fills it. */
extern int s_sw_hold_valid;
extern SDL_Rect s_sw_hold_src;
extern SDL_Rect s_sw_hold_dst;

/* Opens the menu at the remembered slot (open_key: the key that opened it,
 * 0 for the pad binding). */
void savestate_menu_open_now(int open_key);
/* Saves (save != 0) or loads the highlighted slot; an accepted request
 * closes the menu silently, the operation runs at the next safe point. */
void savestate_menu_submit(int save);
/* One pass of player 1's controller: direction, load, save, cancel. */
void savestate_menu_poll_nav(void);
/* Runs the menu while it is open; the input guard is armed afterwards. */
void savestate_menu_run_loop(void);
/* Runs the rewind view while it is open (never in this build). */
void rewind_run_loop(void);
/* The keep-alive present of both loops. */
void rewind_pause_present(void);

#ifdef __cplusplus
}
#endif

#endif
