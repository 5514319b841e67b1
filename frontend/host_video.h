/* The host's video objects: the game window, the OpenGL context or the SDL
 * software renderer with its staging buffer and texture, created once at
 * set-up and torn down at the run's end. */
#ifndef PSX_FRONTEND_HOST_VIDEO_H
#define PSX_FRONTEND_HOST_VIDEO_H

#include <stdint.h>

struct SDL_Window;
struct SDL_Renderer;
struct SDL_Texture;

#ifdef __cplusplus
extern "C" {
#endif

extern struct SDL_Window* sdl_window;
extern struct SDL_Renderer* sdl_renderer;
extern struct SDL_Texture* sdl_texture;
extern uint8_t* sdl_pixel_buf; /* 640 x 576 ARGB pixels at the staging scale */
extern int g_logical_w;        /* logical width of the software renderer */

/* The OpenGL context is up; the Vulkan one never is in this build. */
extern int g_gl_active;
extern int g_vk_active;
/* Netplay presentation: OpenGL presents while the software rasterizer stays
 * authoritative at 1x; the authoritative raster stays at 1x; the software
 * GPU is locked by the netplay hooks. */
extern int s_netplay_gl_present;
extern int s_netplay_sim_native_scale;
extern int s_netplay_sw_gpu_locked;

/* The host frame's presentation and pacing state back to its start. */
void host_video_reset_frame_state(void);

/* The window (titled title) and its presentation objects for the renderer
 * in g_video_renderer; 0 after the failure's stderr line. */
int host_video_open(const char* title, const char* argv0, int netplay);

/* The renderer's context, then texture, renderer and window, then SDL. */
void host_video_teardown(void);

#ifdef __cplusplus
}
#endif

#endif
