/* The front end's netplay hooks: the serial and the netplay expectation of
 * one disc of the game's disc set, the local split-screen view of a
 * session, and the CPU-authoritative presentation a session needs. Every
 * session hook is inert while no netplay session runs (always, in this
 * build). Emulation thread only. */
#ifndef PSX_FRONTEND_NETPLAY_HOOKS_H
#define PSX_FRONTEND_NETPLAY_HOOKS_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "config/netplay_disc.h"

/* The serial expected for this disc image: the fallback serial when the
 * game lists no per-disc serials, else the listed one ("" when unlisted). */
std::string expected_serial_for_disc(const std::filesystem::path& disc, const std::string& fallback_serial);
/* The netplay expectation for this disc image (its own fingerprint when the
 * game lists one). */
PSXBrenmarkV4::NetplayDiscExpect netplay_expect_for_disc(const std::filesystem::path& disc);
/* Sets the split-screen view of a netplay session (off without one) and the
 * aspect the view chose. */
void apply_netplay_local_viewport_aspect(int netplay_enabled);

extern "C" {

/* The session was started from the lobby: leaving it returns there. */
extern int g_netplay_from_lobby;

/* The per-frame admit wait (the vblank's netplay tail, admit_word -1);
 * returns at once without a session. */
void netplay_barrier_admit(int admit_word);
/* Leaves a session (origin recorded for the last-run report): back to the
 * lobby, or the run's end and exit 0. */
void netplay_soft_exit(const char* origin);
/* Re-shows the last picture while the simulation cannot present, at most
 * once per hold interval. */
void netplay_hold_last_present_tick(void);
/* The hold interval: the pacer period in whole milliseconds, 8..33. */
int netplay_hold_interval_ms(double pacer_period_ms);
/* During a rollback catch-up: 1 when this resimulated frame is presented
 * live (more than 24 frames left and 150 ms since the last one). */
int netplay_replay_catchup_should_live_present(uint32_t frontier_remaining);
/* After every present: the gap statistics of PSX_NETPLAY_TIMING. */
void netplay_note_present(void);

/* The local player's slot (0/1) on a split-screen frame of a session with
 * the local view on; else -1. */
int netplay_local_viewport_slot(void);
/* Keeps the local half of each row (rows packed to the new width, stored in
 * *width); 1 when cropped, else 0 with nothing changed. */
int crop_present_to_netplay_local_viewport(uint32_t* pixels, int* width, int rows);
/* The crop itself for slot 0 (left half) or 1 (right half): half = width / 2
 * columns from 0 or from width - half. */
int netplay_crop_rows_to_half(uint32_t* pixels, int* width, int rows, int slot);

/* The host frame's netplay steps, 1 when the frame ends without
 * presenting: the 24-bit movie divider (PSX_NET_FMV_PRESENT_DIV, read once)
 * and the hold while a rollback resimulates (a frame that goes on raises the
 * presented simulation tick). Inert without a session. */
int netplay_depth24_present_skip(void);
int netplay_resim_present_hold(void);

/* Makes presentation CPU-authoritative (software GPU, or dual raster with
 * OpenGL presenting); 1 while the dual raster keeps its full render
 * scale. */
void psx_frontend_netplay_force_sw_gpu(void);
int netplay_gl_dual_quality(void);

}  // extern "C"

#endif
