#include "launcher/ui/shader_presets.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

std::vector<ShaderPresetEntry> g_shader_presets;

const char* const kShaderPatterns[2] = {"*.glsl", "*.glslp"};

namespace {

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ".glsl" or ".glslp", letters in any case.
bool shader_extension(std::string_view ext) {
  static constexpr char kExt[] = ".glslp";
  if (ext.size() != 5 && ext.size() != 6) return false;
  for (size_t i = 0; i < ext.size(); ++i) {
    if (lower_ascii(ext[i]) != kExt[i]) return false;
  }
  return true;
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

namespace {

// Walks the open folder dfd, rel being its path below the root ("" or
// ending in '/'); hidden says a folder on the way is hidden. false ends the
// whole walk: a folder that cannot be opened or read.
bool walk(int dfd, std::string& rel, bool hidden) {
  DIR* dir = fdopendir(dfd);
  if (!dir) {
    close(dfd);
    return false;
  }
  bool ok = true;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(dir);
    if (!e) {
      ok = errno == 0;
      break;
    }
    const char* name = e->d_name;
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    bool is_dir = e->d_type == DT_DIR;
    bool is_file = e->d_type == DT_REG;
    if (e->d_type == DT_UNKNOWN || e->d_type == DT_LNK) {
      // A link counts by what it points to but is never entered.
      struct stat st;
      if (fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      const bool link = S_ISLNK(st.st_mode);
      if (link && fstatat(dirfd(dir), name, &st, 0) != 0) continue;
      is_file = S_ISREG(st.st_mode);
      is_dir = !link && S_ISDIR(st.st_mode);
    }
    const bool hidden_here = hidden || name[0] == '.' || name[0] == '_';
    if (is_dir) {
      const int sub = openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) {
        ok = false;
        break;
      }
      const size_t len = rel.size();
      rel.append(name).push_back('/');
      ok = walk(sub, rel, hidden_here);
      rel.resize(len);
      if (!ok) break;
      continue;
    }
    if (!is_file || hidden_here) continue;
    const std::string_view file(name);
    const size_t dot = file.rfind('.');
    if (dot == std::string_view::npos || !shader_extension(file.substr(dot))) continue;
    ShaderPresetEntry entry;
    std::string stem = rel;
    stem.append(file.substr(0, dot));
    entry.label = shader_preset_label(stem);
    entry.path.reserve(std::strlen(kShaderRoot) + 1 + rel.size() + file.size());
    entry.path.append(kShaderRoot).append("/").append(rel).append(file);
    g_shader_presets.push_back(std::move(entry));
  }
  closedir(dir);
  return ok;
}

}  // namespace

void refresh_shader_presets() {
  g_shader_presets.clear();
  // The root itself may be a link to a folder; a root that is no folder
  // gives nothing.
  const int root = open(kShaderRoot, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (root < 0) return;
  std::string rel;
  walk(root, rel, false);
  std::sort(g_shader_presets.begin(), g_shader_presets.end(),
            [](const ShaderPresetEntry& a, const ShaderPresetEntry& b) { return a.label < b.label; });
}
