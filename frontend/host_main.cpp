/*
 * Carries one emulator process from start to end through a fixed chain of phases that share a
 * single static HostRun. The command line fills its options, the config, settings and launcher
 * phases work on its kept start values, and the helpers here turn those into a disc, a BIOS and a
 * machine. Later phases read what earlier ones left, so the order matters: the mounted image
 * derives from the chosen disc, and the host window opens after the machine is set up. A failed
 * set-up step ends host_main with status 1; otherwise the scheduler runs the guest until it
 * returns.
 */
#include "frontend/host_main.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <string>

#include "runtime/state/game_options_store.h"
#include "frontend/bios_choice.h"
#include "frontend/disc_choice.h"
#include "frontend/frontend_hooks.h"
#include "frontend/game_config_phase.h"
#include "frontend/guest_start.h"
#include "frontend/host_config.h"
#include "frontend/host_options.h"
#include "frontend/host_setup.h"
#include "frontend/launcher_handoff.h"
#include "frontend/overlay_worker.h"
#include "frontend/machine_setup.h"
#include "frontend/run_end.h"
#include "frontend/runtime_paths.h"
#include "frontend/settings_phase.h"
#include "launcher/boot_timing.h"
#include "launcher/codegen_host.h"
#include "platform/paths.h"
#include "runtime/core/fntrace.h"
#include "platform/psx_log.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/freeze_watchdog.h"
#include "runtime/devices/memcard.h"
#include "runtime/memory/memory.h"
#include "runtime/state/text_xlate.h"

namespace fs = std::filesystem;

namespace {

// Everything one run keeps from phase to phase; it lives until main returns
// (the CPU context's pointers are handed to the bus and the debug server).
struct HostRun {
  HostLaunchOptions opts;
  PSXBrenmarkV4::HostStartValues kept;
  fs::path disc;     // the chosen (stock) disc
  fs::path mounted;  // the image the drive opens
  fs::path bios;
  CPUState cpu;
};

// Phases 9 to 11: the disc, the mods, then the command line's last word on
// renderer, window title and memory-card folder.
bool choose_disc_and_mods(HostRun& run, const char* argv0) {
  DiscChoiceInputs disc;
  disc.game_loaded = run.kept.game_loaded;
  disc.disc_option = run.opts.disc_path;
  disc.configured = run.kept.default_disc_path;
  disc.serial = run.kept.game_id;
  disc.game_display_name = s_picker_game_name;
  disc.argv0 = argv0;
  // Copied before the default path is overwritten below, because disc_number_for_launch takes the
  // old path as well as the new one.
  const std::string numbered = run.kept.default_disc_path;  // the disc the launcher's number is for
  if (!choose_disc_for_launch(disc, &run.disc)) return false;
  run.kept.default_disc_path = run.disc.string();
  // Savestate slots are per disc: the one chosen, --disc included.
  run.kept.disc_number = disc_number_for_launch(run.kept.disc_set, run.kept.disc_number,
                                                run.kept.disc_number_from_launcher, numbered, run.disc);
  if (!commit_mods_for_launch(run.opts.netplay.enabled != 0, run.disc, run.kept.effective_pad_mode)) return false;

  text_xlate_set_language(run.kept.language.c_str());
  // The command line wins over the kept values from here on, but just for options that were given:
  // a renderer of -1 or an empty optional leaves the earlier value alone.
  if (run.opts.renderer >= 0) g_video_renderer = run.opts.renderer;
  if (run.opts.window_title) run.kept.window_title = *run.opts.window_title;
  if (run.opts.memcard_dir) {
    // A relative folder counts from the executable's directory, not the working directory:
    // "../cards" with the program in /opt/psx/bin becomes /opt/psx/cards once normalized.
    fs::path folder(*run.opts.memcard_dir);
    if (!is_fully_qualified(folder)) folder = exe_dir_from_argv(argv0) / folder;
    run.kept.memcard_dir = folder.lexically_normal().string();
    // With both single card paths emptied, the folder is the one card location that
    // machine_setup_memcards receives.
    run.kept.card_path[0].clear();
    run.kept.card_path[1].clear();
  }
  return true;
}

// Phase 12: the BIOS of the run, chosen and activated.
bool choose_bios(HostRun& run, const char* argv0) {
  BiosChoiceInputs bios;
  bios.request = run.opts.bios_path;
  bios.request_explicit = run.opts.bios_explicit;
  // A BIOS path left by the settings phase replaces the request from the command line and counts
  // as the user's explicit choice, whatever bios_explicit said before.
  if (run.kept.settings_bios_path) {
    bios.request = *run.kept.settings_bios_path;
    bios.request_explicit = true;
  }
  bios.openbios_allowed = s_openbios_allowed != 0;
  bios.game_display_name = s_picker_game_name;
  bios.argv0 = argv0;
  run.bios = choose_bios_for_launch(bios);
  if (run.bios.empty()) return false;
  // This needs run.disc from choose_disc_and_mods. Without a disc the path stays empty, which
  // set_up_machine turns into a null disc for the drive.
  run.mounted = run.disc.empty() ? fs::path() : mounted_disc_for_launch(run.disc);
  return true;
}

// Phase 13, the machine: cold reset, the BIOS image, the devices, the disc.
bool set_up_machine(HostRun& run) {
  const PSXBrenmarkV4::HostStartValues& k = run.kept;
  std::printf("psxbrenmark runtime: loading BIOS from %s%s\n", run.bios.c_str(), "");
  machine_cold_reset();
  // The image is validated before memory_init gets its path, so a rejected BIOS stops the run
  // before memory or devices are set up.
  if (!validate_bios_for_launch(run.bios)) {
    std::fprintf(stderr, "psxbrenmark: BIOS activate failed for %s%s\n", run.bios.c_str(), "");
    return false;
  }
  memory_init(run.bios.c_str());
  // Headless has no OpenGL context to draw through.
  machine_setup_video(g_headless ? 0 : g_video_renderer, run.opts.netplay.enabled != 0);
  machine_setup_devices();
  MachinePads pads;
  for (int p = 0; p < 2; ++p) {
    pads.device[p] = k.pad_device[p];
    pads.mode[p] = k.effective_pad_mode[p];
    pads.deadzone[p] = k.effective_pad_deadzone[p];
  }
  machine_setup_pads(pads, run.opts.netplay.enabled != 0);
  machine_setup_spu();
  // This string must outlive the disc pointer taken from it, which is used by both the CD-ROM and
  // the text guard calls.
  const std::string mounted = run.mounted.string();
  const char* disc = mounted.empty() ? nullptr : mounted.c_str();
  if (!machine_setup_cdrom(disc, k.warm_cd_routes, g_lnch_expected_serial, g_lnch_expected_crc, g_lnch_has_crc)) {
    return false;
  }
  if (k.game_loaded) machine_setup_text_guard(k.load_address, k.exe_path, disc);
  machine_setup_disc_speed(k.disc_speed, k.instant_max_per_frame);
  machine_setup_memcards(k.memcard_dir, k.card_path, k.card_enabled);

  // The static flag keeps the exit handlers and the heartbeat from being registered twice should
  // the machine be set up again in the same process.
  static bool s_exit_handlers = false;
  if (!s_exit_handlers) {
    s_exit_handlers = true;
    // At exit the game options are saved first, the cards flushed last.
    std::atexit(memcard_flush_all);
    // atexit runs handlers in reverse order of registration, so the options save must be
    // registered after the card flush to run before it.
    std::atexit(game_options_save_now);
    freeze_heartbeat_start("psx-runtime");
  }
  if (k.entry_address != 0) fntrace_set_game_range(k.entry_address);
  return true;
}

}  // namespace

extern "C" void psx_game_codegen_forward_if_built(int argc, char** argv) {
  psxbrenmark_codegen_host_forward_if_built(&kCodegenConfig, argc, argv);
}

int host_main(int argc, char** argv) {
  // argc may be 0, in which case argv[0] is no program name; the code below passes null on
  // instead.
  const char* argv0 = argc > 0 ? argv[0] : nullptr;
  psx_stdio_init();
  std::fputs("psxbrenmark: main() entered\n", stderr);
  std::fflush(stderr);
  launcher_boot_timing_mark("host:main_enter");
  platform::set_argv0(argv0);
  psx_game_codegen_forward_if_built(argc, argv);
  // The console reaches the front end through its host table from here on
  // (the mods' settings before the machine is set up).
  frontend_hooks_install();
  psx_crash_trace_install_handlers();
  launcher_boot_timing_mark("host:crash_handlers");

  // Static storage keeps addresses into the run valid: g_active_config_path points into
  // opts.game_path, and the guest start takes &opts.netplay and &cpu.
  static HostRun run;
  // Netplay settings are layered from weakest to strongest: defaults, then the environment, then
  // the command line scan, so swapping these calls would change which source wins.
  psx_netplay_config_defaults(&run.opts.netplay);
  psx_netplay_apply_env(&run.opts.netplay);
  host_scan_command_line(argc, argv, &run.opts);
  host_locate_game_config(&run.opts, argv0);

  // The origin text is for a config that was searched for; a file named with --game passes null.
  const char* found_in = run.opts.game_given ? nullptr : runtime_path_origin_text(run.opts.game_found);
  if (PSXBrenmarkV4::host_game_config_phase(run.opts.game_path.value_or(""), run.kept, found_in) != 0) return 1;
  launcher_boot_timing_mark("host:game_config_done");
  PSXBrenmarkV4::HostSettingsArgs settings;
  settings.exe_dir = exe_dir_from_argv(argv0).string();
  settings.bios_selected = run.opts.bios_selected;
  settings.disc_given = run.opts.disc_path.has_value();
  settings.memcard_dir = run.opts.memcard_dir;
  if (PSXBrenmarkV4::host_settings_phase(settings, run.kept) != 0) return 1;
  launcher_boot_timing_mark("host:pre_overlay_worker");
  // Prepares the overlay machinery while the launcher runs.
  PSXBrenmarkV4::OverlayWorker overlay_worker;
  if (run.kept.overlay_cache) {
    overlay_worker.start(PSXBrenmarkV4::overlay_worker_inputs(run.kept, settings.exe_dir));
  }

  try {
    // A status other than kLauncherPhaseContinue ends the process with that status, so a launcher
    // quit can return 0 without a guest having started.
    if (const int status = run_launcher_phase(run.opts, run.kept, argv0, overlay_worker);
        status != kLauncherPhaseContinue) {
      return status;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "psxbrenmark: overlay cache init failed: %s\n", e.what());
    return 1;
  }

  // Short-circuit evaluation fixes the order and stops at the first failure: choose_bios reads the
  // disc, and set_up_machine reads the BIOS and the mounted image.
  if (!choose_disc_and_mods(run, argv0) || !choose_bios(run, argv0) || !set_up_machine(run)) return 1;
  HostSetupInputs host;
  host.window_title = run.kept.window_title.c_str();
  host.argv0 = argv0;
  host.netplay = run.opts.netplay.enabled != 0;
  host.deadzone = run.kept.deadzone;
  host.pad_deadzone[0] = run.kept.effective_pad_deadzone[0];
  host.pad_deadzone[1] = run.kept.effective_pad_deadzone[1];
  if (!host_setup(host)) return 1;

  GuestStartInputs start;
  start.netplay = &run.opts.netplay;
  // The guest start receives the stock disc, not the mounted image that the drive was given.
  start.stock_disc = run.disc.string();
  start.entry_pc = run.kept.entry_address;
  start.bios_hle = run.kept.effective_bios_hle;
  start.keep_intro = run.kept.bios_hle_keep_intro;
  start.fast_boot = run.kept.effective_fast_boot;
  start.memcard_folder = run.kept.memcard_dir;
  start.disc_count = static_cast<int>(run.kept.disc_set.size());
  start.disc_number = run.kept.disc_number;
  start.argv0 = argv0;
  // Netplay comes first, so a failure here ends the run before the CPU state is prepared.
  if (!guest_start_netplay(start)) return 1;
  guest_start_prepare(&run.cpu, start);

  game_options_note_guest_started();
  // Blocks for the whole guest run; host_run_end follows once the scheduler has returned.
  psx_scheduler_run(&run.cpu);
  host_run_end(&run.cpu);
  return 0;
}
