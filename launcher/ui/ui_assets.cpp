#include "launcher/ui/ui_assets.h"

#include <SDL.h>

#include <cctype>
#include <string>

const LauncherTheme* g_th = launcher_theme_default();

namespace {

std::string slashes(const char* s) {
  std::string r = s ? s : "";
  for (char& c : r) {
    if (c == '\\') c = '/';
  }
  return r;
}

bool is_absolute(const std::string& s) {
  if (!s.empty() && s[0] == '/') return true;
  return s.size() >= 3 && std::isalpha(static_cast<unsigned char>(s[0])) && s[1] == ':' && s[2] == '/';
}

const std::string& exe_folder() {
  static const std::string folder = [] {
    char* base = SDL_GetBasePath();
    std::string r = base ? base : "";
    SDL_free(base);
    return r;
  }();
  return folder;
}

}  // namespace

std::string asset_in(const char* name, const char* base_dir) {
  std::string n = slashes(name);
  if (is_absolute(n)) return n;
  std::string r = slashes(base_dir);
  if (!r.empty() && !n.empty() && r.back() != '/') r += '/';
  return r + n;
}

std::string asset(const char* name) { return asset_in(name, exe_folder().c_str()); }
