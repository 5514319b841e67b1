/*
 * Fills in the launcher's configuration record before the setup opens, working through the project
 * in order: root, kit script, game.toml, disc list, build folder, executable. Each step stores its
 * result in shared globals that later steps read, so the order matters. A failure in the first
 * three steps ends the apply with 0, while a missing build folder or executable path only reduces
 * the offer to generating sources. Hooks and texts are handed over as pointers, so whatever the
 * record refers to has to outlive the call.
 */
#include "launcher/codegen_apply.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <string>

#include "config/game_config.h"

#include "launcher/codegen_host_paths.h"
#include "launcher/codegen_host_project.h"
#include "launcher/codegen_host_sidecars.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_host_toolchain.h"
#include "launcher/codegen_host_toolchain_health.h"
#include "launcher/codegen_host_toolchain_install.h"
#include "launcher/codegen_host_toolchain_release.h"
#include "launcher/codegen_kit.h"
#include "launcher/codegen_rebuild_script.h"
#include "launcher/launcher_records.h"
#include "platform/paths.h"
#include "psx_runtime.h"

namespace {

constexpr size_t kPublishedMax = 255;
constexpr size_t kDiscJoinCap = 1024;

// Static storage because the configuration keeps a pointer to this array after the apply returns.
BrenmarkLauncherCDiscSlot g_disc_roster[kHostMaxDiscs];

const char* const kGenerateOnlyHelp =
    "Regenerates generated/ with the local psxbrenmark SDK. Build dir could not be resolved \xE2\x80\x94 rebuild "
    "manually, then relaunch.";
const char* const kRebuildHelp =
    "Uses your disc with the local psxbrenmark SDK to regenerate generated/, then quits and rebuilds via a helper "
    "so the running executable is not in use.";

// Copies text into a fixed array, cut to its capacity.
void set_cut(char* dst, size_t cap, const char* text) {
  const size_t n = std::strlen(text);
  // One byte is kept for the terminator, so cap must be at least 1: with cap 8, a 10-byte text
  // keeps 7 bytes. The cut counts bytes and can split a multi-byte character.
  const size_t kept = n < cap - 1 ? n : cap - 1;
  std::memcpy(dst, text, kept);
  dst[kept] = 0;
}

bool relative_path(const std::string& p) {
  // A second character of ':' marks a drive prefix, so "D:game.cue" is left alone just like
  // "/game.cue". An empty path is not relative either, which keeps it from being joined to the
  // root.
  return !p.empty() && p[0] != '/' && p[0] != '\\' && !(p.size() > 1 && p[1] == ':');
}

// The executable's base name the kit published for the target, when it is a
// plain file name: it names a program to run and where sidecars go.
bool published_base_name(const std::string& build_dir, std::string* name) {
  if (!g_cmake_target[0]) return false;
  std::string file, line;
  // For a target named "demo" the file is psxbrenmark_exe_name-demo.txt inside the build folder.
  if (!host_join(&file, build_dir, std::string("psxbrenmark_exe_name-") + g_cmake_target + ".txt", kHostSidecarCap) ||
      !host_read_first_line(file, kHostPathCap, kHostLineStrip, &line)) {
    return false;
  }
  size_t start = 0;
  while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
  line.erase(0, start);
  if (line.empty() || line.size() > kPublishedMax || line == "." || line == ".." ||
      line.find('/') != std::string::npos) {
    return false;
  }
  *name = line;
  // The output is written only here, so on any failure the caller keeps the name it passed in.
  return true;
}

// The build folder: the variable, else the first existing candidate, else
// the configured one whether it exists or not. False when none fits.
bool resolve_build_dir() {
  g_build_dir[0] = 0;
  const std::string env = host_env_get(host_cfg_text(&CodegenConfig::build_dir_env, "PSXBRENMARK_BUILD_DIR"));
  // A non-empty variable settles the matter: its folder is not checked for existence, and no
  // candidate is tried if the text cannot be stored.
  if (!env.empty()) return host_set_text(g_build_dir, env);
  const char* configured = g_cfg && g_cfg->build_dir ? g_cfg->build_dir : "build";
  std::string dir;
  // The configured name comes first so that it wins over the usual names. An empty one is skipped,
  // since joining it would not name a folder below the root.
  for (const char* name : {configured, "build-release", "build", "build-ci"}) {
    if (*name && host_join(&dir, g_project_root, name, kHostPathCap) && platform::is_directory(dir)) {
      return host_set_text(g_build_dir, dir);
    }
  }
  // Reached when no candidate exists yet. A null build_dir has already become "build", while an
  // empty one becomes "build-release" here.
  return host_join(&dir, g_project_root, *configured ? configured : "build-release", kHostPathCap) &&
         host_set_text(g_build_dir, dir);
}

void require_setup(BrenmarkLauncherCConfig* config) {
  config->open_setup_at_start = 1;
  config->setup_required = 1;
}

// This executable is the setup host alone (no BIOS or game code linked) and
// the host cannot build the game here: the setup opens with the reason, as
// nothing else could make PLAY work.
bool cannot_play_here(BrenmarkLauncherCConfig* config, const char* reason) {
  // With a BIOS linked in, the configuration stays untouched and the caller's other settings
  // stand.
  if (psx_bios_registry_count != 0) return false;
  require_setup(config);
  config->generate_help = reason;
  return true;
}

// Static because generate_help points at it after the call; a later note overwrites an earlier
// one.
char g_project_note[kHostPathCap + 256];

const char* incomplete_project_note(const char* missing) {
  std::snprintf(g_project_note, sizeof g_project_note,
                "The game project at %s has no %s, so this executable (it holds no game code) cannot be built here.",
                g_project_root, missing);
  return g_project_note;
}

}  // namespace

bool read_game_discs(const std::string& toml_path, std::vector<std::string>* paths) {
  paths->clear();
  try {
    *paths = PSXBrenmarkV4::read_game_toml_disc_texts(toml_path);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

extern "C" int psxbrenmark_codegen_host_apply(BrenmarkLauncherCConfig* config, const CodegenConfig* codegen) {
  // Rejected before any global or configuration field is touched.
  if (!config || !codegen || !codegen->cmake_target || !codegen->exe_basename) return 0;
  g_cfg = codegen;
  // Clears what an earlier apply found, so an early return cannot leave stale paths or a stale
  // ready flag behind.
  g_ready = g_relaunch_is_helper = 0;
  g_project_root[0] = g_cli_path[0] = g_game_toml[0] = g_python[0] = g_cmake[0] = 0;
  g_build_dir[0] = g_exe_path[0] = g_helper_path[0] = g_toolchain_bin[0] = g_cli_toolchain_bin[0] = 0;
  set_cut(g_display, sizeof g_display, codegen->title && *codegen->title ? codegen->title : "Game");
  set_cut(g_cmake_target, sizeof g_cmake_target, codegen->cmake_target);
  set_cut(g_exe_basename, sizeof g_exe_basename, codegen->exe_basename);
  const bool forced = host_env_switch_on(host_cfg_text(&CodegenConfig::force_setup_env, "PSXBRENMARK_FORCE_SETUP"));
  config->setup_host_present = 1;
  config->bios_choice_offered = 1;

  if (!discover_project_root()) {
    if (forced) require_setup(config);
    cannot_play_here(config, host_no_project_note());
    return 0;
  }
  std::string path;
  if (!resolve_cli_path(g_project_root, &path) || !host_set_text(g_cli_path, path)) {
    // Unlike the branch above, the root is known here, so missing sources can also be a reason to
    // require the setup.
    if (forced || game_source_missing() || bios_backends_missing()) require_setup(config);
    cannot_play_here(config, incomplete_project_note("kit script"));
    return 0;
  }
  const char* toml = host_cfg_text(&CodegenConfig::game_toml, "game.toml");
  if (!host_join(&path, g_project_root, toml, kHostPathCap) || !platform::is_regular_file(path) ||
      !host_set_text(g_game_toml, path)) {
    cannot_play_here(config, incomplete_project_note(toml));
    return 0;
  }
  // Readiness needs only the root, the kit script and game.toml; the build folder is settled later
  // and does not affect it.
  g_ready = 1;
  activate_toolchain_path();
  find_python();
  config->persist_setup = host_persist_setup;
  config->host_user_data = nullptr;

  // The roster holds up to 8 discs of paths under 1024 bytes: a longer path
  // is left out rather than cut into another file's name.
  std::vector<std::string> discs;
  // The result can be ignored because a failed read leaves the list empty, which simply yields no
  // roster.
  read_game_discs(g_game_toml, &discs);
  // Overlong paths go before the count is limited, so they take no slot: ten entries with two
  // overlong ones still give eight discs.
  std::erase_if(discs, [](const std::string& d) { return d.size() >= kHostDiscCap; });
  if (discs.size() > static_cast<size_t>(kHostMaxDiscs)) discs.resize(kHostMaxDiscs);
  g_num_discs = 0;
  for (std::string& d : discs) {
    // When the joined path does not fit, the entry keeps its relative text.
    if (relative_path(d) && host_join(&path, g_project_root, d, kDiscJoinCap)) d = path;
  }
  // A single disc gets no roster and leaves g_num_discs at 0.
  if (discs.size() >= 2) {
    for (const std::string& d : discs) {
      set_cut(g_disc_paths[g_num_discs], kHostDiscCap, d.c_str());
      // Disc numbers start at 1 while the arrays start at 0, and the slot points into g_disc_paths
      // rather than the local list, which dies with this call.
      g_disc_roster[g_num_discs] = {g_num_discs + 1, nullptr, g_disc_paths[g_num_discs]};
      ++g_num_discs;
    }
    config->disc_roster = g_disc_roster;
    config->disc_roster_count = g_num_discs;
    config->persist_setup_discs = host_persist_setup_discs;
  }

  config->prepare_generate = host_prepare_generate;
  config->bios_regen_offered = 1;
  config->bios_regen_label = "Generate BIOS + game C & rebuild";
  config->generate_status_text = "Generating BIOS + game sources\xE2\x80\xA6";
  config->sources_ready_text = "Sources ready \xE2\x80\x94 building\xE2\x80\xA6";

  bool rebuild_mode = resolve_build_dir();
  if (rebuild_mode) {
    std::string base = g_exe_basename;
    // A failed lookup is fine: base then still holds the configured executable name.
    published_base_name(g_build_dir, &base);
    // Only the path is composed; the executable need not exist yet, as on a first build.
    rebuild_mode = host_join(&path, g_build_dir, base, kHostPathCap) && host_set_text(g_exe_path, path);
  }
  if (!rebuild_mode) {
    config->generate_label = "Generate sources\xE2\x80\xA6";
    config->generate_help = host_cfg_text(&CodegenConfig::help_sources_only, kGenerateOnlyHelp);
    // Replaces the text set above, which promises a build that this mode cannot start.
    config->sources_ready_text = "Sources generated. Rebuild manually, then relaunch.";
  } else {
    config->generate_label = "Generate & rebuild\xE2\x80\xA6";
    config->generate_help = host_cfg_text(&CodegenConfig::help_rebuild, kRebuildHelp);
    config->rebuild = host_rebuild_game;
    config->auto_rebuild = 1;
    config->relaunch_after_build = 1;
    config->toolchain_step_offered = 1;
    config->rebuild_status_text = "Scheduling rebuild\xE2\x80\xA6";
    config->rebuild_done_text = "Exiting for rebuild \xE2\x80\x94 a helper script will finish the build\xE2\x80\xA6";
    config->pgo_optimize = host_pgo_optimize;
    config->pgo_status_text = "Scheduling FMV PGO optimize\xE2\x80\xA6";
    config->pgo_done_text = "Exiting for PGO train + rebuild\xE2\x80\xA6";
    config->toolchain_is_ready = host_toolchain_is_ready;
    config->ensure_toolchain = host_ensure_toolchain_with_progress;
    config->toolchain_update_available = host_toolchain_update_available;
    config->toolchain_repair_note = host_toolchain_repair_note;
  }
  config->persist_setup = host_persist_setup;
  config->host_user_data = nullptr;

  const bool missing = game_source_missing() || bios_backends_missing();
  if (missing || forced) {
    require_setup(config);
    // A forced setup keeps the ordinary help text, as it may have been opened with nothing
    // missing.
    if (!forced) {
      if (const char* note = host_loop_breaker_note()) config->generate_help = note;
    }
  } else {
    // Reached only when sources and BIOS backends are present and no setup is forced.
    host_clear_generate_stamp();
  }
  return 1;
}
