/* Front-end settings held as file-level globals: set by the start-up's game
 * configuration and settings phases (game.toml, then settings.toml and the
 * environment), read by the frame, presentation, input and set-up code.
 * The initial values below stay in force when neither file sets them. */
#ifndef PSX_FRONTEND_HOST_CONFIG_H
#define PSX_FRONTEND_HOST_CONFIG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* No window, no message boxes (--headless, PSX_HEADLESS). */
extern int g_headless;

/* Video. */
extern int g_video_scale;                 /* supersampling, 1 */
extern int g_video_win_w;                 /* 0: automatic */
extern int g_video_win_w_explicit;
extern int g_video_aa;                    /* 1 */
extern int g_video_texfilter;             /* 0 nearest, 1 bilinear */
extern int g_video_fmv_filter;
extern int g_video_geometry_correction;
extern int g_video_perspective_texturing;
extern int g_video_pgxp_cpu_mode;
extern float g_video_pgxp_tolerance;      /* 0.5 */
extern int g_video_renderer;              /* 0 software, 1 OpenGL (default), 2 Vulkan */
extern int g_video_screen;                /* CRT filter */
extern int g_video_scanlines;
extern float g_video_scanline_strength;   /* 0.5 */
extern int g_video_aspect_num;            /* 4 */
extern int g_video_aspect_den;            /* 3 */
extern int g_low_latency_input;           /* 1 */
extern int g_video_vsync;                 /* 1 */
extern int g_frame_interpolation;
extern int g_frame_interpolation_fps;
extern int g_smooth_60fps;
extern int g_fullscreen;                  /* 0 windowed, 1 borderless, 2 exclusive */
extern int g_gl_fbo_present;              /* PSX_GL_FORCE_CPU_PRESENT */

/* Movies. */
extern int g_auto_skip_fmv;
extern int g_fmv_skip_total_table;
extern int g_fmv_skip_movie_id;
extern int g_fmv_skip_end_total;          /* 3 */
extern int g_fmv_skip_no_xa;
extern int g_fmv_skip_no_xa_hold;         /* 4 vblanks */

/* Audio and load acceleration. */
extern int g_audio_freq;                  /* 44100 */
extern int g_audio_spu_hq;
extern int g_turbo_loads_enabled;
extern int g_turbo_audio_sink_config_enabled;
extern int g_turbo_audio_sink_enabled;

/* Rewind and pad hotkeys (pad hotkey codes; 0 none). */
extern int g_rewind_enabled;
extern int g_rewind_depth;                /* 50 */
extern int g_rewind_interval;             /* 15 */
extern int g_hotkey_pad_save_state_menu;  /* 2040 */
extern int g_hotkey_pad_rewind;           /* 1272 */
extern int g_hotkey_pad_fast_forward;     /* 1528 */
extern int g_hotkey_pad_fast_forward_toggle;

/* Pads. */
extern int g_offline_pad_count;           /* 2 */
extern int controller_anti_deadzone;

/* Widescreen values handed to the widescreen machinery at set-up. */
extern int g_ws_native_wide;              /* 1 */
extern uint32_t g_ws_anchor_addr;
extern int g_ws_hud_sprt;

/* The translated open BIOS may be chosen (game.toml [runtime] openbios). */
extern int s_openbios_allowed;            /* 1 */

/* Netplay split-screen view: 1 vertical split; aspect 1 16:9, 2 21:9, 3 adaptive. */
extern int g_netplay_local_viewport;
extern int g_netplay_local_viewport_aspect;

/* Pad hotkey defaults. */
#define HOST_HOTKEY_SAVE_STATE_MENU_DEFAULT 2040
#define HOST_HOTKEY_REWIND_DEFAULT 1272
#define HOST_HOTKEY_FAST_FORWARD_DEFAULT 1528
#define HOST_HOTKEY_FAST_FORWARD_TOGGLE_DEFAULT 0

#ifdef __cplusplus
}

#include <map>
#include <string>

#include "config/netplay_disc.h"

/* The disc a netplay session requires (game.toml). */
extern PSXBrenmarkV4::NetplayDiscExpect g_netplay_disc_expect;
/* Upper-cased disc file stem -> serial, and -> netplay TOC fingerprint. */
extern std::map<std::string, std::string> g_disc_serials;
extern std::map<std::string, std::string> g_disc_netplay_fps;
/* The key of those maps: the file name without folder and extension, ASCII
 * upper-cased. */
std::string host_disc_stem_key(const std::string& path);
/* The game's name in the runtime's own file pickers ("PSXBrenmark"). */
extern std::string s_picker_game_name;
/* settings.toml beside the executable, which the launcher write-back rewrites. */
extern std::string g_lnch_settings_path;
extern std::string g_lnch_lobby_url;

/* Back to the initial values above (tests). */
void host_config_reset_for_tests(void);
#endif

#endif
