/*
 * Runs the launcher ahead of the game when it is wanted and SDL has a usable display, then turns
 * the window's result into a continued run, an exit status or a relaunch. The handoff is built in
 * a fixed order: settings record, expected-disc globals, initial disc, configuration, readiness,
 * setup host. The configuration record mostly borrows C strings from the store, the globals and
 * the start values, so these must stay alive and unchanged until the window returns. On each path
 * the overlay worker is joined before the phase ends.
 */
#include "frontend/launcher_handoff.h"

#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "frontend/bios_choice.h"
#include "frontend/disc_choice.h"
#include "frontend/host_config.h"
#include "frontend/launcher_callbacks.h"
#include "frontend/launcher_settings.h"
#include "frontend/prepare_disc.h"
#include "frontend/runtime_paths.h"
#include "frontend/user_report.h"
#include "frontend/window_icon.h"
#include "launcher/boot_timing.h"
#include "launcher/codegen_host.h"
#include "launcher/launcher_debug.h"
#include "launcher/launcher_window.h"
#include "mods/mod_runtime.h"
#include "runtime/core/bios_registry.h"

namespace fs = std::filesystem;

std::string g_lnch_expected_serial;
uint32_t g_lnch_expected_crc = 0;
bool g_lnch_has_crc = false;
std::string g_lnch_argv0;
std::string g_bui_keybinds_path;
std::string g_bui_config_ini_path;

namespace {

constexpr size_t kOutPathBytes = 1024;

// A label's position is the renderer number used in the settings (0 software, 1 OpenGL, 2 Vulkan).
// Vulkan stands last so that launcher_fill_config can hide it by giving a count of 2.
const char* const kPsxRendererLabels[] = {"Software", "OpenGL (Recommended)", "Vulkan"};
// Same order as hotkey_pad[0] to hotkey_pad[3] in the settings record; reordering one without the
// other would bind the wrong shortcut.
const char* const kPsxHostShortcutLabels[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};

// A forced launcher wins over the environment variable, the saved setting and the skip option;
// otherwise one of those three is enough to leave it out.
bool launcher_wanted(const HostLaunchOptions& opts, const PSXBrenmarkV4::HostStartValues& kept) {
  if (opts.force_launcher) return true;
  // PSX_NO_LAUNCHER counts whatever its value, even "0".
  return !(std::getenv("PSX_NO_LAUNCHER") || kept.skip_launcher || opts.skip_launcher);
}

// SDL for the launcher. Without a display SDL falls back to a driver whose
// window nobody sees and the run would wait for ever: unless the launcher
// was asked for, that counts as no SDL. Asked for, the offscreen driver's
// window still serves only a script, so without one it is no display either
// (the dummy driver's window fails to open and says so itself).
bool launcher_sdl_ready(bool forced) {
  launcher_boot_timing_mark("host:before_sdl_init");
  // SDL reads the DPI hints while it starts the video subsystem, so they have to be set before
  // SDL_Init.
  SDL_SetHint("SDL_WINDOWS_DPI_AWARENESS", "permonitorv2");
  SDL_SetHint("SDL_WINDOWS_DPI_SCALING", "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return false;
  // The driver name can be null, hence the guards before each strcmp.
  const char* driver = SDL_GetCurrentVideoDriver();
  const bool offscreen = driver && std::strcmp(driver, "offscreen") == 0;
  if (!forced && (offscreen || (driver && std::strcmp(driver, "dummy") == 0))) {
    // SDL is shut down again on refusal, so the caller goes on as if it had never been started.
    SDL_Quit();
    return false;
  }
  if (offscreen && !launcher_debug_script_given()) {
    std::fprintf(stderr, "[launcher] no display is available (SDL video driver \"offscreen\"); going on without "
                         "the launcher\n");
    SDL_Quit();
    return false;
  }
  launcher_boot_timing_mark("host:after_sdl_init");
  brenmark_launcher_set_preserve_sdl(1);
  return true;
}

}  // namespace

std::string launcher_initial_disc(const HostLaunchOptions& opts, const PSXBrenmarkV4::HostStartValues& kept,
                                  const char* argv0) {
  // A command-line disc that does not exist is passed over without a message, and the configured
  // one gets its turn.
  if (opts.disc_path && !opts.disc_path->empty()) {
    const fs::path m = normalize_disc_path_for_launch(*opts.disc_path);
    if (path_status_exists(m)) return m.string();
  }
  fs::path configured = kept.default_disc_path;
  if (!configured.empty() && !is_fully_qualified(configured)) {
    // The resolved form serves only the existence test below; the text returned stays as it was
    // configured. When nothing resolves, the test runs on the relative path itself.
    if (fs::path r = resolve_existing_runtime_path(configured.c_str(), argv0); !r.empty()) configured = r;
  }
  if (!configured.empty() && path_status_exists(normalize_disc_path_for_launch(configured))) return kept.default_disc_path;
  // The disc a pick or the setup's relaunch remembered: the run boots it
  // when nothing configured is there, so the launcher shows it too.
  if (const fs::path p = read_cached_path(argv0, "disc.cfg"); !p.empty()) {
    const fs::path m = normalize_disc_path_for_launch(p);
    if (!m.empty() && path_status_exists(m)) return m.string();
    // Reached only when disc.cfg names a disc whose file is not there; the player is told, and the
    // configured text is the last resort.
    report_gone_remembered_path("disc", "disc.cfg", p.string(), "Choose a disc in the launcher.");
  }
  return kept.default_disc_path;
}

namespace {

// Has to run before launcher_fill_config, which takes pointers into the two g_bui_ strings, and
// before launcher_readiness, whose checks read the g_lnch_ values. Assigning to those strings
// later could leave the configuration with dangling pointers.
void set_globals(const PSXBrenmarkV4::HostStartValues& kept, const char* argv0) {
  const fs::path exe_dir = exe_dir_from_argv(argv0);
  g_bui_keybinds_path = (exe_dir / "keybinds.ini").string();
  g_bui_config_ini_path = (exe_dir / "config.ini").string();
  g_lnch_expected_serial = kept.game_id;
  g_lnch_expected_crc = kept.disc_crc;
  g_lnch_has_crc = kept.has_disc_crc;
  g_lnch_argv0 = argv0 ? argv0 : "";
}

}  // namespace

const char* launcher_region_label(const std::string& id) {
  if (id.size() <= 2) return nullptr;
  std::string up = id;
  // The cast to unsigned char matters: toupper is undefined for a negative char, which a byte
  // above 127 can be.
  for (char& c : up) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // rfind with position 0 can only match at the start, so this is a prefix test: "slus-1" becomes
  // "SLUS-1" and gives "(USA)". The labels are literals, so the returned pointer stays valid.
  const auto starts = [&](const char* p) { return up.rfind(p, 0) == 0; };
  if (starts("SCUS") || starts("SLUS") || starts("LSP")) return "(USA)";
  if (starts("SLES") || starts("SCES")) return "(Europe)";
  if (starts("SCPS") || starts("SLPS") || starts("SLPM")) return "(Japan)";
  return nullptr;
}

void launcher_fill_config(const PSXBrenmarkV4::HostStartValues& kept, const char* argv0, LauncherConfigStore* store,
                          BrenmarkLauncherCConfig* c) {
  // Everything not set below stays 0 or null, which is how an absent roster or prepare step is
  // expressed.
  std::memset(c, 0, sizeof *c);
  // The texts are copied into the store first and the pointers taken from the copies, so the store
  // must outlive the record.
  store->title = kept.game_name;
  store->region = kept.region;
  c->title = store->title.empty() ? nullptr : store->title.c_str();
  c->region = store->region.empty() ? launcher_region_label(kept.game_id) : store->region.c_str();
  c->console_id = "psx";
  c->console_name = "PLAYSTATION";
  c->media_noun = "Disc";
  c->config_ini_path = g_bui_config_ini_path.empty() ? nullptr : g_bui_config_ini_path.c_str();
  c->keybinds_ini_path = g_bui_keybinds_path.empty() ? nullptr : g_bui_keybinds_path.c_str();
  c->player_count = kept.players;
  // With a locked mode the per-player choice is withdrawn here, and take_player ignores the
  // record's pad mode on the way back.
  c->per_player_pad_modes = kept.lock_mode ? 0 : 1;
  c->default_pad_mode = kept.pad_mode[0];
  c->controller_extra_offered = kept.lock_device ? 1 : 0;
  c->bios_choice_offered = psx_bios_has_selectable();

  store->language_labels.clear();
  // These pointers lead into kept.language_options, not into copies. The array's own address is
  // taken after the loop because push_back may move it.
  for (const auto& option : kept.language_options) store->language_labels.push_back(option.label.c_str());
  c->language_labels = store->language_labels.empty() ? nullptr : store->language_labels.data();
  c->language_count = static_cast<int>(store->language_labels.size());

  c->disc_verify = ae_disc_verify;
  c->memcard_inspect = ae_memcard_inspect;
  c->bios_verify = ae_bios_verify;
  c->renderer_labels = kPsxRendererLabels;
  c->renderer_count = kept.offer_vulkan ? 3 : 2;
  c->hotkey_labels = kPsxHostShortcutLabels;
  c->hotkey_count = 4;
  c->mod_provider = PSXBrenmarkV4::mod_runtime_launcher_provider();

  store->disc_paths.clear();
  store->roster.clear();
  // A set of fewer than two discs gets no roster. The paths are all stored before the second loop
  // takes c_str() from them, since a growing vector moves its strings and would invalidate earlier
  // pointers. Slots count from 1: two discs become slots 1 and 2.
  if (kept.disc_set.size() >= 2) {
    for (const std::string& d : kept.disc_set) store->disc_paths.push_back(normalize_disc_path_for_launch(d).string());
    for (size_t i = 0; i < store->disc_paths.size(); ++i) {
      store->roster.push_back({static_cast<int>(i) + 1, nullptr, store->disc_paths[i].c_str()});
    }
    c->disc_roster = store->roster.data();
    c->disc_roster_count = static_cast<int>(store->roster.size());
  }
  const char* icon = psx_window_icon_path(argv0);
  store->icon = icon ? icon : "";
  c->icon_path = store->icon.empty() ? nullptr : store->icon.c_str();

  // The conversion is offered only when its script is found; otherwise the callback and its texts
  // stay null.
  if (!find_upward(exe_dir_from_argv(argv0), PSX_PREPARE_DISC_SCRIPT).empty()) {
    c->prepare_disc = ae_prepare_disc;
    c->generate_label = "Convert 2448-byte dump\u2026";
    c->generate_help =
        "If you have a 2448-byte/sector Qern ISO dump, convert it to a MODE2/2352 .bin/.cue under qern/ (same as "
        "tools/prepare_disc.py).";
  }
  // The launcher's rows this console offers.
  c->pad_modes_offered = 1;
  c->window_size_offered = 1;
  c->renderer_offered = 1;
  c->supersampling_offered = 1;
  c->antialiasing_offered = 1;
  c->texture_filter_offered = 1;
  c->screen_kind_offered = 1;
  c->audio_options_offered = 1;
  c->deadzone_offered = 1;
  c->perspective_offered = 1;
  c->rewind_offered = 1;
  c->vsync_offered = 1;
  c->host_shortcuts_offered = 1;
  c->fmv_filter_offered = 1;
}

// The result reads as "open setup": 0 when both BIOS and disc are ready, 1 when either is not.
int launcher_readiness(BrenmarkLauncherCSettings* settings, std::string* initial_disc, const std::string& game_id,
                       const char* argv0) {
  BrenmarkLauncherCBiosVerify verify;
  std::memset(&verify, 0, sizeof verify);
  bool bios_ready = false;
  // strnlen keeps the read inside the field even if no terminator is there.
  const std::string bios(settings->bios_path, strnlen(settings->bios_path, sizeof settings->bios_path));
  if (!bios.empty() && ae_bios_verify(bios.c_str(), &verify) && verify.ok) {
    bios_ready = true;
    const fs::path r = resolve_bios_path(bios, argv0);
    if (!r.empty() && path_status_exists(r)) {
      // A form that does not fit keeps the path as it was.
      const std::string text = PSXBrenmarkV4::launcher_weakly_canonical(r).string();
      // The strict comparison leaves room for the terminator, which the size() + 1 copy includes.
      if (text.size() < sizeof settings->bios_path) std::memcpy(settings->bios_path, text.c_str(), text.size() + 1);
    }
  } else if (bios.empty()) {
    bios_ready = ae_bios_verify("", &verify) && verify.ok;
  }
  // A remembered BIOS that cannot be used stays named: the launcher shows
  // why and PLAY waits until the player picks another.
  bool disc_ready = false;
  if (!initial_disc->empty()) {
    const fs::path disc(*initial_disc);
    if (path_status_exists(disc)) {
      const DiscCheck check = validate_disc_image(disc, game_id);
      // Passing the image check is not enough: without an ISO header the disc is not ready, and
      // its text is cleared below.
      disc_ready = check.ok && check.iso_header;
    }
    if (!disc_ready) initial_disc->clear();
  }
  return (disc_ready && bios_ready) ? 0 : 1;
}

extern "C" int psx_game_codegen_setup_apply(BrenmarkLauncherCConfig* config) {
  return psxbrenmark_codegen_host_apply(config, &kCodegenConfig);
}

extern "C" void psx_game_codegen_relaunch_or_exit(const char* text) {
  psxbrenmark_codegen_host_relaunch_or_exit(text);
}

void launcher_prepare_handoff(HostLaunchOptions& opts, PSXBrenmarkV4::HostStartValues& kept, const char* argv0,
                              BrenmarkLauncherCSettings* settings, LauncherHandoff* h) {
  PSXBrenmarkV4::LauncherExchange& exchange = h->exchange;
  exchange.opts = &opts;
  exchange.kept = &kept;
  exchange.argv0 = argv0;
  // An empty registry also counts as selectable: then a retail dump is recognised by size and
  // CRC-32 instead of by a compiled-in backend.
  exchange.bios_selectable = psx_bios_has_selectable() != 0 || psx_bios_registry_count == 0;
  // Comes first because launcher_readiness reads, and may rewrite, the BIOS path this puts in
  // *settings.
  PSXBrenmarkV4::launcher_settings_fill(exchange, settings);
  set_globals(kept, argv0);
  h->initial_disc = launcher_initial_disc(opts, kept, argv0);
  launcher_fill_config(kept, argv0, &h->store, &h->config);
  h->config.open_setup_at_start = launcher_readiness(settings, &h->initial_disc, kept.game_id, argv0);
  psx_game_codegen_setup_apply(&h->config);
  // Tested after the setup host has had its turn with the record; it overrides the value
  // launcher_fill_config took from the registry.
  if (h->config.setup_host_present) h->config.bios_choice_offered = 1;
}

int run_launcher_phase(HostLaunchOptions& opts, PSXBrenmarkV4::HostStartValues& kept, const char* argv0,
                       PSXBrenmarkV4::OverlayWorker& worker) {
  if (launcher_wanted(opts, kept) && launcher_sdl_ready(opts.force_launcher)) {
    static BrenmarkLauncherCSettings settings;  // 11 KiB: off the stack
    LauncherHandoff handoff;
    launcher_prepare_handoff(opts, kept, argv0, &settings, &handoff);
    PSXBrenmarkV4::LauncherExchange& exchange = handoff.exchange;
    BrenmarkLauncherCConfig& config = handoff.config;
    const std::string& initial_disc = handoff.initial_disc;
    const std::string title = (kept.game_name.empty() ? std::string("PSX") : kept.game_name) + " - Launcher";
    launcher_boot_timing_mark("host:setup_checks_done");

    // Zeroed so that a window which writes no path leaves an empty string, which the relaunch and
    // the write-back both treat as "no new disc".
    char out_path[kOutPathBytes] = {0};
    const std::string exe_dir = exe_dir_from_argv(argv0).string();
    launcher_boot_timing_mark("host:before_run_window");
    const int result = brenmark_launcher_run_window(title.c_str(), &settings, &config, exe_dir.c_str(),
                                                    initial_disc.c_str(), out_path, sizeof out_path);
    launcher_boot_timing_mark("host:after_run_window");
    if (result == BRENMARK_LAUNCHER_RELAUNCH) {
      const std::string argument = out_path[0] ? out_path : initial_disc;
      std::printf("psxbrenmark: relaunch after generate/rebuild\n");
      // Flushed because the process is about to end, and buffered output could be lost with it.
      std::fflush(stdout);
      // The worker is joined before the process goes away; false leaves its stored exception
      // unraised, as the run does not go on.
      worker.join(false);
      psx_game_codegen_relaunch_or_exit(argument.c_str());
    }
    if (result == BRENMARK_LAUNCHER_QUIT) {
      std::printf("psxbrenmark: launcher closed; exiting.\n");
      std::fflush(stdout);
      worker.join(false);
      SDL_Quit();
      return 0;
    }
    // Only PLAY applies and saves the record. Other results that reach this point go on with the
    // values the run already had.
    if (result == BRENMARK_LAUNCHER_PLAY) PSXBrenmarkV4::launcher_settings_write_back(exchange, settings, out_path);
  }
  // Also reached when the launcher was skipped or had no display; true raises the worker's stored
  // exception here.
  worker.join(true);
  return kLauncherPhaseContinue;
}
