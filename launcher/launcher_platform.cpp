/*
 * Opens an SDL window with an OpenGL 3.3 core context, tracks its sizes and scale, and loads
 * images for textures and the window icon. launcher_platform_open settles the window size, creates
 * the window and then the context, and reads the first metrics; launcher_platform_close takes them
 * down in reverse. Texture calls need that context current, so they belong between the two. Two
 * environment variables can replace the measured usable area and scale, and file-level flags
 * decide whether closing also shuts SDL down.
 */
#include "launcher/launcher_platform.h"

#include <GL/gl.h>
#include <SDL.h>
#include <stb/stb_image.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "launcher/boot_timing.h"
#include "platform/fileio.h"

namespace {

// When false, neither a close nor a failed open calls SDL_Quit, and SDL stays up for the rest of
// the process.
bool s_quit_sdl = true;
// SDL_Quit belongs to whoever initialised SDL: only an open whose own
// SDL_Init succeeded may shut it down.
bool s_sdl_ours = false;

// The usable area the fit starts from: LNG_FORCE_USABLE_BOUNDS when it reads
// as two positive numbers, else display 0's.
bool usable_area(int* w, int* h) {
  if (const char* forced = std::getenv("LNG_FORCE_USABLE_BOUNDS"); forced && *forced) {
    int fw = 0, fh = 0;
    if (std::sscanf(forced, "%dx%d", &fw, &fh) == 2 && fw > 0 && fh > 0) {
      *w = fw;
      *h = fh;
      return true;
    }
  }
  SDL_Rect r;
  if (SDL_GetDisplayUsableBounds(0, &r) != 0) return false;
  *w = r.w;
  *h = r.h;
  return true;
}

// Clearing the flag keeps a second close from calling SDL_Quit again.
void quit_sdl_if_ours() {
  if (s_quit_sdl && s_sdl_ours) {
    SDL_Quit();
    s_sdl_ours = false;
  }
}

// Decodes the file, optionally keys out a colour, and uploads the result. A file that cannot be
// decoded gives id 0, which launcher_texture_free ignores.
LauncherTexture load_texture(const char* path, bool colorkey, int tolerance) {
  LauncherTexture t = {0, 0, 0};
  int w = 0, h = 0;
  unsigned char* px = launcher_image_load_rgba(path, &w, &h);
  if (!px) return t;
  if (colorkey) {
    // The top-left pixel is the key colour. With tolerance 8 and key (255, 0, 255), the pixel
    // (250, 6, 255) turns transparent, while (246, 0, 255) is off by 9 and stays.
    const int kr = px[0], kg = px[1], kb = px[2];
    const size_t n = static_cast<size_t>(w) * static_cast<size_t>(h);
    for (size_t i = 0; i < n; ++i) {
      unsigned char* p = px + i * 4;
      if (std::abs(p[0] - kr) <= tolerance && std::abs(p[1] - kg) <= tolerance && std::abs(p[2] - kb) <= tolerance) {
        p[3] = 0;
      }
    }
  }
  GLuint id = 0;
  glGenTextures(1, &id);
  glBindTexture(GL_TEXTURE_2D, id);
  // Rows are packed at w * 4 bytes. Under an alignment of 8, a 3-pixel row of 12 bytes would be
  // read as 16 and skew the image.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  // Only level 0 is uploaded. The default minifying filter expects mipmaps and would leave the
  // texture incomplete.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, px);
  glBindTexture(GL_TEXTURE_2D, 0);
  // glTexImage2D has copied the pixels by the time it returns, so they can go now.
  launcher_image_free(px);
  t.id = id;
  t.width = w;
  t.height = h;
  return t;
}

}  // namespace

extern "C" {

void launcher_platform_set_quit_sdl(int quit) { s_quit_sdl = quit != 0; }

// Shrinks a window to the usable area less 64 on each axis, by the smaller of the two ratios. For
// 1280x720 in 1024x768, 960x704 is available, the ratio is 0.75 and the result 960x540; the height
// floor then makes it 960x600. Sizes that already fit, or are not positive, come back unchanged.
void launcher_platform_fit_size(int width, int height, int usable_w, int usable_h, int* out_w, int* out_h) {
  *out_w = width;
  *out_h = height;
  if (width <= 0 || height <= 0 || usable_w <= 64 || usable_h <= 64) return;
  const int avail_w = usable_w - 64, avail_h = usable_h - 64;
  if (width <= avail_w && height <= avail_h) return;
  const float sw = static_cast<float>(avail_w) / static_cast<float>(width);
  const float sh = static_cast<float>(avail_h) / static_cast<float>(height);
  const float s = sw < sh ? sw : sh;
  if (s <= 0.0f || s >= 1.0f) return;
  int w = static_cast<int>(static_cast<float>(width) * s);
  int h = static_cast<int>(static_cast<float>(height) * s);
  // The floors of 820 and 600 apply only where they fit inside the margin: 884 is 820 + 64 and 664
  // is 600 + 64.
  if (usable_w >= 884 && w < 820) w = 820;
  if (usable_h >= 664 && h < 600) h = 600;
  if (w > avail_w) w = avail_w;
  if (h > avail_h) h = avail_h;
  *out_w = w > 0 ? w : width;
  *out_h = h > 0 ? h : height;
}

float launcher_platform_forced_scale(void) {
  const char* v = std::getenv("LNG_FORCE_SCALE");
  if (!v || !*v) return 0.0f;
  const float s = static_cast<float>(std::atof(v));
  // 0 means no override: "1.5" gives 1.5, while "1", "5" and "abc" all give 0.
  return (s > 1.0f && s <= 4.0f) ? s : 0.0f;
}

// The drawable-to-window ratio wins when it exceeds 1: 2880 over 1440 gives 2 and the DPI is
// ignored. At a ratio of 1 the DPI decides, so 144 gives 1.5, while 72 leaves it at 1.
float launcher_platform_scale_for(int window_w, int drawable_w, float display_dpi) {
  float s = 1.0f;
  if (window_w > 0 && drawable_w > 0) s = static_cast<float>(drawable_w) / static_cast<float>(window_w);
  if (s <= 1.001f && display_dpi > 0.0f) {
    const float dpi_scale = display_dpi / 96.0f;
    if (dpi_scale > s) s = dpi_scale;
  }
  return s > 0.0f ? s : 1.0f;
}

int launcher_platform_open(LauncherPlatform* p, const char* title, int width, int height) {
  if (!p) return 0;
  // Zeroing means a failed open leaves null handles, but it also forgets handles already in p, so
  // close an open one first.
  std::memset(p, 0, sizeof *p);
  launcher_boot_timing_mark("bui:platform_open:begin");
  // Needed before SDL_Init because the program does not enter through SDL's own main. The hints
  // below also come first, since SDL reads the DPI ones when video starts.
  SDL_SetMainReady();
  SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
  SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
  // Default priority gives way to a value already set for these hints.
  SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5", "1", SDL_HINT_DEFAULT);
  SDL_SetHintWithPriority("SDL_JOYSTICK_HIDAPI_PS5_RUMBLE", "1", SDL_HINT_DEFAULT);
  s_sdl_ours = false;
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
    std::fprintf(stderr, "[launcher] SDL_Init failed: %s\n", SDL_GetError());
    return 0;
  }
  s_sdl_ours = true;
  // Attributes take effect when the window and context are created, so they must be set before
  // SDL_CreateWindow.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);

  int w = width, h = height;
  int usable_w = 0, usable_h = 0;
  if (width > 0 && height > 0 && usable_area(&usable_w, &usable_h)) {
    launcher_platform_fit_size(width, height, usable_w, usable_h, &w, &h);
  }
  // Replaces the fitted size and starts from the requested one: 1280x720 at 1.5 opens at
  // 1920x1080, even past the usable area.
  if (const float forced = launcher_platform_forced_scale(); forced > 0.0f) {
    w = static_cast<int>(static_cast<float>(width) * forced);
    h = static_cast<int>(static_cast<float>(height) * forced);
  }

  p->window = SDL_CreateWindow(title ? title : "Launcher", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                               SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!p->window) {
    std::fprintf(stderr, "[launcher] SDL_CreateWindow failed: %s\n", SDL_GetError());
    quit_sdl_if_ours();
    return 0;
  }
  p->gl_context = SDL_GL_CreateContext(p->window);
  if (!p->gl_context) {
    std::fprintf(stderr, "[launcher] SDL_GL_CreateContext failed: %s\n", SDL_GetError());
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
    quit_sdl_if_ours();
    return 0;
  }
  SDL_GL_MakeCurrent(p->window, p->gl_context);
  SDL_GL_SetSwapInterval(1);
  SDL_RaiseWindow(p->window);
  launcher_platform_refresh_metrics(p);
  launcher_boot_timing_mark("bui:platform_open:window+gl_ready");
  return 1;
}

void launcher_platform_refresh_metrics(LauncherPlatform* p) {
  if (!p || !p->window) return;
  SDL_GetWindowSize(p->window, &p->window_w, &p->window_h);
  SDL_GL_GetDrawableSize(p->window, &p->drawable_w, &p->drawable_h);
  float dpi = 0.0f;
  const int display = SDL_GetWindowDisplayIndex(p->window);
  float hdpi = 0.0f;
  // If the lookup fails dpi stays 0, and launcher_platform_scale_for then goes by the pixel ratio
  // alone.
  if (display >= 0 && SDL_GetDisplayDPI(display, nullptr, &hdpi, nullptr) == 0) dpi = hdpi;
  float s = launcher_platform_scale_for(p->window_w, p->drawable_w, dpi);
  if (const float forced = launcher_platform_forced_scale(); forced > 0.0f) {
    s = forced;
    // Under a forced scale these hold the drawable size divided by it, not SDL's window size: 1920
    // pixels at 1.5 are stored as 1280.
    p->window_w = static_cast<int>(static_cast<float>(p->drawable_w) / s);
    p->window_h = static_cast<int>(static_cast<float>(p->drawable_h) / s);
  }
  p->scale = s;
}

void launcher_platform_set_icon(LauncherPlatform* p, const char* image_path) {
  if (!p || !p->window || !image_path || !*image_path) return;
  int w = 0, h = 0;
  unsigned char* px = launcher_image_load_rgba(image_path, &w, &h);
  if (!px) return;
  // The surface borrows px instead of copying it, so px is freed last. The masks describe R, G, B,
  // A byte order on a little-endian machine. SDL keeps its own copy of the icon.
  SDL_Surface* s =
      SDL_CreateRGBSurfaceFrom(px, w, h, 32, w * 4, 0x000000FFu, 0x0000FF00u, 0x00FF0000u, 0xFF000000u);
  if (s) {
    SDL_SetWindowIcon(p->window, s);
    SDL_FreeSurface(s);
  }
  launcher_image_free(px);
}

void launcher_platform_present(LauncherPlatform* p) {
  if (p && p->window) SDL_GL_SwapWindow(p->window);
}

void launcher_platform_close(LauncherPlatform* p) {
  if (!p) return;
  // The context goes before its window, and both before SDL_Quit. Nulled handles make a repeated
  // close skip them.
  if (p->gl_context) {
    SDL_GL_DeleteContext(p->gl_context);
    p->gl_context = nullptr;
  }
  if (p->window) {
    SDL_DestroyWindow(p->window);
    p->window = nullptr;
  }
  SDL_GL_ResetAttributes();
  quit_sdl_if_ours();
}

unsigned char* launcher_image_load_rgba(const char* path, int* width, int* height) {
  if (!path || !*path) return nullptr;
  // Regular files only: a FIFO would block the read, a folder is no image.
  std::vector<uint8_t> bytes;
  // stb takes the length as an int, hence the INT_MAX limit.
  if (!platform::read_file(path, &bytes, INT_MAX) || bytes.empty()) return nullptr;
  int w = 0, h = 0, channels = 0;
  // The final 4 asks for RGBA whatever the file holds, so callers can count on w * h * 4 bytes.
  unsigned char* px = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!px) return nullptr;
  if (w <= 0 || h <= 0) {
    stbi_image_free(px);
    return nullptr;
  }
  if (width) *width = w;
  if (height) *height = h;
  return px;
}

void launcher_image_free(unsigned char* pixels) { std::free(pixels); }

LauncherTexture launcher_texture_load(const char* path) { return load_texture(path, false, 0); }

LauncherTexture launcher_texture_load_colorkey(const char* path, int tolerance) {
  // A negative tolerance would match no pixel, not even the key itself, so it becomes 0, an exact
  // match.
  return load_texture(path, true, tolerance > 0 ? tolerance : 0);
}

// Call while the context is still current, before launcher_platform_close. Zeroing the id makes a
// second free harmless.
void launcher_texture_free(LauncherTexture* texture) {
  if (!texture || texture->id == 0) return;
  GLuint id = texture->id;
  glDeleteTextures(1, &id);
  texture->id = 0;
}

}  // extern "C"
