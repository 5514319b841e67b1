/*
 * Decides whether a path named by a debug request stays within the working directory, and makes
 * folders there on demand. Each entry point first refuses by text alone (empty, absolute or with a
 * ".." component), then resolves links with realpath and compares the result with the resolved
 * working directory. The output buffer is written only on success.
 */
#include "runtime/debug/run_folder.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cerrno>
#include <sys/stat.h>

namespace {

// Compares whole components: "a/../b" is caught, while "a..b" and "..." pass.
bool has_dotdot(const char* path) {
  for (const char* p = path; *p;) {
    const char* end = std::strchr(p, '/');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    if (n == 2 && p[0] == '.' && p[1] == '.') return true;
    p += n;
    while (*p == '/') ++p;
  }
  return false;
}

bool inside(const char* path, const char* folder) {
  const size_t n = std::strlen(folder);
  if (std::strncmp(path, folder, n) != 0) return false;
  // The prefix must end at a component boundary: for folder "/run", "/run/x" is inside and "/run2"
  // is not. The root folder already ends in its slash.
  return path[n] == '\0' || path[n] == '/' || (n == 1 && folder[0] == '/');
}

}  // namespace

extern "C" int debug_run_folder_path(const char* requested, char* out, size_t size) {
  if (!requested || !*requested || requested[0] == '/' || has_dotdot(requested)) return 0;
  const char* slash = std::strrchr(requested, '/');
  const char* leaf = slash ? slash + 1 : requested;
  if (!*leaf || std::strcmp(leaf, ".") == 0) return 0;
  char folder[PATH_MAX], dir[PATH_MAX], real_dir[PATH_MAX], target[PATH_MAX], real_target[PATH_MAX];
  if (!realpath(".", folder)) return 0;
  const int dir_len = slash ? static_cast<int>(slash - requested) : 0;
  // snprintf returns the length it needed, so a result at or above the buffer size means a cut
  // path, which could name another folder.
  if (std::snprintf(dir, sizeof dir, "%s/%.*s", folder, dir_len, requested) >= static_cast<int>(sizeof dir)) return 0;
  if (!realpath(dir, real_dir) || !inside(real_dir, folder)) return 0;
  if (std::snprintf(target, sizeof target, "%s/%s", real_dir, leaf) >= static_cast<int>(sizeof target)) return 0;
  struct stat st;
  // An existing name (a link above all) must lead inside too; a dangling
  // link does not resolve and is refused.
  if (lstat(target, &st) == 0 && (!realpath(target, real_target) || !inside(real_target, folder))) return 0;
  if (std::strlen(target) >= size) return 0;
  std::memcpy(out, target, std::strlen(target) + 1);
  return 1;
}

extern "C" int debug_run_folder_dir(const char* requested, char* out, size_t size) {
  if (!requested || !*requested || requested[0] == '/' || has_dotdot(requested)) return 0;
  char folder[PATH_MAX], cur[PATH_MAX], next[PATH_MAX];
  if (!realpath(".", folder)) return 0;
  std::memcpy(cur, folder, std::strlen(folder) + 1);
  for (const char* p = requested; *p;) {
    const char* end = std::strchr(p, '/');
    const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
    // Empty and "." components are skipped, so "./a//b" makes a and then b.
    if (n > 0 && !(n == 1 && p[0] == '.')) {
      if (std::snprintf(next, sizeof next, "%s/%.*s", cur, static_cast<int>(n), p) >= static_cast<int>(sizeof next)) {
        return 0;
      }
      if (mkdir(next, 0777) != 0 && errno != EEXIST) return 0;
      // Links are followed: the folder reached must still be inside.
      struct stat st;
      // The resolved path becomes the base for the next component, and the check comes before the
      // next mkdir, so no folder is made below a link that leads out.
      if (!realpath(next, cur) || !inside(cur, folder) || stat(cur, &st) != 0 || !S_ISDIR(st.st_mode)) return 0;
    }
    p += n;
    while (*p == '/') ++p;
  }
  if (std::strlen(cur) >= size) return 0;
  std::memcpy(out, cur, std::strlen(cur) + 1);
  return 1;
}

extern "C" int debug_run_folder_missing_dir(const char* requested) {
  if (!requested || !*requested || requested[0] == '/' || has_dotdot(requested)) return 0;
  const char* slash = std::strrchr(requested, '/');
  if (!slash || !slash[1]) return 0;
  char folder[PATH_MAX], dir[PATH_MAX], real_dir[PATH_MAX];
  if (!realpath(".", folder)) return 0;
  if (std::snprintf(dir, sizeof dir, "%s/%.*s", folder, static_cast<int>(slash - requested), requested) >=
      static_cast<int>(sizeof dir)) {
    return 0;
  }
  struct stat st;
  if (lstat(dir, &st) == 0) return 0;  // it exists: not missing
  // Up to the nearest existing folder, which must lie inside.
  for (char* cut = std::strrchr(dir, '/'); cut && cut > dir + std::strlen(folder) - 1; cut = std::strrchr(dir, '/')) {
    *cut = '\0';
    // The first existing ancestor decides: for "a/b/c.txt" with only a present, the search starts
    // at a/b, cuts back to a and answers 1 if a is a folder inside.
    if (lstat(dir, &st) == 0) return realpath(dir, real_dir) && inside(real_dir, folder) && stat(real_dir, &st) == 0 &&
                                      S_ISDIR(st.st_mode);
  }
  return 0;
}
