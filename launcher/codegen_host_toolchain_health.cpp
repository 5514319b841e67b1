/*
 * Judges a portable toolchain by running it, and puts aside or deletes cached packs that fail.
 * toolchain_probe gives a three-way verdict, and repairs act only on the broken one.
 * host_toolchain_is_ready drives the rest: under the state lock it migrates the legacy cache,
 * heals the latest entries, then activates, tests and repairs in a short loop. The outcome lives
 * in shared globals (the bin folder, the cmake path, the repair note), so clearing them has to
 * come before the next activation. Programs that timed out are remembered behind a mutex of their
 * own.
 */
#include "launcher/codegen_host_toolchain_health.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "launcher/codegen_host_children.h"
#include "launcher/codegen_host_paths.h"
#include "platform/paths.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_host_toolchain.h"
#include "platform/fileio.h"

using PSXBrenmark::HostChildResult;
using PSXBrenmark::HostChildSpec;

namespace {

// Each attempt can take one broken pack out of the running, so up to three are tried before
// readiness gives up.
constexpr int kReadyAttempts = 3;
constexpr char kProbeSource[] = "int main(void){return 0;}\n";
static_assert(sizeof kProbeSource - 1 == 26, "the probe source is 26 bytes");
constexpr const char* kBrokenPackNote =
    "Portable toolchain is installed but cannot compile/link (path or library error). Redownload the latest pack.";
constexpr const char* kHealedNote =
    "Removed a broken portable toolchain cache (compiler/linker failed a smoke test). Download the latest pack to "
    "continue.";

// A probe runs on the launcher's UI thread at start: one that has not
// answered within the deadline is broken and its group is killed.
constexpr int kProbeDeadlineMs = 5000;
std::atomic<int> s_probe_deadline_ms{kProbeDeadlineMs};

// Programs that outlived a probe's deadline, by file identity: asked again
// (the readiness attempts and the ensure step ask several times) they are
// broken at once, so a hung program costs one deadline, not one per probe.
struct ProgramId {
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec mtime, ctime;
  // The change time is compared too, so a program rewritten in place counts as new and is asked
  // again even if its size and modification time were kept.
  bool operator==(const ProgramId& o) const {
    return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
           mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec && ctime.tv_nsec == o.ctime.tv_nsec;
  }
};
std::mutex s_hung_lock;
std::vector<ProgramId> s_hung;

// A bare name such as "cmake" has no path to stat and gets no identity, so its timeouts are not
// remembered. stat follows links, so two links to one program share an entry.
bool program_id(const std::string& path, ProgramId* id) {
  struct stat st;
  if (path.find('/') == std::string::npos || stat(path.c_str(), &st) != 0) return false;
  *id = {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  return true;
}

bool known_hung(const ProgramId& id) {
  std::lock_guard<std::mutex> lock(s_hung_lock);
  return std::find(s_hung.begin(), s_hung.end(), id) != s_hung.end();
}

void note_hung(const ProgramId& id) {
  std::lock_guard<std::mutex> lock(s_hung_lock);
  if (std::find(s_hung.begin(), s_hung.end(), id) == s_hung.end()) s_hung.push_back(id);
}

// A child's verdict: exit 0 healthy, else (or past the deadline) broken; no
// process: no verdict.
ToolchainProbe run_quiet(const std::vector<std::string>& argv, const std::vector<std::string>& env = {}) {
  ProgramId id{};
  const bool identified = !argv.empty() && program_id(argv[0], &id);
  if (identified && known_hung(id)) return kProbeBroken;
  HostChildSpec spec;
  spec.argv = argv;
  spec.env_overrides = env;
  spec.stdout_fd = spec.stderr_fd = platform::kChildNull;
  spec.timeout_ms = s_probe_deadline_ms.load();
  HostChildResult r;
  if (!PSXBrenmark::host_child_run(spec, &r)) return r.no_process ? kProbeUnknown : kProbeBroken;
  // Only a timeout is remembered; a program that failed with an exit code is run again next time.
  // A clang that hangs while compiling is noted too, and its later --version probe is then broken
  // at once.
  if (r.timed_out && identified) note_hung(id);
  return r.exit_code == 0 && !r.timed_out ? kProbeHealthy : kProbeBroken;
}

bool file_in(const std::string& dir, const char* name, std::string* path) {
  return host_join(path, dir, name, kHostToolchainCap) && platform::is_regular_file(*path);
}

// An empty first byte marks each of these paths as unset. The pointer file goes with them,
// otherwise the next resolution could lead back to the same pack.
void clear_active_toolchain() {
  delete_project_toolchain_stamp();
  g_toolchain_bin[0] = g_cli_toolchain_bin[0] = g_cmake[0] = 0;
}

// The first note of a readiness check wins: a healing note is not replaced by a later broken-pack
// note.
void set_note_once(const char* note) {
  if (!g_tc_repair_note[0]) host_set_text(g_tc_repair_note, note);
}

// A broken active pack: a pack inside a cache base goes aside as
// "<pack>.broken" (a latest link, or a pack that cannot move, is deleted);
// one elsewhere belongs to the user and stays. The pointers are dropped and
// the note set either way.
void repair_broken_pack(const std::string& bin) {
  const std::string root = host_parent(bin);
  bool inside = false;
  for (const std::string& base : collect_toolchain_cache_bases()) {
    // Strictly below: a root equal to a base does not count as inside it, since removing it would
    // take the other installs there along.
    if (path_is_under_dir(root, base) && host_full_path(root) != host_full_path(base)) inside = true;
  }
  if (inside) {
    bool moved = false;
    if (!path_is_toolchain_latest_leaf(root) && !path_is_toolchain_latest_leaf(bin) && platform::is_directory(root)) {
      // The search for a pack skips names ending in ".broken", so the next attempt moves on to
      // another one. An older folder of that name makes room first.
      const std::string aside = root + ".broken";
      if (host_lexists(aside)) host_remove_tree(aside);
      moved = host_move_tree(root, aside);
    }
    if (!moved) host_remove_tree(root);
  }
  clear_active_toolchain();
  set_note_once(kBrokenPackNote);
}

}  // namespace

int host_version_command_ok(const std::string& command) {
  switch (run_quiet({command, "--version"})) {
    case kProbeHealthy:
      return 1;
    case kProbeBroken:
      return 0;
    default:
      return -1;
  }
}

// Stops at the first step that is not healthy and passes an unknown verdict through unchanged. The
// linker is only looked for here; linking the probe program is what exercises it. Up to three
// children run, each with its own deadline.
ToolchainProbe toolchain_probe(const std::string& bin) {
  std::string cmake, clang, linker;
  if (!file_in(bin, "cmake", &cmake)) return kProbeBroken;
  if (const ToolchainProbe p = run_quiet({cmake, "--version"}); p != kProbeHealthy) return p;
  if (!file_in(bin, "clang", &clang)) return kProbeBroken;
  if (!file_in(bin, "ld.lld", &linker) && !file_in(bin, "lld", &linker)) return kProbeBroken;
  if (const ToolchainProbe p = run_quiet({clang, "--version"}); p != kProbeHealthy) return p;

  // Probe files in a private folder; the program built is never run.
  std::string dir;
  if (!host_make_private_dir("psxbrenmark-tc-probe-", &dir)) return kProbeUnknown;
  const std::string source = dir + "/probe.c", output = dir + "/probe";
  ToolchainProbe verdict = kProbeUnknown;
  if (platform::write_file_atomic(source, kProbeSource, sizeof kProbeSource - 1)) {
    // The pack's bin folder comes first in PATH, so a linker looked up there is the pack's before
    // the system's.
    verdict = run_quiet({clang, source, "-o", output}, {"PATH=" + bin + ":" + host_env_get("PATH")});
  }
  host_remove_tree(dir);
  return verdict;
}

// Null and a probe without a verdict both give 0, so 0 alone does not prove the pack broken.
extern "C" int toolchain_bin_is_healthy(const char* bin) { return bin && toolchain_probe(bin) == kProbeHealthy; }

extern "C" int host_portable_cmake_ready(void) {
  // find_cmake can fall back to the bare name "cmake"; the file test keeps a cmake that is merely
  // on PATH from counting as a portable one.
  if (!find_cmake() || !platform::is_regular_file(g_cmake) || host_version_command_ok(g_cmake) != 1) return 0;
  if (!g_toolchain_bin[0] && !resolve_toolchain_bin(g_toolchain_bin, sizeof g_toolchain_bin)) return 0;
  const std::string bin = g_toolchain_bin;
  return pack_meets_min_version(host_parent(bin).c_str()) && toolchain_probe(bin) == kProbeHealthy;
}

extern "C" int host_toolchain_is_ready(void) {
  const auto hold = host_state_lock();
  if (!g_project_root[0]) return 0;
  // Cleared first, so the note left afterwards belongs to this check.
  g_tc_repair_note[0] = 0;
  // Migration comes before healing, so a link it has just made is probed there as well.
  migrate_legacy_psxbrenmark_toolchain();
  heal_broken_toolchain_pointers();
  for (int attempt = 0; attempt < kReadyAttempts; ++attempt) {
    activate_toolchain_path();
    if (host_portable_cmake_ready()) return 1;
    if (!g_toolchain_bin[0]) break;
    // A pack that passes the probe failed another test, and one without a
    // verdict stays: another attempt would see the same.
    if (toolchain_probe(g_toolchain_bin) != kProbeBroken) break;
    repair_broken_pack(g_toolchain_bin);
  }
  return 0;
}

extern "C" const char* host_toolchain_repair_note(void) { return g_tc_repair_note[0] ? g_tc_repair_note : nullptr; }

extern "C" int heal_broken_toolchain_pointers(void) {
  int broken = 0;
  for (const std::string& base : collect_toolchain_cache_bases()) {
    std::string latest, root;
    if (!host_join(&latest, base, "latest", kHostToolchainCap) || !host_lexists(latest)) continue;
    if (!platform::is_directory(latest) && !platform::is_regular_file(latest)) continue;  // a dangling link points nowhere
    // An unknown verdict keeps the entry; only a missing pack or a failed probe counts as broken.
    if (unwrap_toolchain_pack_root(latest, &root) && toolchain_probe(root + "/bin") != kProbeBroken) continue;
    ++broken;
    if (platform::is_directory(latest)) host_remove_tree(latest);
  }
  if (!broken) return 0;
  clear_active_toolchain();
  set_note_once(kHealedNote);
  return 1;
}

extern "C" int migrate_legacy_psxbrenmark_toolchain(void) {
  std::string legacy, shared, root;
  if (!legacy_toolchain_latest_dir(&legacy) || !shared_toolchain_latest_dir(&shared)) return 0;
  if (host_full_path(legacy) == host_full_path(shared)) return 0;
  // The second call uses root only as scratch space: a shared latest that already holds a pack
  // ends the migration.
  if (!unwrap_toolchain_pack_root(legacy, &root) || unwrap_toolchain_pack_root(shared, &root)) return 0;
  host_mkdir_p(host_parent(shared));
  if (junction_dir(shared.c_str(), legacy.c_str())) return 1;
  // Clears whatever the failed link attempt left before copying. The shared latest held no pack
  // when tested above.
  host_remove_tree(shared);
  return host_copy_tree(legacy, shared) ? 1 : 0;
}

// An existing folder that holds a pack is kept even when it leads somewhere other than target, so
// a caller that wants to switch packs must remove the link first.
extern "C" int junction_dir(const char* link_text, const char* target_text) {
  if (!link_text || !target_text) return 0;
  const std::string link = link_text, target = target_text;
  if (!platform::is_directory(target)) return 0;
  std::string root;
  if (platform::is_directory(link)) {
    if (unwrap_toolchain_pack_root(link, &root)) return 1;
    host_remove_tree(link);
  } else if (host_lexists(link) && !platform::is_regular_file(link)) {
    host_remove_tree(link);  // a dangling link
  }
  host_mkdir_p(host_parent(link));
  return host_symlink_dir(link, target) && platform::is_directory(link);
}

extern "C" int activate_installed_pack_root(const char* folder) {
  std::string root, bin;
  if (!folder || !unwrap_toolchain_pack_root(folder, &root) || !host_join(&bin, root, "bin", kHostToolchainCap)) {
    return 0;
  }
  // The kit bin, the variables and the pointer file are set before activate_toolchain_path, which
  // resolves the bin folder anew from such sources. They stay set when a check below fails.
  host_set_text(g_cli_toolchain_bin, bin);
  host_env_set("VORNIK_TOOLCHAIN_DIR", root);
  host_env_set("PSXBRENMARK_TOOLCHAIN_DIR", root);
  write_project_toolchain_stamp(bin);
  activate_toolchain_path();
  if (!find_cmake() || !platform::is_regular_file(g_cmake) || host_version_command_ok(g_cmake) != 1) return 0;
  return toolchain_probe(bin) == kProbeHealthy;
}

// A value of 0 or less restores the default. The list is emptied because its entries were judged
// under the old deadline.
extern "C" void codegen_host_set_probe_deadline_for_tests(int ms) {
  s_probe_deadline_ms.store(ms > 0 ? ms : kProbeDeadlineMs);
  std::lock_guard<std::mutex> lock(s_hung_lock);
  s_hung.clear();
}
