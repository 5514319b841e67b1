#include "launcher/ui/shader_presets.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::vector<ShaderPresetEntry> g_shader_presets;

const char* const kShaderPatterns[2] = {"*.glsl", "*.glslp"};

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool shader_extension(std::string_view ext) {
  if (ext.size() != 5 && ext.size() != 6) return false;
  std::string low(ext);
  for (char& c : low) c = lower_ascii(c);
  return low == ".glsl" || low == ".glslp";
}

// A component beginning with '.' or '_' marks a hidden or work-in-progress
// file or folder.
bool hidden_component(std::string_view rel) {
  size_t start = 0;
  while (start <= rel.size()) {
    const size_t slash = rel.find('/', start);
    const size_t end = slash == std::string_view::npos ? rel.size() : slash;
    if (end > start && (rel[start] == '.' || rel[start] == '_')) return true;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return false;
}

}  // namespace

std::string shader_preset_label(std::string_view relative_stem) {
  std::string label(relative_stem);
  bool word_start = true;
  for (char& c : label) {
    if (c == '-' || c == '/' || c == '_') c = ' ';
    if (c == ' ') {
      word_start = true;
    } else {
      if (word_start && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      word_start = false;
    }
  }
  return label;
}

void refresh_shader_presets() {
  g_shader_presets.clear();
  const fs::path root(kShaderRoot);
  std::error_code ec;
  const fs::file_status st = fs::status(root, ec);
  if (ec || !fs::exists(st) || !fs::is_directory(st)) return;
  // Without follow_directory_symlink linked folders are listed, not
  // entered; the first error of the walk ends it.
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec);
  const fs::recursive_directory_iterator end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::directory_entry& entry = *it;
    std::error_code type_ec;
    // The type read with the folder, or a fresh status for a link.
    if (!entry.is_regular_file(type_ec) || type_ec) continue;
    const fs::path& path = entry.path();
    const std::string name = path.filename().string();
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || !shader_extension(std::string_view(name).substr(dot))) continue;
    const fs::path rel_path = path.lexically_relative(root);
    if (rel_path.empty()) continue;
    const std::string rel = rel_path.generic_string();
    if (hidden_component(rel)) continue;
    const size_t ext_len = name.size() - dot;
    ShaderPresetEntry e;
    e.label = shader_preset_label(std::string_view(rel).substr(0, rel.size() - ext_len));
    e.path = path.generic_string();
    g_shader_presets.push_back(std::move(e));
  }
  std::sort(g_shader_presets.begin(), g_shader_presets.end(),
            [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.label < b.label; });
}
