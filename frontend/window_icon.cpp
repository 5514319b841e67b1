/*
 * Finds the icon image on disk, decodes it with stb_image and passes the pixels to SDL.
 * psx_apply_window_icon gets the path from psx_window_icon_path, which runs window_icon_search
 * once and keeps the result, even an empty one, so a later argv0 or a file added later has no
 * effect.
 */
#include "frontend/window_icon.h"

#include <SDL.h>
#include <stb/stb_image.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/fileio.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* kIconName = "psxbrenmark.png";
constexpr const char* kAssets = "assets";

// The parent of path made absolute; "" when that fails.
std::string absolute_parent(const char* path) {
  // The error_code overload reports failure here instead of throwing.
  std::error_code ec;
  const fs::path abs = fs::absolute(path, ec);
  return ec ? std::string() : abs.parent_path().string();
}

bool regular_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

}  // namespace

std::string window_icon_search(const char* module_path, const char* appimage, const char* argv0,
                               const char* sdl_base_path) {
  std::string base;
  if (module_path && *module_path) base = fs::path(module_path).parent_path().string();
  // Each fallback runs only while base is still empty; a bare module name without a folder has an
  // empty parent and falls through to here.
  if (base.empty() && appimage && *appimage) base = absolute_parent(appimage);
  if (base.empty() && argv0 && *argv0) base = absolute_parent(argv0);
  if (base.empty() && sdl_base_path) base = sdl_base_path;
  if (base.empty()) base = ".";
  const fs::path b(base);
  for (const fs::path& candidate : {b / kAssets / kIconName, b / kIconName, b / ".." / kAssets / kIconName}) {
    if (regular_file(candidate)) return candidate.string();
  }
  return std::string();
}

const char* psx_window_icon_path(const char* argv0) {
  static const std::string cached = [argv0] {
    const std::string module = platform::module_file_name();
    char* sdl_base = SDL_GetBasePath();
    std::string found = window_icon_search(module.c_str(), std::getenv("APPIMAGE"), argv0, sdl_base);
    SDL_free(sdl_base);
    return found;
  }();
  return cached.c_str();
}

void psx_apply_window_icon(SDL_Window* window, const char* argv0) {
  if (!window) return;
  const char* path = psx_window_icon_path(argv0);
  if (!*path) return;
  std::vector<uint8_t> bytes;
  if (!platform::read_file(path, &bytes, INT_MAX) || bytes.empty()) return;
  int w = 0, h = 0, channels = 0;
  // The final 4 forces RGBA output whatever the file holds, which is why the pitch below is w * 4.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &w, &h, &channels, 4);
  if (!pixels) return;
  if (w > 0 && h > 0) {
    // The surface borrows pixels rather than copying them, so stbi_image_free must come after
    // SDL_FreeSurface.
    SDL_Surface* surface = SDL_CreateRGBSurfaceFrom(pixels, w, h, 32, w * 4, 0x000000FFu, 0x0000FF00u, 0x00FF0000u,
                                                    0xFF000000u);
    if (surface) {
      SDL_SetWindowIcon(window, surface);
      SDL_FreeSurface(surface);
    }
  }
  stbi_image_free(pixels);
}
