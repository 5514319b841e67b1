/* The setup host's state, shared by its modules: the per-game record in force,
 * the project's paths, the setup choices and notes (fixed-capacity texts, the
 * capacity counting the terminator), the host's own table of environment
 * variables, the wall clock and the temporary folder. */
#ifndef PSX_LAUNCHER_CODEGEN_HOST_STATE_H
#define PSX_LAUNCHER_CODEGEN_HOST_STATE_H

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "launcher/codegen_host.h"
#include "launcher/launcher_records.h"

constexpr size_t kHostRootCap = 1024;       // project root
constexpr size_t kHostPathCap = 1100;       // most paths
constexpr size_t kHostSidecarCap = 1200;    // sidecar and marker files under a folder
constexpr size_t kHostToolchainCap = 1400;  // toolchain folders
constexpr size_t kHostCommandCap = 512;     // Python and cmake commands
constexpr int kHostMaxDiscs = 8;
constexpr size_t kHostDiscCap = 1024;

extern const CodegenConfig* g_cfg;
extern char g_project_root[kHostRootCap];
extern char g_cli_path[kHostPathCap];
extern char g_game_toml[kHostPathCap];
extern char g_python[kHostCommandCap];
extern char g_cmake[kHostCommandCap];
extern char g_build_dir[kHostPathCap];
extern char g_exe_path[kHostPathCap];
extern char g_helper_path[kHostPathCap];
extern char g_toolchain_bin[kHostToolchainCap];
extern char g_cli_toolchain_bin[kHostToolchainCap];
extern char g_display[128];
extern char g_cmake_target[256];
extern char g_exe_basename[256];
extern int g_num_discs;
extern char g_disc_paths[kHostMaxDiscs][kHostDiscCap];
extern char g_wizard_bios[kHostPathCap];
extern int g_wizard_bios_explicit;
extern int g_wizard_disc_count;
extern char g_wizard_discs[kHostMaxDiscs][kHostDiscCap];
extern int g_ready;
extern int g_relaunch_is_helper;
extern char g_tc_repair_note[320];
extern char g_loop_breaker_note[1024];
extern char g_no_project_note[1024];

extern "C" {
/* Clears the whole state, makes codegen the record in force and loads the
 * variable table from this process's environment. */
void codegen_host_state_reset(const CodegenConfig* codegen);
/* Test seam: the wall clock in seconds since 1970 (null restores time()). */
void codegen_host_set_wall_clock_for_tests(int64_t (*source)(void));
}

/* The launcher calls the host from its window's thread (readiness), its job
 * thread and its update-check thread, which may overlap: each hook holds
 * this lock while it reads or writes the texts above (a job for its whole
 * run; the update check not while it waits on the network). Recursive: a
 * hook may call another. */
std::unique_lock<std::recursive_mutex> host_state_lock();

/* A text of the record in force, or the fallback when the record or the
 * field is null or empty. */
const char* host_cfg_text(const char* CodegenConfig::*field, const char* fallback);

/* Copies text into a fixed array; false (and the array emptied) when it does
 * not fit. */
bool host_set_text(char* dst, size_t cap, const std::string& text);
template <size_t N>
bool host_set_text(char (&dst)[N], const std::string& text) {
  return host_set_text(dst, N, text);
}

/* The host's variable table. Children of the host get it as their
 * environment; setting a variable never touches this process's environment,
 * whose reads would race the launcher thread. Loaded from the environment on
 * first use and by codegen_host_state_reset. */
std::string host_env_get(const char* name);  // "" when unset
bool host_env_is_set(const char* name);
void host_env_set(const char* name, const std::string& value);
std::vector<std::string> host_env_snapshot();  // "NAME=value" entries
/* A switch variable is on when set, non-empty and not starting with '0'. */
bool host_env_switch_on(const char* name);

/* Seconds since 1970. */
int64_t host_wall_seconds();

/* The temporary folder: TMPDIR, else /tmp (at most 511 characters). */
bool host_temp_dir(std::string* out);
/* A new private folder (mode 0700, unguessable name starting with prefix) in
 * the temporary folder. */
bool host_make_private_dir(const char* prefix, std::string* out);

/* Progress through an optional callback. */
void host_progress(BrenmarkLauncherCProgressFn progress, void* user, float fraction, const char* text);
/* A message into an optional error buffer, cut to its capacity. */
void host_set_error(char* err, size_t err_size, const std::string& message);

#endif
