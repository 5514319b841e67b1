/* The post-processing shader presets found under assets/shaders (relative
 * to the working folder): every .glsl or .glslp file below it, with a label
 * made from its path. The list is rebuilt from disk on each refresh. UI
 * thread only. */
#ifndef PSX_LAUNCHER_UI_SHADER_PRESETS_H
#define PSX_LAUNCHER_UI_SHADER_PRESETS_H

#include <string>
#include <string_view>
#include <vector>

struct ShaderPresetEntry {
  std::string label; /* "crt/crt-royale.glslp" gives "Crt Crt Royale" */
  std::string path;  /* the scan root and the part below it, '/' separators */
};

/* The presets of the last refresh, sorted by label bytes; equal labels are
 * all kept. */
extern std::vector<ShaderPresetEntry> g_shader_presets;

/* The file picker's patterns for a shader: "*.glsl", "*.glslp". */
extern const char* const kShaderPatterns[2];
constexpr int kShaderPatternCount = 2;

/* The scan root, relative to the working folder. */
constexpr const char* kShaderRoot = "assets/shaders";

/* Rebuilds g_shader_presets. A missing or unreadable root gives an empty
 * list; a walk error ends the walk with what was found. Folders reached
 * through a link are not entered. Files and folders whose name starts with
 * '.' or '_' are left out. */
void refresh_shader_presets();

/* The label of a preset from its path below the root without extension:
 * '-', '/' and '_' become blanks and each word starts upper-case (ASCII). */
std::string shader_preset_label(std::string_view relative_stem);

#endif
