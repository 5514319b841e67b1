/* The launcher phase of the start-up: whether the launcher runs, SDL made
 * ready for it, the launcher's run and what its result means for the run. */
#ifndef PSX_FRONTEND_LAUNCHER_HANDOFF_H
#define PSX_FRONTEND_LAUNCHER_HANDOFF_H

#include <stdint.h>

#include <string>

/* The disc the launcher's checks expect: the game's serial and CRC-32. */
extern std::string g_lnch_expected_serial;
extern uint32_t g_lnch_expected_crc;
extern bool g_lnch_has_crc;

struct LauncherPhaseInputs {
  bool force_launcher = false;  // --launcher
  bool skip_launcher = false;   // --no-launcher, --headless, PSX_HEADLESS
  bool settings_skip = false;   // settings.toml [launcher] skip_launcher
  std::string game_name;
  std::string game_id;
  uint32_t disc_crc = 0;
  bool has_disc_crc = false;
  std::string initial_disc;
  const char* argv0 = nullptr;
};

enum class LauncherOutcome { Continue, Quit };

/* Runs the launcher when asked for and possible. Continue: the run goes on
 * (played, skipped, or no window); Quit: main returns 0. A relaunch after
 * generate-and-rebuild starts the rebuilt executable and ends the process. */
LauncherOutcome run_launcher_phase(const LauncherPhaseInputs& in);

#endif
