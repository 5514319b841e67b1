/* The launcher phase of the start-up: whether the launcher runs, SDL made
 * ready for it, the configuration and settings records it gets, the
 * readiness of BIOS and disc, the launcher's run, what its result means for
 * the run, and the overlay worker's join. */
#ifndef PSX_FRONTEND_LAUNCHER_HANDOFF_H
#define PSX_FRONTEND_LAUNCHER_HANDOFF_H

#include <stdint.h>

#include <string>

#include "frontend/host_options.h"
#include "frontend/launcher_settings.h"
#include "frontend/overlay_worker.h"
#include "frontend/start_values.h"
#include "launcher/launcher_records.h"

/* The disc the launcher's checks expect: the game's serial and CRC-32, and
 * the program's own path as the command line gave it. */
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;
extern std::string g_lnch_argv0;
/* The launcher's binding files beside the executable. */
extern std::string g_bui_keybinds_path;
extern std::string g_bui_config_ini_path;

/* The setup host with the build's kCodegenConfig: its part of the
 * configuration record (1 when it filled it), and the relaunch after
 * generate-and-rebuild, which ends the process. */
extern "C" int psx_game_codegen_setup_apply(BrenmarkLauncherCConfig* config);
extern "C" __attribute__((noreturn)) void psx_game_codegen_relaunch_or_exit(const char* text);

/* run_launcher_phase: the run goes on (played, skipped, or no window). */
inline constexpr int kLauncherPhaseContinue = -1;

/* Runs the launcher when asked for and possible, then joins the overlay
 * worker. After a play result the player's choices are in opts and kept
 * (and saved). Returns kLauncherPhaseContinue, or the status main returns
 * with (0 after the player quit); the worker's stored exception is raised
 * when the run goes on. A relaunch after generate-and-rebuild starts the
 * rebuilt executable and ends the process. */
int run_launcher_phase(HostLaunchOptions& opts, PSXBrenmarkV4::HostStartValues& kept, const char* argv0,
                       PSXBrenmarkV4::OverlayWorker& worker);

/* The region label a game id gives (upper-cased, longer than two
 * characters); null when none. A game's own region text comes first. */
const char* launcher_region_label(const std::string& id);

/* The configuration record's texts and lists, kept alive for the launcher's
 * run. */
struct LauncherConfigStore {
  std::string title, region, icon;
  std::vector<std::string> disc_paths;
  std::vector<BrenmarkLauncherCDiscSlot> roster;
  std::vector<const char*> language_labels;
};

/* What the launcher's window is handed: the settings exchange, the
 * configuration record with its texts and the disc it opens on. */
struct LauncherHandoff {
  PSXBrenmarkV4::LauncherExchange exchange;
  LauncherConfigStore store;
  BrenmarkLauncherCConfig config{};
  std::string initial_disc;
};

/* Builds the handoff as the launcher phase hands it over: *settings from the
 * exchange, the configuration for the game, the readiness of BIOS and disc,
 * then the setup host's part. */
void launcher_prepare_handoff(HostLaunchOptions& opts, PSXBrenmarkV4::HostStartValues& kept, const char* argv0,
                              BrenmarkLauncherCSettings* settings, LauncherHandoff* handoff);

/* Fills *config for the game in kept (steps before readiness and setup). */
void launcher_fill_config(const PSXBrenmarkV4::HostStartValues& kept, const char* argv0, LauncherConfigStore* store,
                          BrenmarkLauncherCConfig* config);

/* The launcher's initial disc text: --disc's image when it exists, else the
 * configured disc when it exists, else the one disc.cfg remembers when it
 * exists (a gone one is reported), else the configured text (shown as
 * missing). */
std::string launcher_initial_disc(const HostLaunchOptions& opts, const PSXBrenmarkV4::HostStartValues& kept,
                                  const char* argv0);

/* The readiness check: the settings' BIOS path made canonical when it is
 * ready (kept when that form does not fit), else cleared; the disc text
 * cleared when it is missing or no readable image with an ISO header.
 * Returns whether setup is required. */
int launcher_readiness(BrenmarkLauncherCSettings* settings, std::string* initial_disc, const std::string& game_id,
                       const char* argv0);

#endif
