/* Which disc image the run mounts: --disc alone when given, else the
 * configured disc, the remembered "disc.cfg", then a file picker; every
 * candidate is resolved to the image really mounted and checked first. */
#ifndef PSX_FRONTEND_DISC_CHOICE_H
#define PSX_FRONTEND_DISC_CHOICE_H

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

struct DiscCheck {
  bool ok = false;            // opened and identified
  bool iso_header = false;    // an ISO9660 volume descriptor was found
  bool serial_match = false;  // true when no serial is expected
  std::string message;
};

/* Identifies the image against the serial expected for it. */
DiscCheck validate_disc_image(const std::filesystem::path& path, const std::string& serial);
/* The gate of every candidate: false after a "Disc Image Not Found" report;
 * a "Disc Image Warning" report for a wrong or headerless image, then true. */
bool validate_disc_for_launch(const std::filesystem::path& path, const std::string& serial);
/* The image resolve_disc_path would mount for path. */
std::filesystem::path normalize_disc_path_for_launch(const std::filesystem::path& path);

struct DiscChoiceInputs {
  bool game_loaded = false;                // a game.toml was loaded
  std::optional<std::string> disc_option;  // --disc
  std::filesystem::path configured;        // settings, disc set or launcher choice
  std::string serial;                      // the game's serial, possibly empty
  std::string game_display_name = "PSXBrenmark";
  const char* argv0 = nullptr;
};

/* The disc of the run, or empty. Prints "no disc image selected" and
 * returns false when a game.toml is loaded and no disc was chosen. */
bool choose_disc_for_launch(const DiscChoiceInputs& in, std::filesystem::path* chosen);

/* The chosen disc's number (1-based) within the game's disc set: the entry
 * that mounts the same image, else the one entry of the same file name (its
 * stem); `fallback` when neither tells. */
int disc_number_in_set(const std::vector<std::string>& set, const std::filesystem::path& disc, int fallback);

/* The disc number of the run (its savestate slots): the launcher's selection
 * (`from_launcher`, `number`) while the disc it was made for (`numbered`,
 * the disc the launcher handed on) is the one that boots, else the chosen
 * disc's number in the set, `number` when that does not tell. A disc given
 * on the command line boots over the launcher's, and takes its own number. */
int disc_number_for_launch(const std::vector<std::string>& set, int number, bool from_launcher,
                           const std::filesystem::path& numbered, const std::filesystem::path& chosen);

/* The mod selection committed for the chosen disc (cleared for netplay),
 * the settings mods own reset and set again by the plan's plugins, and
 * their effects on the pads' modes and load acceleration. False after the
 * failure's stderr line (the run ends with status 1). */
bool commit_mods_for_launch(bool netplay, const std::filesystem::path& disc, int pad_mode[2]);

/* The disc the drive mounts: a mod's private image, else the chosen one. */
std::filesystem::path mounted_disc_for_launch(const std::filesystem::path& chosen);

#endif
