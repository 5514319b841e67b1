/*
 * Reads, replaces, copies and compares whole files for the launcher model, and derives names from
 * paths. A copy is a full read into memory followed by a write, so it shares the limits and
 * failures of both.
 */
#include "launcher/launcher_files.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "platform/fileio.h"

namespace {

constexpr size_t kMaxWholeFile = size_t(1) << 30;

}  // namespace

bool lm_read_whole_file(const char* path, std::vector<uint8_t>* out) {
  if (!path || !*path || !out) return false;
  return platform::read_file(path, out, kMaxWholeFile);
}

bool lm_write_file(const char* path, const void* data, size_t size, std::string* error) {
  if (!path || !*path) return false;
  return platform::write_file_atomic(path, data, size, error);
}

bool lm_copy_file(const char* source, const char* destination) {
  std::vector<uint8_t> bytes;
  return lm_read_whole_file(source, &bytes) && lm_write_file(destination, bytes.data(), bytes.size());
}

bool lm_same_file(const char* a, const char* b) {
  struct stat sa, sb;
  if (!a || !b || stat(a, &sa) != 0 || stat(b, &sb) != 0) return false;
  // Device and inode decide, so links to one file match even when the paths differ.
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

extern "C" const char* lm_path_extension(const char* path) {
  if (!path) return ".rom";
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const char* dot = std::strrchr(name, '.');
  // The result points into path and lives only as long as it; the length counts the dot.
  if (dot && std::strlen(dot) < 13) return dot;
  return ".rom";
}

extern "C" int lm_msu1_target_path(const char* path, char* out, size_t out_size) {
  if (!path || !out || !out_size) return 0;
  const char* slash = std::strrchr(path, '/');
  const char* name = slash ? slash + 1 : path;
  const char* dot = std::strrchr(name, '.');
  const int folder_len = int(name - path);
  const int stem_len = int(dot ? dot - name : std::strlen(name));
  // "/games/a.b.sfc" splits into "/games/", "a.b" and ".sfc" and gives "/games/a.b.msu1.sfc";
  // "game" gives "game.msu1".
  const int n = std::snprintf(out, out_size, "%.*s%.*s.msu1%s", folder_len, path, stem_len, name, dot ? dot : "");
  return n >= 0 && size_t(n) < out_size;
}
