/*
 * Turns the possible disc paths into one checked image and prepares the run around it. Each
 * candidate is resolved to the image that would be mounted, then validated, and
 * choose_disc_for_launch stops at the first that passes. The chosen path then serves to find the
 * disc's number in its set and to commit the mods, and the mod runtime may name another image to
 * mount in its place. A wrong serial only warns; an image that does not open is refused.
 */
#include "frontend/disc_choice.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "frontend/frame_accel.h"
#include "frontend/host_dialogs.h"
#include "frontend/host_config.h"
#include "frontend/mod_settings.h"
#include "frontend/user_report.h"
#include "frontend/netplay_hooks.h"
#include "frontend/pad_input.h"
#include "frontend/runtime_paths.h"
#include "runtime/cdrom/disc_identity.h"
#include "mods/mod_runtime.h"
#include "runtime/cdrom/disc_path.h"

namespace fs = std::filesystem;

namespace {

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

fs::path mount_path_of(const fs::path& p) { return PSXBrenmarkV4::resolve_disc_path(p).mount_path; }

fs::path canonical_mount_path(const fs::path& p) {
  const fs::path m = mount_path_of(p);
  std::error_code ec;
  // weakly_canonical follows links and accepts a path whose end does not exist, so different
  // spellings of one image compare equal. On an error the path is only tidied as text.
  const fs::path c = fs::weakly_canonical(m, ec);
  return ec ? m.lexically_normal() : c;
}

fs::path ask_for_disc(const DiscChoiceInputs& in) {
  const std::string& game = in.game_display_name;
  host_info((game + " — game disc image needed").c_str(),
            "Step 2 of 2 — game disc image\n\nIn the next window, select your " + game +
                (in.serial.empty() ? "" : " (" + in.serial + ")") +
                " disc image ripped from your own disc.\n\nAccepted formats: .cue (preferred, with its .bin next to "
                "it), .bin, .img, .iso, .car (Steam), or .chd.\n\n(This is NOT the BIOS — the BIOS was already "
                "chosen.)");
  const std::string dialog_title =
      game + " — Step 2 of 2: select " + game + " disc image (.cue / .bin / .img / .iso / .car / .chd)";
  for (;;) {
    if (g_headless) {
      host_cannot_prompt(dialog_title, "--disc");
      return {};
    }
    const std::string pick =
        host_pick_file(dialog_title, {"PS1 Disc Images", "*.cue *.bin *.img *.iso *.car *.chd"});
    if (pick.empty()) return {};
    const fs::path m = mount_path_of(pick);
    if (validate_disc_for_launch(m, in.serial)) {
      // The resolved image is stored and returned, not the file picked, and only after it passed.
      write_cached_path(in.argv0, "disc.cfg", m);
      return m;
    }
  }
}

}  // namespace

DiscCheck validate_disc_image(const fs::path& path, const std::string& serial) {
  const std::string expected = expected_serial_for_disc(path, serial);
  const PSXBrenmarkV4::DiscIdentity id = PSXBrenmarkV4::identify_disc(path, expected, 0, false, false, nullptr);
  DiscCheck r;
  r.ok = id.opened;
  r.iso_header = id.iso_header;
  // With no serial to expect there is nothing to mismatch, so only a missing ISO header can still
  // cause the warning.
  r.serial_match = expected.empty() ? true : id.serial_match;
  r.message = id.message;
  if (r.ok && r.iso_header && !r.serial_match && r.message.empty()) {
    r.message = "The disc header is readable, but it does not contain the expected game ID " + upper(expected) +
                " in the early disc metadata.";
  }
  return r;
}

bool validate_disc_for_launch(const fs::path& path, const std::string& serial) {
  const DiscCheck r = validate_disc_image(path, serial);
  if (!r.ok) {
    const std::string text = r.message + "\n\nSelected path:\n" + path.string();
    launcher_warning("Disc Image Not Found", text.c_str());
    return false;
  }
  if (!(r.iso_header && r.serial_match)) {
    const std::string text =
        r.message + "\n\nThis may be the wrong game or a corrupt image. The runtime will try to run it anyway.";
    launcher_warning("Disc Image Warning", text.c_str());
  }
  return true;
}

fs::path normalize_disc_path_for_launch(const fs::path& path) { return mount_path_of(path); }

bool choose_disc_for_launch(const DiscChoiceInputs& in, fs::path* chosen) {
  chosen->clear();
  // With no game loaded and no disc named, an empty result is a success and no dialog opens.
  if (!in.game_loaded && !in.disc_option && in.configured.empty()) return true;

  // A --disc path that fails is final: neither the configured disc nor the picker is tried. An
  // option given as empty text counts as absent here and takes the other branch.
  if (in.disc_option && !in.disc_option->empty()) {
    const fs::path m = mount_path_of(*in.disc_option);
    if (validate_disc_for_launch(m, in.serial)) *chosen = m;
  } else {
    fs::path configured = in.configured;
    if (!configured.empty() && !is_fully_qualified(configured)) {
      if (fs::path r = resolve_existing_runtime_path(configured.c_str(), in.argv0); !r.empty()) configured = r;
    }
    if (!configured.empty()) {
      const fs::path m = mount_path_of(configured);
      // A configured image that is missing is passed over silently, one that does not open is
      // reported; both cases go on to disc.cfg and then the picker.
      if (path_status_exists(m) && validate_disc_for_launch(m, in.serial)) *chosen = m;
    }
    if (chosen->empty()) {
      if (const fs::path p = read_cached_path(in.argv0, "disc.cfg"); !p.empty()) {
        const fs::path m = mount_path_of(p);
        if (!m.empty() && path_status_exists(m) && validate_disc_for_launch(m, in.serial)) *chosen = m;
      }
    }
    if (chosen->empty()) *chosen = ask_for_disc(in);
  }

  if (in.game_loaded && chosen->empty()) {
    std::fprintf(stderr, "psxbrenmark: no disc image selected; exiting.\n");
    return false;
  }
  return true;
}

int disc_number_in_set(const std::vector<std::string>& set, const fs::path& disc, int fallback) {
  if (disc.empty()) return fallback;
  // By the image each names (a .bin and its cue sheet agree); discs of a
  // set often share a file name in folders of their own.
  const fs::path mounted = canonical_mount_path(disc);
  for (size_t i = 0; i < set.size(); ++i) {
    if (canonical_mount_path(set[i]) == mounted) return static_cast<int>(i) + 1;
  }
  const std::string key = host_disc_stem_key(disc.string());
  int found = 0;
  for (size_t i = 0; i < set.size(); ++i) {
    if (host_disc_stem_key(set[i]) != key) continue;
    // A second entry with the same key makes the match ambiguous: if entries 1 and 3 share it,
    // found is 1 when entry 3 arrives and the fallback is returned. That is why the loop does not
    // stop at its first match.
    if (found != 0) return fallback;  // the name alone does not tell
    found = static_cast<int>(i) + 1;
  }
  return found != 0 ? found : fallback;
}

int disc_number_for_launch(const std::vector<std::string>& set, int number, bool from_launcher,
                           const fs::path& numbered, const fs::path& chosen) {
  // chosen is expected as a resolved image, so the launcher's path is resolved the same way before
  // the comparison. When they differ, number is only the fallback.
  if (from_launcher && chosen == normalize_disc_path_for_launch(numbered)) return number;
  return disc_number_in_set(set, chosen, number);
}

bool commit_mods_for_launch(bool netplay, const fs::path& disc, int pad_mode[2]) {
  std::string error;
  if (netplay) {
    if (!PSXBrenmarkV4::mod_runtime_clear_for_netplay(&error)) {
      std::fprintf(stderr, "psxbrenmark: cannot clear mods for netplay: %s\n", error.c_str());
      return false;
    }
  } else if (!PSXBrenmarkV4::mod_runtime_commit(disc, &error)) {
    std::fprintf(stderr, "psxbrenmark: cannot launch with selected mods: %s\n", error.c_str());
    return false;
  }

  // These settings return to their defaults before the plugins run; -1 stands for no choice made.
  // Resetting after the plugins would wipe what they selected, and leaving it out would carry over
  // values from an earlier commit.
  g_mod_controller_mode_override[0] = g_mod_controller_mode_override[1] = -1;
  g_mod_controller_policy[0] = g_mod_controller_policy[1] = ModControllerPolicy{nullptr, 1, 0};
  g_mod_load_wall_multiplier = -1;
  g_mod_load_release_frames = -1;
  g_mod_disc_speed_divisor = -1;
  g_mod_disc_instant_rate = -1;
  g_turbo_audio_sink_enabled = g_turbo_audio_sink_config_enabled;
  g_turbo_load_wall_multiplier = 0;
  g_turbo_load_release_frames = 6;
  g_turbo_loads_enabled = 0;
  g_frame_interpolation_blend = 0;
  mod_runtime_activate_plugins();
  apply_netplay_local_viewport_aspect(netplay ? 1 : 0);

  for (int p = 0; p < 2; ++p) {
    if (g_mod_controller_mode_override[p] >= 0) pad_mode[p] = g_mod_controller_mode_override[p];
  }
  // Zero is a real choice, uncapped, so the test is >= 0. A value of 2 halves the frame wait in
  // the load pacing and turns the audio sink on; 0 gives no timed wait and turns the sink off.
  if (g_mod_load_wall_multiplier >= 0) {
    g_turbo_loads_enabled = 1;
    g_turbo_load_wall_multiplier = g_mod_load_wall_multiplier;
    g_turbo_load_release_frames = g_mod_load_release_frames;
    g_turbo_audio_sink_enabled = g_mod_load_wall_multiplier >= 2;
    if (g_mod_load_wall_multiplier != 0) {
      std::printf("psxbrenmark: mod selected %dx load acceleration (%d release frames)\n", g_mod_load_wall_multiplier,
                  g_mod_load_release_frames);
    } else {
      std::printf("psxbrenmark: mod selected uncapped load acceleration (%d release frames)\n",
                  g_mod_load_release_frames);
    }
  }
  return true;
}

fs::path mounted_disc_for_launch(const fs::path& chosen) {
  const fs::path derived = PSXBrenmarkV4::mod_runtime_effective_disc_path();
  // An empty path from the mod runtime means no replacement, so the chosen disc itself is mounted.
  if (derived.empty()) return chosen;
  std::printf("psxbrenmark: stock disc remains %s; mounting private mod cache %s\n", chosen.c_str(), derived.c_str());
  return derived;
}
