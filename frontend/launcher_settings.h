/* The settings exchange with the launcher: before it runs, the settings in
 * force become a settings shadow (a UserSettings rebuilt from the effective
 * values, so a rewritten settings.toml records what was in force) and the
 * launcher's settings record; after a play result, the record goes back into
 * the shadow, the effective values, bios.cfg, disc.cfg and settings.toml. */
#ifndef PSX_FRONTEND_LAUNCHER_SETTINGS_H
#define PSX_FRONTEND_LAUNCHER_SETTINGS_H

#include <filesystem>

#include "config/user_settings.h"
#include "frontend/host_options.h"
#include "frontend/start_values.h"
#include "launcher/launcher_records.h"

namespace PSXBrenmarkV4 {

// main's values the exchange reads and writes, with the shadow it keeps
// from the fill to the write-back.
struct LauncherExchange {
  HostLaunchOptions* opts = nullptr;  // BIOS and disc arguments, --game
  HostStartValues* kept = nullptr;
  const char* argv0 = nullptr;
  bool bios_selectable = false;  // the build lets the player choose a BIOS file
  UserSettings shadow;
};

// Builds the shadow (with the remembered BIOS path, which may adopt a retail
// BIOS found near the executable and write bios.cfg) and fills *record.
void launcher_settings_fill(LauncherExchange& x, BrenmarkLauncherCSettings* record);

// After a play result: the record into the shadow and the effective values;
// then bios.cfg, disc.cfg and settings.toml, in that order. chosen_disc is
// the launcher's disc text (empty: the disc stays).
void launcher_settings_write_back(LauncherExchange& x, const BrenmarkLauncherCSettings& record,
                                  const char* chosen_disc);

// A known retail BIOS in the executable's folder or one of its BIOS
// subfolders, then the same in each parent up to the root; weakly canonical.
// Empty when none.
std::filesystem::path discover_retail_bios_near(const char* argv0);

// The existing prefix resolved and the rest normalised; the absolute form
// when that fails.
std::filesystem::path launcher_weakly_canonical(const std::filesystem::path& p);

// Dead zones: stick units 0..32767 against the record's percent.
int launcher_deadzone_percent(int units);
int launcher_deadzone_units(int percent);

// text into a fixed field when it fits with its NUL; otherwise the field is
// emptied (a cut path would name another file). False when it did not fit.
bool launcher_put_text(char* field, size_t size, const std::string& text);

}  // namespace PSXBrenmarkV4

#endif
