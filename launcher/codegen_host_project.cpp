/*
 * Finds the game project's folder and reports whether its generated sources exist. Discovery tries
 * the root variable, then searches from the working folder and the executable's folder, and stores
 * the result in g_project_root. The source checks, the stamp functions and the listing build their
 * paths from that global, so it must be set before they run;
 * psxbrenmark_codegen_host_sources_missing starts discovery itself when it is empty. The two note
 * functions format into global buffers and return them, so calling one again overwrites its
 * earlier text.
 */
#include "launcher/codegen_host_project.h"

#include <dirent.h>
#include <strings.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "launcher/codegen_host_paths.h"
#include "launcher/codegen_host_state.h"
#include "platform/paths.h"
#include "platform/psx_log.h"

namespace {

constexpr const char* kDefaultCliScript = "psxbrenmark/psxbrenmark_cli.py";
constexpr const char* kStampFile = ".psxbrenmark_last_generate";
constexpr const char* kBiosSources[] = {"psxbrenmark/generated/OpenBIOS_dispatch.c",
                                        "psxbrenmark/generated/SCPH1001_dispatch.c"};
constexpr int kWalkUpFolders = 10;
constexpr int kReleasesFolders = 8;
// Six hours; a stamp exactly this old still counts as recent.
constexpr int64_t kLoopWindowSeconds = 21600;
constexpr size_t kListLimit = 511;

bool file_under(const std::string& folder, const char* name, size_t cap) {
  std::string path;
  return host_join(&path, folder, name, cap) && platform::is_regular_file(path);
}

// Tests folder + "/src/current" when folder's last component is "releases".
bool releases_candidate(const std::string& releases, std::string* root) {
  // Only this comparison ignores case: "/top/Releases" also leads to the candidate
  // "/top/src/current", which is spelled as written here.
  if (strcasecmp(host_last_component(releases).c_str(), "releases") != 0) return false;
  std::string candidate;
  if (!host_join(&candidate, host_parent(releases), "src/current", kHostRootCap)) return false;
  if (!looks_like_project_root(candidate)) return false;
  *root = candidate;
  return true;
}

// Decimal seconds of the stamp file, or 0.
int64_t read_stamp() {
  std::string path, line;
  if (!host_join(&path, g_project_root, kStampFile, kHostSidecarCap)) return 0;
  if (!host_read_first_line(path, 64, kHostLineStrip, &line)) return 0;
  size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size()) return 0;
  int64_t t = 0;
  for (; i < line.size(); ++i) {
    // One character that is not a digit makes the whole stamp count as 0. The bound is tested
    // before the multiplication, so t * 10 + 9 still fits in int64_t.
    if (line[i] < '0' || line[i] > '9' || t > (INT64_MAX - 9) / 10) return 0;
    t = t * 10 + (line[i] - '0');
  }
  return t;
}

// Names of the generated folder's "*_dispatch.c" files, as the listing gives
// them, joined by ", " up to the limit.
std::string dispatch_listing() {
  std::string folder, list;
  if (!host_join(&folder, g_project_root, "generated", kHostPathCap)) return list;
  DIR* d = opendir(folder.c_str());
  if (!d) return list;
  static const char kSuffix[] = "_dispatch.c";
  while (const dirent* e = readdir(d)) {
    const size_t n = std::strlen(e->d_name);
    // sizeof counts the terminating null, hence the - 1. The length test must come first, or a
    // short name would put the compared pointer before its start.
    if (n < sizeof kSuffix - 1 || std::strcmp(e->d_name + n - (sizeof kSuffix - 1), kSuffix) != 0) continue;
    std::string entry = list.empty() ? "" : ", ";
    entry += e->d_name;
    // With 505 characters in the list and an entry of 20, the first 6 are added to make 511.
    if (list.size() + entry.size() > kListLimit) {
      list += entry.substr(0, kListLimit - list.size());  // cut at the limit, and the list ends
      break;
    }
    list += entry;
  }
  closedir(d);
  return list;
}

}  // namespace

bool resolve_cli_path(const std::string& folder, std::string* out) {
  std::string path;
  // The configured script wins over the default one. When neither is a regular file, *out is left
  // as it was.
  if (host_join(&path, folder, host_cfg_text(&CodegenConfig::cli_script, kDefaultCliScript), kHostPathCap) &&
      platform::is_regular_file(path)) {
    *out = path;
    return true;
  }
  if (host_join(&path, folder, kDefaultCliScript, kHostPathCap) && platform::is_regular_file(path)) {
    *out = path;
    return true;
  }
  return false;
}

bool looks_like_project_root(const std::string& folder) {
  std::string cli;
  return file_under(folder, host_cfg_text(&CodegenConfig::config_marker, "game.toml"), kHostPathCap) &&
         resolve_cli_path(folder, &cli);
}

std::string walk_up_for_project_root(const std::string& start) {
  std::string folder = start;
  // The start folder counts as one of the ten. "/a/b" tests "/a/b", "/a" and "/", then stops
  // because the parent of "/" is "/" again.
  for (int i = 0; i < kWalkUpFolders; ++i) {
    if (looks_like_project_root(folder)) return folder;
    std::string parent = host_parent(folder);
    if (parent == folder) break;
    folder = std::move(parent);
  }
  return "";
}

std::string try_vornik_src_current(const std::string& start) {
  std::string folder = start, root;
  for (int i = 0; i < kReleasesFolders; ++i) {
    if (releases_candidate(folder, &root)) return root;
    // Testing the parent in the same round finds the folder sooner: from "/top/releases/v1/bin"
    // the second round has "/top/releases/v1" as folder, matches its parent and returns
    // "/top/src/current".
    std::string parent = host_parent(folder);
    if (releases_candidate(parent, &root)) return root;
    if (parent == folder) break;
    folder = std::move(parent);
  }
  return "";
}

std::string resolve_host_exe_dir() {
  const std::string exe = platform::executable_path();
  if (exe.empty() || exe.size() >= kHostPathCap) return "";
  std::string dir = host_parent(exe);
  // A folder that is too long gives "" rather than a cut path, which would name a different
  // folder.
  return dir.size() < kHostRootCap ? dir : "";
}

namespace {

const char* root_variable() { return host_cfg_text(&CodegenConfig::project_root_env, "PSXBRENMARK_PROJECT_ROOT"); }

// Where discovery starts: the working folder, then the executable's.
void discovery_starts(std::string (&starts)[2]) {
  char cwd[kHostRootCap];
  // getcwd fails when the path does not fit the buffer or the folder is gone. The empty start is
  // then skipped by both callers.
  starts[0] = getcwd(cwd, sizeof cwd) ? cwd : "";
  starts[1] = resolve_host_exe_dir();
}

}  // namespace

extern "C" const char* host_no_project_note(void) {
  std::string starts[2];
  discovery_starts(starts);
  std::string where;
  for (const std::string& start : starts) {
    // When the executable lies in the working folder, that folder is named once.
    if (!start.empty() && start != where) where += where.empty() ? start : " or " + start;
  }
  const std::string env = host_env_get(root_variable());
  // The variable's value is not tested here; the wording relies on discovery having already
  // failed.
  const std::string variable = env.empty() ? std::string(root_variable()) + " is not set"
                                           : std::string(root_variable()) + " names " + env + ", which is not one";
  // The start folder is one of the ten tested, so the text speaks of nine folders above it.
  std::snprintf(g_no_project_note, sizeof g_no_project_note,
                "No game project found: this executable holds no game code, and no folder with %s and %s was found "
                "in %s or up to %d folders above (%s).",
                host_cfg_text(&CodegenConfig::config_marker, "game.toml"),
                host_cfg_text(&CodegenConfig::cli_script, kDefaultCliScript),
                where.empty() ? "(no folder known)" : where.c_str(), kWalkUpFolders - 1, variable.c_str());
  return g_no_project_note;
}

extern "C" int discover_project_root(void) {
  const std::string env = host_env_get(root_variable());
  // A variable that is set but too long, or that names no project, is not an error: the search
  // goes on from the start folders.
  if (!env.empty() && env.size() < kHostRootCap && looks_like_project_root(env)) {
    return host_set_text(g_project_root, env);
  }
  std::string starts[2];
  discovery_starts(starts);
  // Both searches finish for the working folder before the executable's folder is tried, so a
  // project found from the working folder wins.
  for (const std::string& start : starts) {
    if (start.empty()) continue;
    std::string root = walk_up_for_project_root(start);
    if (root.empty()) root = try_vornik_src_current(start);
    if (!root.empty()) return host_set_text(g_project_root, root);
  }
  return 0;
}

// With an empty root host_join adds no "/", and the file would be looked for in the working
// folder, so the root has to be known first.
extern "C" int game_source_missing(void) {
  return !file_under(g_project_root,
                     host_cfg_text(&CodegenConfig::dispatch_source, "generated/SLUS_099.42_dispatch.c"), kHostPathCap);
}

extern "C" int bios_backends_missing(void) {
  for (const char* source : kBiosSources) {
    // One of the two backends is enough.
    if (file_under(g_project_root, source, kHostPathCap)) return 0;
  }
  return 1;
}

extern "C" int psxbrenmark_codegen_host_sources_missing(const CodegenConfig* codegen) {
  if (!codegen) return 0;
  // Stored before the remaining checks, so the record stays in force even when they return 0.
  g_cfg = codegen;
  if (!codegen->cmake_target || !codegen->exe_basename) return 0;
  // A root once found is kept; discovery runs only while g_project_root is empty.
  if (!g_project_root[0] && !discover_project_root()) return 0;
  return game_source_missing() || bios_backends_missing();
}

extern "C" const char* host_loop_breaker_note(void) {
  // Cleared first, so a null return leaves no earlier note in the buffer.
  g_loop_breaker_note[0] = 0;
  if (!g_project_root[0]) return nullptr;
  const int64_t stamp = read_stamp();
  const int64_t now = host_wall_seconds();
  // A stamp of 0 is missing or unreadable. One later than now, as after the clock was set back,
  // has no usable age and gives no note either.
  if (stamp <= 0 || stamp > now || now - stamp > kLoopWindowSeconds) return nullptr;
  const bool game = game_source_missing(), bios = bios_backends_missing();
  // A recent stamp with the sources in place is a Generate that worked, so there is nothing to
  // report.
  if (!game && !bios) return nullptr;
  std::string list = dispatch_listing();
  if (list.empty()) list = "no *_dispatch.c at all";
  std::snprintf(g_loop_breaker_note, sizeof g_loop_breaker_note,
                "A Generate completed here recently, yet the launcher still cannot find %s%s%s. generated/ contains: "
                "%s. Running Generate again will very likely loop \xE2\x80\x94 please report this to the port "
                "maintainer: the project's boot-EXE names disagree.",
                game ? host_cfg_text(&CodegenConfig::dispatch_source, "generated/SLUS_099.42_dispatch.c") : "",
                game && bios ? " and " : "", bios ? "the BIOS backends under psxbrenmark/generated/" : "",
                list.c_str());
  std::fprintf(stderr, PSX_LOG_CODEGEN "%s\n", g_loop_breaker_note);
  return g_loop_breaker_note;
}

extern "C" void host_clear_generate_stamp(void) {
  std::string path;
  // Without the root check the joined path would be the bare stamp name, and unlink would act in
  // the working folder. Once the stamp is gone read_stamp gives 0, so host_loop_breaker_note
  // returns null until a new one is written.
  if (g_project_root[0] && host_join(&path, g_project_root, kStampFile, kHostSidecarCap)) unlink(path.c_str());
}
