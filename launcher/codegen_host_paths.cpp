/*
 * Builds and splits "/"-separated path strings, and does the file work of the setup host on them:
 * short reads, folder creation, and copying, moving and deleting trees. The functions keep no
 * state between calls. Relative paths depend on the working folder, which host_full_path puts in
 * front of them before folding. The tree operations judge success by what is on disk or by the
 * error code, and a move falls back on the copy and removal functions here.
 */
#include "launcher/codegen_host_paths.h"
#include "platform/fileio.h"
#include "platform/paths.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

bool host_join(std::string* out, std::string_view a, std::string_view b, size_t cap) {
  std::string r(a);
  if (!r.empty() && r.back() != '/') r += '/';
  r += b;
  // The cap leaves room for a terminating null: "ab" and "cd" give the five characters "ab/cd",
  // which need a cap of 6. On refusal *out is untouched.
  if (r.empty() || r.size() >= cap) return false;
  *out = std::move(r);
  return true;
}

// "/a/b/" shrinks to "/a/b", then "/a/", then "/a". "/" and "." are their own parents, which
// callers use to end an upward walk.
std::string host_parent(std::string_view path) {
  size_t n = path.size();
  while (n > 1 && path[n - 1] == '/') --n;
  while (n > 0 && path[n - 1] != '/') --n;
  while (n > 1 && path[n - 1] == '/') --n;
  if (n == 0) return ".";
  return std::string(path.substr(0, n));
}

// "/" has no last component and gives an empty string.
std::string host_last_component(std::string_view path) {
  size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  size_t start = end;
  while (start > 0 && path[start - 1] != '/') --start;
  return std::string(path.substr(start, end - start));
}

bool host_lexists(const std::string& path) {
  struct stat st;
  return !path.empty() && lstat(path.c_str(), &st) == 0;
}

bool host_read_head(const std::string& path, size_t max, std::string* out) {
  const int fd = platform::open_regular_file(path.c_str());
  if (fd < 0) return false;
  out->assign(max, '\0');
  size_t got = 0;
  while (got < max) {
    const ssize_t n = read(fd, out->data() + got, max - got);
    if (n < 0 && errno == EINTR) continue;
    // A read error ends the loop like the end of the file: the bytes so far are kept and the
    // result is still true.
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  out->resize(got);
  return true;
}

bool host_read_first_line(const std::string& path, size_t cap, const char* strip, std::string* out) {
  // With a cap of 0, cap - 1 would wrap around to a huge limit.
  if (cap == 0) return false;
  const int fd = platform::open_regular_file(path.c_str());
  if (fd < 0) return false;
  std::string line;
  char buf[512];
  bool done = false;
  while (!done && line.size() < cap - 1) {
    const ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    for (ssize_t i = 0; i < n && line.size() < cap - 1; ++i) {
      if (buf[i] == '\n') {
        done = true;
        break;
      }
      line += buf[i];
    }
  }
  close(fd);
  while (!line.empty() && std::strchr(strip, line.back())) line.pop_back();
  *out = std::move(line);
  return true;
}

bool host_mkdir_p(const std::string& path) {
  if (path.empty() || path.size() >= 1400) return false;
  size_t i = 0;
  while (i < path.size() && path[i] == '/') ++i;
  for (; i < path.size(); ++i) {
    // The result is ignored because mkdir also fails on a parent that exists; only the full path
    // decides.
    if (path[i] == '/') mkdir(path.substr(0, i).c_str(), 0777);
  }
  if (mkdir(path.c_str(), 0777) == 0) return true;
  return platform::is_directory(path);
}

bool host_remove_tree(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  fs::remove_all(path, ec);  // removes links themselves, never what they point to
  // A path that never existed counts as removed.
  return !host_lexists(path);
}

bool host_copy_tree(const std::string& from, const std::string& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (!platform::is_directory(to)) return false;
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks | fs::copy_options::overwrite_existing,
           ec);
  return !ec;
}

bool host_move_tree(const std::string& from, const std::string& to) {
  if (rename(from.c_str(), to.c_str()) == 0) return true;
  // rename cannot cross file systems. A failed copy returns before the removal, so the source
  // stays.
  if (!host_copy_tree(from, to)) return false;
  host_remove_tree(from);
  return true;
}

bool host_symlink_dir(const std::string& link, const std::string& target) {
  // A relative target would be resolved from the link's own folder, not the working folder.
  return symlink(host_full_path(target).c_str(), link.c_str()) == 0;
}

std::string host_full_path(const std::string& path) {
  if (path.empty()) return path;
  fs::path p(path);
  if (p.is_relative()) {
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec) return path;
    p = cwd / p;
  }
  // ".." is folded as text: "/a/link/../b" becomes "/a/b" wherever link points.
  std::string s = p.lexically_normal().string();
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool path_is_under_dir(const std::string& x, const std::string& d) {
  const std::string fx = host_full_path(x), fd = host_full_path(d);
  if (fx.empty() || fd.empty() || fx.size() >= 1400 || fd.size() >= 1400) return false;
  if (fx.compare(0, fd.size(), fd) != 0) return false;
  // The match must end at a component, so "/a/bc" is not under "/a/b". "/" already ends in the
  // separator and needs its own case.
  return fx.size() == fd.size() || fx[fd.size()] == '/' || fd == "/";
}
