/*
 * Finds the bin folder of a toolchain pack that holds cmake, publishes it to the host's own
 * environment table and judges the pack's version. resolve_toolchain_bin tries the sources from
 * the most specific to the most general, and relies on resolve_toolchain_bin_under to look into a
 * folder. activate_toolchain_path and find_cmake both start from its answer, the first changing
 * PATH and related variables, the second filling g_cmake. The project root and the command-line
 * toolchain folder must be set before, as empty ones are skipped.
 */
#include "launcher/codegen_host_toolchain.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

#include "launcher/codegen_host_paths.h"
#include "platform/paths.h"
#include "launcher/codegen_host_state.h"
#include "platform/fileio.h"
#include "platform/process.h"

namespace {

constexpr size_t kMaxBases = 12;
constexpr size_t kPathEnvCap = 8192;
constexpr const char* kPackTail = "toolchains/cmake-clang-v1";
constexpr const char* kPointerFile = "toolchain/.psxbrenmark-bin";
constexpr const char* kDefaultMinVersion = "1.0.14";

bool dir_holds_cmake(const std::string& dir) {
  std::string cmake;
  // Tests that cmake is a regular file, not that it can be run.
  return platform::is_directory(dir) && host_join(&cmake, dir, "cmake", kHostToolchainCap) && platform::is_regular_file(cmake);
}

void add_base(std::vector<std::string>* bases, const std::string& a, const char* tail) {
  std::string base = a;
  // An unset variable arrives as an empty text and adds nothing. The order of calls becomes the
  // search order, and a repeated base keeps its earlier place.
  if (a.empty() || bases->size() >= kMaxBases) return;
  if (tail && !host_join(&base, a, tail, kHostToolchainCap)) return;
  if (base.size() >= kHostToolchainCap) return;
  for (const std::string& b : *bases) {
    if (b == base) return;
  }
  bases->push_back(base);
}

// A pack moved aside by a repair: never used again.
bool is_broken_name(const char* name) {
  const size_t n = std::strlen(name);
  // Something must stand before the suffix: "v1.broken" has 9 characters, so the comparison starts
  // at offset 2 and matches, while ".broken" alone does not.
  return n > 7 && std::strcmp(name + n - 7, ".broken") == 0;
}

bool text_is_none(const std::string& v) {
  return v == "0" || strcasecmp(v.c_str(), "off") == 0 || strcasecmp(v.c_str(), "none") == 0;
}

// Reads a decimal number at *p (saturating); false when *p is no digit.
bool read_number(const char** p, uint64_t* value) {
  if (**p < '0' || **p > '9') return false;
  uint64_t v = 0;
  for (; **p >= '0' && **p <= '9'; ++*p) {
    const unsigned d = static_cast<unsigned>(**p - '0');
    // The test is v * 10 + d <= UINT64_MAX rearranged so that it cannot overflow itself. Once
    // saturated the value stays at the maximum, and the remaining digits are still consumed.
    v = v > (UINT64_MAX - d) / 10 ? UINT64_MAX : v * 10 + d;
  }
  *value = v;
  return true;
}

}  // namespace

bool pack_root_has_cmake_direct(const std::string& folder) {
  std::string cmake;
  return host_join(&cmake, folder, "bin/cmake", kHostToolchainCap) && platform::is_regular_file(cmake);
}

// Checks for existence and copies the text as it is; links and relative parts are not resolved.
bool resolve_existing_dir(const std::string& folder, std::string* out) {
  if (!platform::is_directory(folder)) return false;
  *out = folder;
  return true;
}

// Accepts a folder that is a pack itself or holds packs one level down: /c/bin/cmake is tried
// first, then /c/NAME/bin/cmake. bin is left unchanged when nothing is found.
bool resolve_toolchain_bin_under(const std::string& folder, std::string* bin) {
  std::string dir, candidate;
  if (!resolve_existing_dir(folder, &dir)) return false;
  if (host_join(&candidate, dir, "bin", kHostToolchainCap) && dir_holds_cmake(candidate)) {
    *bin = candidate;
    return true;
  }
  DIR* d = opendir(dir.c_str());
  if (!d) return false;
  bool found = false;
  while (const dirent* e = readdir(d)) {
    // Leaves out ".", "..", hidden folders and packs set aside.
    if (e->d_name[0] == '.' || is_broken_name(e->d_name)) continue;
    std::string sub;
    if (host_join(&sub, dir, e->d_name, kHostToolchainCap) && host_join(&candidate, sub, "bin", kHostToolchainCap) &&
        dir_holds_cmake(candidate)) {
      *bin = candidate;
      found = true;
      // Leaves the loop instead of returning, so that closedir still runs. readdir promises no
      // order, so among several packs the first one listed is taken.
      break;
    }
  }
  closedir(d);
  return found;
}

// Gives the folder above bin rather than bin itself: for /c/latest/pack/bin/cmake, calling it with
// /c/latest yields /c/latest/pack.
bool unwrap_toolchain_pack_root(const std::string& folder, std::string* root) {
  if (pack_root_has_cmake_direct(folder)) {
    *root = folder;
    return true;
  }
  std::string bin;
  if (!resolve_toolchain_bin_under(folder, &bin)) return false;
  const std::string parent = host_parent(bin);
  if (!pack_root_has_cmake_direct(parent)) return false;
  *root = parent;
  return true;
}

std::vector<std::string> collect_toolchain_cache_bases() {
  std::vector<std::string> bases;
  // Used as it stands, whereas each of the other variables names a parent to which a fixed tail is
  // added. XDG_DATA_HOME does not replace HOME here: both contribute bases.
  add_base(&bases, host_env_get("VORNIK_TOOLCHAIN_CACHE"), nullptr);
  add_base(&bases, host_env_get("VORNIK_DATA_HOME"), kPackTail);
  const std::string xdg = host_env_get("XDG_DATA_HOME");
  add_base(&bases, xdg, "vornik/toolchains/cmake-clang-v1");
  add_base(&bases, xdg, "psxbrenmark/toolchains/cmake-clang-v1");
  const std::string home = host_env_get("HOME");
  add_base(&bases, home, ".local/share/vornik/toolchains/cmake-clang-v1");
  add_base(&bases, home, ".local/share/psxbrenmark/toolchains/cmake-clang-v1");
  return bases;
}

bool shared_toolchain_base(std::string* base) {
  const std::vector<std::string> bases = collect_toolchain_cache_bases();
  // Fails only when none of the variables gave a base. Otherwise the first base containing
  // "vornik" is taken, or the first of all if there is none.
  if (bases.empty()) return false;
  *base = bases.front();
  for (const std::string& b : bases) {
    if (b.find("vornik") != std::string::npos) {
      *base = b;
      break;
    }
  }
  return true;
}

bool shared_toolchain_latest_dir(std::string* latest) {
  std::string base;
  return shared_toolchain_base(&base) && host_join(latest, base, "latest", kHostToolchainCap);
}

bool legacy_toolchain_latest_dir(std::string* latest) {
  std::string data = host_env_get("XDG_DATA_HOME");
  // Here HOME is just a fallback for an empty XDG_DATA_HOME. The path is built without checking
  // that it exists.
  if (data.empty()) {
    const std::string home = host_env_get("HOME");
    if (home.empty() || !host_join(&data, home, ".local/share", kHostToolchainCap)) return false;
  }
  return host_join(latest, data, "psxbrenmark/toolchains/cmake-clang-v1/latest", kHostToolchainCap);
}

// True for a path ending in latest and for one ending in latest/bin, with latest in either case
// but bin in lower case.
bool path_is_toolchain_latest_leaf(const std::string& path) {
  const std::string last = host_last_component(path);
  if (strcasecmp(last.c_str(), "latest") == 0) return true;
  return last == "bin" && strcasecmp(host_last_component(host_parent(path)).c_str(), "latest") == 0;
}

bool path_is_under_cache_base(const std::string& path) {
  for (const std::string& base : collect_toolchain_cache_bases()) {
    if (path_is_under_dir(path, base)) return true;
  }
  return false;
}

bool project_pointer_path(std::string* path) {
  return g_project_root[0] && host_join(path, g_project_root, kPointerFile, kHostSidecarCap);
}

bool write_project_toolchain_stamp(const std::string& bin) {
  std::string path;
  // The pointer is read back as a single first line, so a path with a line break could not be
  // recovered.
  if (!project_pointer_path(&path) || bin.find_first_of("\r\n") != std::string::npos) return false;
  // The result is not needed: if the folder is missing, the write below fails and reports it.
  host_mkdir_p(host_parent(path));
  return platform::write_file_atomic(path, bin + "\n", nullptr, platform::kWriteReplaceLink);
}

void delete_project_toolchain_stamp() {
  std::string path;
  if (project_pointer_path(&path)) unlink(path.c_str());
}

std::string pack_interpreter(const std::string& pack_root) {
  std::string path;
  for (const char* name : {"python/bin/python3", "python/bin/python"}) {
    if (host_join(&path, pack_root, name, kHostToolchainCap) && platform::is_regular_file(path)) return path;
  }
  return "";
}

std::string toolchain_min_version() {
  std::string v = host_env_get("VORNIK_TOOLCHAIN_MIN_VERSION");
  if (v.empty()) v = kDefaultMinVersion;
  // An empty result means no minimum: "0", "off" and "none" switch the check off, while an unset
  // variable gives the default.
  return text_is_none(v) ? "" : v;
}

extern "C" int resolve_toolchain_bin(char* out, size_t capacity) {
  std::string bin;
  // This text names a bin folder directly, unlike the variables below, which name a pack or a
  // folder of packs.
  bool found = g_cli_toolchain_bin[0] && dir_holds_cmake(g_cli_toolchain_bin);
  if (found) bin = g_cli_toolchain_bin;
  for (const char* var : {"VORNIK_TOOLCHAIN_DIR", "PSXBRENMARK_TOOLCHAIN_DIR", "TOOLCHAIN_DIR", "QVL_TOOLCHAIN_DIR"}) {
    if (found) break;
    const std::string dir = host_env_get(var);
    // A variable that leads to no cmake is passed over and the next one is tried.
    found = !dir.empty() && resolve_toolchain_bin_under(dir, &bin);
  }
  std::string pointer, line;
  // The pointer also holds a bin folder. If its pack has gone, the search simply continues.
  if (!found && project_pointer_path(&pointer) &&
      host_read_first_line(pointer, kHostToolchainCap, " \r\n", &line) && dir_holds_cmake(line)) {
    bin = line;
    found = true;
  }
  std::string project_pack;
  if (!found && g_project_root[0] && host_join(&project_pack, g_project_root, "toolchain", kHostToolchainCap)) {
    found = resolve_toolchain_bin_under(project_pack, &bin);
  }
  // The cache folders are collected only when nothing was found before. Each base is searched
  // through latest, then offline, then its other children, before the next base gets its turn.
  for (const std::string& base : found ? std::vector<std::string>() : collect_toolchain_cache_bases()) {
    std::string sub;
    for (const char* leaf : {"latest", "offline"}) {
      if (!found && host_join(&sub, base, leaf, kHostToolchainCap)) found = resolve_toolchain_bin_under(sub, &bin);
    }
    if (!found) found = resolve_toolchain_bin_under(base, &bin);
    if (found) break;
  }
  // A path that does not fit is treated as not found, and out is left untouched.
  if (!found || bin.size() >= capacity) return 0;
  std::memcpy(out, bin.c_str(), bin.size() + 1);
  return 1;
}

extern "C" void activate_toolchain_path(void) {
  g_toolchain_bin[0] = 0;
  if (!resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) return;
  const std::string bin = g_toolchain_bin;
  const std::string root = host_parent(bin);
  const std::string python = pack_interpreter(root);
  // With a pack at /t that has its own Python, the prefix is /t/python/bin:/t/bin, otherwise just
  // /t/bin.
  std::string prefix = python.empty() ? bin : host_parent(python) + ":" + bin;
  const std::string old = host_env_get("PATH");
  // Activating the same pack again leaves PATH as it is: it cannot grow
  // past its capacity through repeated activations.
  if (old != prefix && old.compare(0, prefix.size() + 1, prefix + ":") != 0) {
    const std::string path = old.empty() ? prefix : prefix + ":" + old;
    // A PATH that would be too long stays as it was, but the variables below are still set.
    if (path.size() < kPathEnvCap) host_env_set("PATH", path);
  }
  if (!python.empty()) host_env_set("VORNIK_PYTHON", python);
  // Later calls of resolve_toolchain_bin meet this variable before the pointer and the caches, so
  // they settle on the same pack unless the command line names one.
  host_env_set("VORNIK_TOOLCHAIN_DIR", root);
  host_env_set("ZLIB_ROOT", root);
  const std::string prefix_path = host_env_get("CMAKE_PREFIX_PATH");
  // Existing entries are kept behind the pack, and a value already containing root is left alone,
  // so repeated activation does not lengthen it.
  if (prefix_path.empty()) {
    host_env_set("CMAKE_PREFIX_PATH", root);
  } else if (prefix_path.find(root) == std::string::npos) {
    host_env_set("CMAKE_PREFIX_PATH", root + ":" + prefix_path);
  }
}

extern "C" int find_cmake(void) {
  g_cmake[0] = 0;
  // An explicit CMAKE wins over the pack if it names a regular file; otherwise it is ignored.
  const std::string env = host_env_get("CMAKE");
  if (!env.empty() && platform::is_regular_file(env)) return host_set_text(g_cmake, env);
  char bin[kHostToolchainCap];
  std::string cmake;
  if (resolve_toolchain_bin(bin, sizeof bin) && host_join(&cmake, bin, "cmake", kHostToolchainCap) &&
      platform::is_regular_file(cmake)) {
    return host_set_text(g_cmake, cmake);
  }
  // Looks through the host's own PATH, which activation may have changed, and stores the bare
  // name, leaving the lookup to whoever starts it.
  if (!platform::find_on_path_in("cmake", host_env_get("PATH")).empty()) return host_set_text(g_cmake, "cmake");
  return 0;
}

// A plain text search, not a JSON parser: key must include its quotes, and escapes are not
// understood. With key "version" in quotes, the text {"version": "1.2"} gives 1.2.
std::string quoted_value_after(const std::string& text, const char* key, bool* found) {
  const size_t at = text.find(key);
  const size_t open = at == std::string::npos ? at : text.find('"', at + std::strlen(key));
  *found = open != std::string::npos;
  if (!*found) return "";
  const size_t close = text.find('"', open + 1);
  // Without a closing quote, as when the text was cut off, the rest of the text is returned.
  return text.substr(open + 1, close == std::string::npos ? std::string::npos : close - open - 1);
}

bool pack_version_text(const std::string& pack_root, size_t max_bytes, std::string* version) {
  std::string path, text;
  bool found = false;
  if (host_join(&path, pack_root, "vornik-toolchain.json", kHostToolchainCap) &&
      host_read_head(path, max_bytes, &text)) {
    *version = quoted_value_after(text, "\"version\"", &found);
  }
  // An empty version counts as none.
  return found && !version->empty();
}

extern "C" int read_pack_version(const char* pack_root, char* out, size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = 0;
  std::string value;
  // The null test comes first because pack_version_text builds a std::string from the pointer.
  if (!pack_root || !pack_version_text(pack_root, 4095, &value)) return 0;
  // A long version is shortened rather than refused.
  if (value.size() > capacity - 1) value.resize(capacity - 1);
  std::memcpy(out, value.c_str(), value.size() + 1);
  return 1;
}

extern "C" int pack_meets_min_version(const char* pack_root) {
  const std::string min = toolchain_min_version();
  // With no minimum the pack passes without being read; with one, a pack whose version cannot be
  // read fails.
  if (min.empty()) return 1;
  char version[80];
  return read_pack_version(pack_root, version, sizeof version) && compare_versions(version, min.c_str()) >= 0;
}

// Compares number by number, so 1.0.14 is above 1.0.9 because 14 is greater than 9. Returns -1, 0
// or 1; neither text may be null.
extern "C" int compare_versions(const char* a, const char* b) {
  for (const char** p : {&a, &b}) {
    // A leading v is dropped only before a digit, so "v1.2" equals "1.2".
    if ((**p == 'v' || **p == 'V') && (*p)[1] >= '0' && (*p)[1] <= '9') ++*p;
  }
  bool had_a = false;
  for (;;) {
    uint64_t na = 0, nb = 0;
    had_a = read_number(&a, &na);
    // Both texts have run out of numbers together. Whatever follows is ignored, so "1.0-beta"
    // equals "1.0".
    if (!had_a && (*b < '0' || *b > '9')) return 0;
    const bool had_b = read_number(&b, &nb);
    // A missing number counts as 0 here, so 1.0 is below 1.0.1.
    if (na != nb) return na < nb ? -1 : 1;
    if (had_a && *a == '.') ++a;
    if (had_b && *b == '.') ++b;
    if (!had_a || !had_b) break;
  }
  // Reached when one text has a further number and it is 0: the longer one is greater, so 1.0 is
  // below 1.0.0.
  return had_a ? 1 : -1;
}
