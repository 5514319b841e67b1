#include "platform/paths.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {
std::string s_argv0;
}

void set_argv0(const char* argv0) { s_argv0 = argv0 ? argv0 : ""; }

std::string executable_path() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n > 0) {
    buf[n] = '\0';
    return buf;
  }
  if (!s_argv0.empty()) {
    std::string c = canonical_path(s_argv0);
    if (!c.empty()) return c;
  }
  if (const char* app = std::getenv("APPIMAGE"); app && *app) return app;
  return "";
}

std::string executable_dir() {
  std::string exe = executable_path();
  if (exe.empty()) return ".";
  return parent_dir(exe);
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

std::string canonical_path(const std::string& path) {
  if (path.empty()) return "";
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

}  // namespace platform
