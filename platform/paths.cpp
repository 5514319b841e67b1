/*
 * Locates the running executable and examines, splits, joins and confines host paths. The lookups
 * ask the module reader first and fall back to APPIMAGE, then to the argv[0] that set_argv0
 * stored. That string and the reader pointer are plain globals without a lock, so set them before
 * other threads use the lookups. Some helpers work on the text of a path alone, while others ask
 * the file system, and path_confined_to combines both.
 */
#include "platform/paths.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

std::string s_argv0;

std::string read_proc_self_exe() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so one byte of the buffer is kept back for it.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return "";
  buf[n] = '\0';
  return buf;
}

std::string (*s_module_reader)() = read_proc_self_exe;

// Folder of a path made absolute against the working folder; "" on error.
std::string absolute_parent(const char* path) {
  std::error_code ec;
  const std::filesystem::path abs = std::filesystem::absolute(path, ec);
  if (ec) return "";
  return abs.parent_path().string();
}

}  // namespace

void set_argv0(const char* argv0) { s_argv0 = argv0 ? argv0 : ""; }

std::string module_file_name() { return s_module_reader(); }

void set_module_file_reader_for_tests(std::string (*reader)()) {
  s_module_reader = reader ? reader : read_proc_self_exe;
}

std::string executable_dir_for(const char* argv0) {
  const std::string module = module_file_name();
  if (!module.empty()) return std::filesystem::path(module).parent_path().string();
  std::string dir;
  // A relative value is resolved against the working folder at the time of this call, so an
  // earlier chdir changes the answer.
  if (const char* app = std::getenv("APPIMAGE"); app && *app) dir = absolute_parent(app);
  if (dir.empty() && argv0 && *argv0) dir = absolute_parent(argv0);
  return dir.empty() ? "." : dir;
}

std::string executable_dir() { return executable_dir_for(s_argv0.c_str()); }

std::string executable_path() {
  if (std::string module = module_file_name(); !module.empty()) return module;
  if (const char* app = std::getenv("APPIMAGE"); app && *app) return app;
  return canonical_path(s_argv0);
}

bool is_regular_file(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool is_directory(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool path_exists(const std::string& path) {
  struct stat st;
  return !path.empty() && stat(path.c_str(), &st) == 0;
}

const char* foreign_write_reason(const struct stat& st) {
  if (st.st_uid != geteuid() && st.st_uid != 0) return "is owned by another user";
  if (st.st_mode & (S_IWGRP | S_IWOTH)) return "is writable by other users";
  return nullptr;
}

const char* foreign_write_reason(const std::string& path) {
  struct stat st;
  if (path.empty() || stat(path.c_str(), &st) != 0) return "cannot be examined";
  return foreign_write_reason(st);
}

std::string canonical_path(const std::string& path) {
  if (path.empty()) return "";
  // With a null buffer realpath allocates the result, which must be released with free.
  char* r = realpath(path.c_str(), nullptr);
  if (!r) return "";
  std::string out(r);
  free(r);
  return out;
}

std::string parent_dir(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string join_path(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  if (a.back() == '/') return b.front() == '/' ? a + b.substr(1) : a + b;
  return b.front() == '/' ? a + b : a + "/" + b;
}

std::string path_relative_to(const std::string& path, const std::string& dir) {
  namespace fs = std::filesystem;
  const fs::path p(path), d(dir);
  if (!p.is_absolute() || !d.is_absolute()) return path;
  // The empty last component gives dir a trailing separator, so "/opt/app" and "/opt/app/" compare
  // alike. "/opt/app/data/x" then becomes "data/x", while "/opt/application" yields
  // "../application" and is returned unchanged below.
  const fs::path rel = p.lexically_normal().lexically_relative((d / "").lexically_normal());
  if (rel.empty() || *rel.begin() == "..") return path;
  return rel.string();
}

bool path_confined_to(const std::string& root, const std::string& path) {
  if (path.empty() || path.front() == '/' || path.back() == '/') return false;
  for (size_t at = 0; at <= path.size();) {
    const size_t end = std::min(path.find('/', at), path.size());
    // Only a whole component counts: "a/../b" is refused, "a/..b" is not.
    if (path.compare(at, end - at, "..") == 0 && end - at == 2) return false;
    at = end + 1;
  }
  const std::string r = canonical_path(root);
  if (r.empty()) return false;
  const auto inside = [&](const std::string& p) {
    // The character after the prefix must be a separator, or "/srv/data2" would pass for root
    // "/srv/data". Root "/" already ends in one and needs its own case.
    return p == r || (p.size() > r.size() && p.compare(0, r.size(), r) == 0 && (r == "/" || p[r.size()] == '/'));
  };
  const std::string full = join_path(r, path);
  // Resolving the folder exposes links that lead out of root. It must already exist, since
  // canonical_path gives "" otherwise.
  const std::string dir = canonical_path(parent_dir(full));
  if (dir.empty() || !inside(dir)) return false;
  // The write follows a link at the path: its target must stay inside too.
  struct stat st;
  // lstat sees a link itself, so a link with a missing target gets past this line and is refused
  // below, where canonical_path returns "".
  if (lstat(full.c_str(), &st) != 0) return true;
  const std::string target = canonical_path(full);
  return !target.empty() && inside(target);
}

}  // namespace platform
