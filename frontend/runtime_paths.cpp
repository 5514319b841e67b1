/*
 * Finds files the runtime needs and keeps remembered paths in one-line files beside the
 * executable. resolve_existing_runtime_path tries the path as given, then the executable's folder,
 * then the folders above it, and reports which step matched. write_cached_path stores a path
 * relative to the executable's folder and read_cached_path joins it to that folder again, so both
 * need the same argv0. A file that is not found shows as an empty path.
 */
#include "frontend/runtime_paths.h"

#include <cctype>
#include <cstdio>
#include <sys/stat.h>

#include "config/config_values.h"
#include "platform/fileio.h"
#include "platform/paths.h"

namespace fs = std::filesystem;

namespace {

// A remembered path is one line; anything longer is not one of ours.
constexpr size_t kCachedPathMaxBytes = 64 * 1024;

bool others_may_write(const fs::path& folder) {
  // stat follows links, so the mode of the target folder counts; a failed stat is taken as not
  // writable by others.
  struct stat st;
  return stat(folder.c_str(), &st) == 0 && (st.st_mode & S_IWOTH) != 0;
}

// Anyone could have put rel below base when base, or a folder between base
// and the file, is writable by every user (as /tmp is).
bool planted_by_others_possible(const fs::path& base, const fs::path& rel) {
  fs::path folder = base;
  if (others_may_write(folder)) return true;
  const fs::path parent = rel.parent_path();
  // For base /opt/x and rel a/b/c.bin this tests /opt/x/a and then /opt/x/a/b; the file's own mode
  // is not looked at.
  for (const fs::path& part : parent) {
    folder /= part;
    if (others_may_write(folder)) return true;
  }
  return false;
}

fs::path absolute_or_self(const fs::path& p) {
  std::error_code ec;
  fs::path a = fs::absolute(p, ec);
  return ec ? p : a;
}

}  // namespace

bool is_fully_qualified(const fs::path& path) { return path.is_absolute(); }

fs::path path_relative_to_dir(const fs::path& path, const fs::path& dir) {
  return platform::path_relative_to(path.string(), dir.string());
}

fs::path path_in_dir(const fs::path& path, const fs::path& dir) {
  if (path.empty() || path.is_absolute()) return path;
  fs::path joined = (dir / path).lexically_normal();
  // Normalizing can leave a trailing slash: /opt/x joined with "." gives /opt/x/, which becomes
  // /opt/x here. The root has no relative part and stays as it is.
  if (!joined.has_filename() && joined.has_relative_path()) joined = joined.parent_path();
  return joined;
}

fs::path remembered_path_in_dir(const fs::path& path, const fs::path& dir) {
  if (path.empty() || path.is_absolute()) return path;
  const fs::path here = path_in_dir(path, dir);
  // A path not found under dir comes back unchanged, which leaves it relative to the working
  // directory.
  return path_status_exists(here) ? here : path;
}

bool path_status_exists(const fs::path& path) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  // Any error, such as a folder that may not be searched, counts as absent, and so does a link
  // whose target is gone.
  return !ec && fs::status_known(st) && st.type() != fs::file_type::not_found;
}

fs::path exe_dir_from_argv(const char* argv0) { return fs::path(platform::executable_dir_for(argv0)); }

fs::path find_upward(const fs::path& start, const fs::path& rel) {
  std::error_code ec;
  fs::path dir = fs::absolute(start, ec);
  if (ec) dir = fs::current_path(ec);
  // A start that is a file or does not exist is replaced by its parent folder before the search.
  if (!fs::is_directory(dir, ec)) dir = dir.parent_path();
  for (;;) {
    if (path_status_exists(dir / rel)) return dir;
    const fs::path up = dir.parent_path();
    // The parent of the root is the root itself, which ends the loop. From /a/b with rel c, the
    // tests are /a/b/c, /a/c and /c.
    if (up.empty() || up == dir) return {};
    dir = up;
  }
}

fs::path resolve_existing_runtime_path(const char* rel, const char* argv0, RuntimePathOrigin* origin) {
  RuntimePathOrigin unused;
  RuntimePathOrigin& from = origin ? *origin : unused;
  from = RuntimePathOrigin::None;
  if (!rel || !*rel) return {};
  const fs::path p(rel);
  if (path_status_exists(p)) {
    from = RuntimePathOrigin::WorkingDirectory;
    return absolute_or_self(p);
  }
  // An absolute path would replace the folder it is joined to, so the later steps could only test
  // the same path again.
  if (is_fully_qualified(p)) return {};
  const fs::path d = exe_dir_from_argv(argv0);
  if (path_status_exists(d / p)) {
    from = RuntimePathOrigin::ExecutableFolder;
    return absolute_or_self(d / p);
  }
  const fs::path a = find_upward(d, p);
  if (a.empty()) return {};
  const fs::path found = absolute_or_self(a / p);
  // A refusal ends the search: a match in a still higher folder is not tried, and the origin stays
  // None.
  if (planted_by_others_possible(a, p)) {
    std::fprintf(stderr, "psxbrenmark: not using %s: its folder is writable by other users\n", found.c_str());
    return {};
  }
  from = RuntimePathOrigin::AboveExecutable;
  return found;
}

const char* runtime_path_origin_text(RuntimePathOrigin origin) {
  switch (origin) {
    case RuntimePathOrigin::WorkingDirectory: return "the working directory";
    case RuntimePathOrigin::ExecutableFolder: return "the executable's folder";
    case RuntimePathOrigin::AboveExecutable: return "a folder above the executable's";
    case RuntimePathOrigin::None: break;
  }
  return "no place";
}

fs::path sidecar_cfg_path(const char* argv0, const char* name) { return exe_dir_from_argv(argv0) / name; }

fs::path read_cached_path(const char* argv0, const char* name) {
  return remembered_path_in_dir(read_path_file(sidecar_cfg_path(argv0, name)), exe_dir_from_argv(argv0));
}

bool write_cached_path(const char* argv0, const char* name, const fs::path& path, std::string* error) {
  const fs::path dir = exe_dir_from_argv(argv0);
  return write_path_file(dir / name, path_relative_to_dir(path, dir), error);
}

fs::path read_path_file(const fs::path& file) {
  std::string text;
  if (!platform::read_text_file(file.string(), &text, kCachedPathMaxBytes)) return {};
  // Without a line break find returns npos and the whole text is taken as the line.
  std::string line = text.substr(0, text.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  return fs::path(line);
}

bool write_path_file(const fs::path& file, const fs::path& path, std::string* error) {
  // The reader takes the first line: a path holding a line break would be
  // read back as another file.
  const std::string text = path.string();
  if (text.find_first_of("\r\n") != std::string::npos) {
    if (error) *error = file.string() + ": the path holds a line break";
    return false;
  }
  // A file the player made read-only stays as it is.
  return platform::write_file_atomic(file.string(), text + "\n", error, platform::kWriteRefuseUnwritable);
}

std::string trim_copy(const std::string& text) { return PSXBrenmarkV4::ascii_trim(text); }
