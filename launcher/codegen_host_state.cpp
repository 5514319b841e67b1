/*
 * Defines the global texts and counters the setup host works on, and keeps a private copy of the
 * environment that can be changed without touching the process. codegen_host_state_reset puts
 * everything into a known state and reloads that copy; the host_env_ functions then read and
 * change it. Two locks are kept apart: the recursive one is handed to callers for the globals,
 * while the environment lock is taken inside each function that needs it.
 */
#include "launcher/codegen_host_state.h"

#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/paths.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

// Borrowed, not copied: the record has to outlive its use here.
const CodegenConfig* g_cfg;
char g_project_root[kHostRootCap];
char g_cli_path[kHostPathCap];
char g_game_toml[kHostPathCap];
char g_python[kHostCommandCap];
char g_cmake[kHostCommandCap];
char g_build_dir[kHostPathCap];
char g_exe_path[kHostPathCap];
char g_helper_path[kHostPathCap];
char g_toolchain_bin[kHostToolchainCap];
char g_cli_toolchain_bin[kHostToolchainCap];
char g_display[128];
char g_cmake_target[256];
char g_exe_basename[256];
int g_num_discs;
char g_disc_paths[kHostMaxDiscs][kHostDiscCap];
char g_wizard_bios[kHostPathCap];
// Tells an empty g_wizard_bios that was chosen from one that was not set yet.
int g_wizard_bios_explicit;
int g_wizard_disc_count;
char g_wizard_discs[kHostMaxDiscs][kHostDiscCap];
int g_ready;
int g_relaunch_is_helper;
char g_tc_repair_note[320];
char g_loop_breaker_note[1024];
char g_no_project_note[1024];

namespace {

std::recursive_mutex s_state_lock;
// Not recursive: code holding it must use the _locked helpers, since calling host_env_get or its
// siblings would deadlock.
std::mutex s_env_lock;
std::vector<std::string> s_env;  // "NAME=value"
// A flag of its own, because an empty table can also be a loaded one.
bool s_env_loaded;
int64_t (*s_wall_clock)(void);

void load_env_locked() {
  // Discards whatever host_env_set had stored; entries without '=' are not taken over.
  s_env.clear();
  for (char** e = environ; e && *e; ++e) {
    if (std::strchr(*e, '=')) s_env.emplace_back(*e);
  }
  s_env_loaded = true;
}

// The entry of name, or null. Caller holds s_env_lock.
std::string* find_locked(const char* name) {
  if (!s_env_loaded) load_env_locked();
  const size_t n = std::strlen(name);
  for (std::string& e : s_env) {
    // The '=' right after the name prevents prefix matches: "PATH" finds "PATH=/bin" but not
    // "PATHEXT=x", whose fifth character is 'E'. The size test keeps e[n] inside the text.
    if (e.size() > n && e[n] == '=' && e.compare(0, n, name) == 0) return &e;
  }
  return nullptr;
}

}  // namespace

// Emptying a text means clearing its first byte, but the disc tables are zeroed completely. The
// clock source set for tests is left in place.
extern "C" void codegen_host_state_reset(const CodegenConfig* codegen) {
  g_cfg = codegen;
  g_project_root[0] = g_cli_path[0] = g_game_toml[0] = g_python[0] = g_cmake[0] = 0;
  g_build_dir[0] = g_exe_path[0] = g_helper_path[0] = g_toolchain_bin[0] = g_cli_toolchain_bin[0] = 0;
  g_display[0] = g_cmake_target[0] = g_exe_basename[0] = 0;
  g_num_discs = 0;
  std::memset(g_disc_paths, 0, sizeof g_disc_paths);
  g_wizard_bios[0] = 0;
  g_wizard_bios_explicit = 0;
  g_wizard_disc_count = 0;
  std::memset(g_wizard_discs, 0, sizeof g_wizard_discs);
  g_ready = g_relaunch_is_helper = 0;
  g_tc_repair_note[0] = g_loop_breaker_note[0] = g_no_project_note[0] = 0;
  std::lock_guard<std::mutex> lock(s_env_lock);
  load_env_locked();
}

// The lock lasts as long as the returned object, so a caller that drops the result unlocks at
// once.
std::unique_lock<std::recursive_mutex> host_state_lock() { return std::unique_lock<std::recursive_mutex>(s_state_lock); }

extern "C" void codegen_host_set_wall_clock_for_tests(int64_t (*source)(void)) { s_wall_clock = source; }

// The result points into the record or is the fallback itself; nothing is copied.
const char* host_cfg_text(const char* CodegenConfig::*field, const char* fallback) {
  const char* v = g_cfg ? g_cfg->*field : nullptr;
  return v && *v ? v : fallback;
}

bool host_set_text(char* dst, size_t cap, const std::string& text) {
  // One byte is reserved for the terminator: with cap 4, "abc" fits and "abcd" empties dst.
  // Nothing is cut, as a shortened path would name something else.
  if (text.size() >= cap) {
    dst[0] = 0;
    return false;
  }
  std::memcpy(dst, text.c_str(), text.size() + 1);
  return true;
}

std::string host_env_get(const char* name) {
  std::lock_guard<std::mutex> lock(s_env_lock);
  const std::string* e = find_locked(name);
  // Skips the name and its '='. An unset variable and an empty one look alike here;
  // host_env_is_set tells them apart.
  return e ? e->substr(std::strlen(name) + 1) : std::string();
}

bool host_env_is_set(const char* name) {
  std::lock_guard<std::mutex> lock(s_env_lock);
  return find_locked(name) != nullptr;
}

void host_env_set(const char* name, const std::string& value) {
  std::lock_guard<std::mutex> lock(s_env_lock);
  std::string entry = std::string(name) + "=" + value;
  // The lookup loads the table if needed before the entry goes in, so a value set before the first
  // read is not overwritten by a later load.
  if (std::string* e = find_locked(name)) {
    *e = std::move(entry);
  } else {
    s_env.push_back(std::move(entry));
  }
}

std::vector<std::string> host_env_snapshot() {
  std::lock_guard<std::mutex> lock(s_env_lock);
  if (!s_env_loaded) load_env_locked();
  return s_env;
}

bool host_env_switch_on(const char* name) {
  const std::string v = host_env_get(name);
  // Only the first character counts: "0" and "01" are off, while "off" and "no" are on.
  return !v.empty() && v[0] != '0';
}

int64_t host_wall_seconds() { return s_wall_clock ? s_wall_clock() : static_cast<int64_t>(std::time(nullptr)); }

bool host_temp_dir(std::string* out) {
  std::string dir = host_env_get("TMPDIR");
  if (dir.empty()) dir = "/tmp";
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  // Trailing slashes are gone by now, except that "/" keeps its only one.
  if (dir.size() > 511 || !platform::is_directory(dir)) return false;
  *out = dir;
  return true;
}

bool host_make_private_dir(const char* prefix, std::string* out) {
  std::string dir;
  if (!host_temp_dir(&dir)) return false;
  std::string tmpl = dir + (dir == "/" ? "" : "/") + prefix + "XXXXXX";
  // mkdtemp fills in the six X characters in place, so it needs the writable buffer, and the
  // length stays the same.
  if (!mkdtemp(tmpl.data())) return false;
  *out = tmpl;
  return true;
}

void host_progress(BrenmarkLauncherCProgressFn progress, void* user, float fraction, const char* text) {
  if (progress) progress(user, fraction, text);
}

void host_set_error(char* err, size_t err_size, const std::string& message) {
  if (!err || err_size == 0) return;
  // Cut at a byte count: with err_size 4, "abcdef" becomes "abc".
  const size_t n = message.size() < err_size - 1 ? message.size() : err_size - 1;
  std::memcpy(err, message.data(), n);
  err[n] = 0;
}
