/* What the frame loop prepares for the launcher screens: asset paths, the
 * active theme, the pictures, the polled pads, the font atlas and the ImGui
 * style. Screens read these globals; they never load files themselves. */
#ifndef PSX_LAUNCHER_UI_UI_ASSETS_H
#define PSX_LAUNCHER_UI_UI_ASSETS_H

#include <string>

#include "launcher/launcher_input.h"
#include "launcher/launcher_platform.h"
#include "launcher/ui/launcher_theme.h"

struct LauncherModel;

/* The active theme, set by the frame loop before the first frame. */
extern const LauncherTheme* g_th;

/* Pictures, all zero when missing. */
extern LauncherTexture g_boxart;
extern LauncherTexture g_pad_picture;
extern LauncherTexture g_pad_analog;
extern LauncherTexture g_pad_digital;
extern LauncherTexture g_brand;
extern LauncherTexture g_wordmark;
extern LauncherTexture g_cart[5];
extern LauncherTexture g_verdict_ok;
extern LauncherTexture g_verdict_warn;
extern LauncherTexture g_verdict_bad;
extern LauncherTexture g_verdict_none;
extern LauncherTexture g_memcard;

/* The game controllers polled this frame (up to 8). */
extern LauncherPadState g_pads[8];
extern int g_pad_count;

/* An asset name resolved beside the executable: backslashes become
 * slashes, an absolute name ("/..." or "X:/...") comes back as it is,
 * anything else follows the executable's folder and one "/". Existence is
 * not tested. */
std::string asset(const char* name);

/* asset() against a given executable folder (SDL_GetBasePath's text). */
std::string asset_in(const char* name, const char* base_dir);

/* Loads the pictures (and the flag sheet) for the model's profile and
 * configuration; releases them in the fixed order. */
void launcher_assets_load_textures(const LauncherModel* model);
void launcher_assets_free_textures();

/* The four font files (primary, Japanese, symbols, emoji), resolved once
 * before the loop. */
struct LauncherFontPaths {
  std::string primary;
  std::string japanese;
  std::string symbols;
  std::string emoji;
};
LauncherFontPaths launcher_assets_font_paths();

/* Rebuilds the font atlas (with the colour emoji sprites) and the style
 * from the theme; with_gl also recreates the GPU font texture. */
void apply_scale(const LauncherTheme& theme, const LauncherFontPaths& fonts, bool with_gl);

/* The ImGui style of a theme: the dark set with the theme's sizes and
 * colours. */
void launcher_build_style(const LauncherTheme& theme);

#endif
