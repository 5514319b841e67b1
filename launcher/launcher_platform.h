/* The launcher's window: SDL with an OpenGL 3.3 core context fitted to the
 * screen, its metrics and UI scale, the icon, presenting, closing (SDL left
 * up for the game when asked), and images decoded to RGBA and uploaded as
 * textures, optionally with a key colour made transparent. UI thread only. */
#ifndef PSX_LAUNCHER_LAUNCHER_PLATFORM_H
#define PSX_LAUNCHER_LAUNCHER_PLATFORM_H

#ifdef __cplusplus
extern "C" {
#endif

struct SDL_Window;

typedef struct LauncherPlatform {
  struct SDL_Window* window;
  void* gl_context;
  int window_w, window_h;      /* SDL window coordinates */
  int drawable_w, drawable_h;  /* OpenGL drawable, pixels */
  float scale;                 /* UI scale: 1.0 is 96 DPI */
} LauncherPlatform;

typedef struct LauncherTexture {
  unsigned id; /* 0: none */
  int width, height;
} LauncherTexture;

/* Whether close (and an open failing after its SDL_Init) shuts SDL down;
 * initially 1. */
void launcher_platform_set_quit_sdl(int quit);

/* Zeroes p, initialises SDL and opens the window (title null: "Launcher")
 * fitted to the usable screen area. False, with a "[launcher] ... failed"
 * line, when a step fails. */
int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height);
void launcher_platform_refresh_metrics(LauncherPlatform* p);
void launcher_platform_set_icon(LauncherPlatform* p, const char* image_path);
void launcher_platform_present(LauncherPlatform* p);
void launcher_platform_close(LauncherPlatform* p);

/* 8-bit RGBA pixels, rows from the top, from the C allocator; null on
 * failure. */
unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height);
void launcher_image_free(unsigned char* pixels);

/* Textures for the current context; {0, 0, 0} on failure. The colour-key
 * load clears alpha where red, green and blue each lie within tolerance of
 * the top-left pixel's. */
LauncherTexture launcher_texture_load(const char* path);
LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance);
void launcher_texture_free(LauncherTexture* texture);

/* The window size for a request on a usable screen area (usable sides of 64
 * or less keep the request): shrunk to the area less a 64-pixel margin,
 * with floors of 820 x 600 on areas of at least 884 x 664. */
void launcher_platform_fit_size(int width, int height, int usable_w, int usable_h, int* out_w, int* out_h);
/* LNG_FORCE_SCALE when it reads as a number above 1.0 and at most 4.0,
 * else 0. */
float launcher_platform_forced_scale(void);
/* The UI scale from the window and drawable widths and the display's
 * horizontal DPI (0 when unknown): the framebuffer ratio, else DPI / 96. */
float launcher_platform_scale_for(int window_w, int drawable_w, float display_dpi);

#ifdef __cplusplus
}
#endif

#endif
