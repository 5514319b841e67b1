// launcher_e2e: the launcher window run as the host runs it, on a fixture
// configuration, driven by LNG_SCRIPT. Prints the result, the path to play
// and what the settings record holds afterwards.
//
//   launcher_e2e [--console ID] [--disc PATH] [--bios PATH] [--bios-offered] [--bios-rebuild]
//                [--mods DIR | --mods-fail] [--title TEXT] [--virtual-pads] [--setup] [--record-links]
//                [--shader-presets] [--netplay]
//
// --console n64 serves two Transfer Paks, --console gba the solar sensor,
// each under its console's name; --setup opens the first-run setup on its
// build-tools page; --record-links prints "opened=URL" for every link or
// folder the launcher hands to the desktop instead of opening it.
//
// The driver's test commands "vpad:" (SDL virtual controllers) and
// "wheel:" are always there; --virtual-pads lets controller input reach a
// window without focus.
//
// --netplay hands the launcher the tests' fake lobby client (its calls go to
// stderr as "[lobby] ..." lines), a player name and a disc fit for
// netplay; the driver's "lobby:launch" command makes the client report a
// started match (seat 1).
//
// Fake checks: a disc whose name holds "bad" is refused, any other existing
// file is verified; a BIOS path holding "retail" needs a rebuild when
// --bios-rebuild is given, any other existing file is good.
#include <SDL.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/launcher_records.h"
#include "launcher/launcher_window.h"
#include "launcher/ui/link_open.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "launcher/launcher_debug.h"
#include "support/fake_lobby.h"
#include "support/launcher_script.h"

namespace {

bool s_bios_rebuild = false;
bool s_netplay = false;
psx_test::FakeLobbyClient* s_lobby = nullptr;

int lobby_command(const char* cmd) {
  if (!s_lobby || std::strcmp(cmd, "lobby:launch") != 0) return 0;
  s_lobby->launch.valid = 1;
  s_lobby->launch.seat = 1;
  s_lobby->launch_pending = true;
  return 1;
}

// The tests' commands: the lobby's, the virtual pads' and the mouse wheel.
int host_command(const char* cmd) { return lobby_command(cmd) || launcher_test::driver_test_command(cmd); }

// A lobby list, players online and a room, as a lobby server would give.
void fill_lobby(psx_test::FakeLobbyClient& f) {
  f.connected = true;
  f.server_address = "lobby.example:443";
  f.lobbies = {psx_test::fake_lobby("qern:race", "Sunday Race", 1, 4, 1, 42, 1, "SE")};
  f.online = {psx_test::fake_online("Bob", "SE"), psx_test::fake_online("Ann", "", true)};
  f.online[0].in_lobby = 1;
  f.online[0].hosting = 1;
  f.server_chat = {psx_test::fake_chat("Bob", "anyone up for a race?", 1)};
  f.members = {psx_test::fake_member(0, "Bob", false, true), psx_test::fake_member(1, "Ann", true)};
  f.max_players = 4;
  f.chat = {psx_test::fake_chat("Bob", "welcome", 2)};
  f.on_call = [](const std::string& line) { std::fprintf(stderr, "[lobby] %s\n", line.c_str()); };
}

bool exists(const char* path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int disc_verify(const char* path, BrenmarkLauncherCDiscVerify* out) {
  if (!exists(path)) return 0;
  std::snprintf(out->serial, sizeof out->serial, "%s", "SLUS-00001");
  std::snprintf(out->region, sizeof out->region, "%s", "NTSC-U");
  out->header_ok = 1;
  out->verdict = std::strstr(path, "bad") ? 3 : 1;
  out->track_count = 1;
  out->tracks_ok = 1;
  if (s_netplay) std::snprintf(out->identity, sizeof out->identity, "%s", "fixture-disc");
  return 1;
}

int bios_verify(const char* path, BrenmarkLauncherCBiosVerify* out) {
  if (!path || !path[0]) {
    out->ok = 1;
    return 1;
  }
  if (!exists(path)) {
    std::snprintf(out->message, sizeof out->message, "%s", "BIOS file not found.");
    return 1;
  }
  out->ok = 1;
  out->needs_rebuild = s_bios_rebuild && std::strstr(path, "retail") ? 1 : 0;
  return 1;
}

void record_link(const char* url) {
  std::printf("opened=%s\n", url);
  std::fflush(stdout);
}

int commit_fail(void*, const char*) { return 0; }
const char* error_fail(void*) { return "The fixture refuses every mod commit."; }

}  // namespace

int main(int argc, char** argv) {
  std::string console = "psx";
  std::string disc;
  std::string title = "Demo - Launcher";
  std::string mods_dir;
  std::string bios;
  bool bios_offered = false;
  bool mods_fail = false;
  bool virtual_pads = false;
  bool setup = false;
  bool record_links = false;
  bool shader_presets = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--console") console = next();
    if (a == "--disc") disc = next();
    if (a == "--title") title = next();
    if (a == "--bios") bios = next();
    if (a == "--bios-offered") bios_offered = true;
    if (a == "--bios-rebuild") s_bios_rebuild = true;
    if (a == "--mods") mods_dir = next();
    if (a == "--mods-fail") mods_fail = true;
    if (a == "--virtual-pads") virtual_pads = true;
    if (a == "--setup") setup = true;
    if (a == "--record-links") record_links = true;
    if (a == "--shader-presets") shader_presets = true;
    if (a == "--netplay") s_netplay = true;
  }
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
    std::fprintf(stderr, "launcher_e2e: SDL_Init failed: %s\n", SDL_GetError());
    return 2;
  }
  brenmark_launcher_set_preserve_sdl(1);
  if (record_links) launcher_set_link_opener(record_link);
  if (virtual_pads) SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  launcher_debug_set_command_hook_for_tests(host_command);

  static BrenmarkLauncherCConfig config;
  static BrenmarkLauncherCSettings settings;
  config.title = "Demo";
  config.console_name = "PLAYSTATION";
  config.console_id = console.c_str();
  config.media_noun = "Disc";
  config.disc_verify = disc_verify;
  config.bios_verify = bios_verify;
  config.bios_choice_offered = bios_offered ? 1 : 0;
  config.shader_presets_offered = shader_presets ? 1 : 0;
  if (console == "n64") {
    config.console_name = "NINTENDO 64";
    config.media_noun = "ROM";
    config.tpak_slot_count = 2;
  } else if (console == "gba") {
    config.console_name = "GAME BOY ADVANCE";
    config.media_noun = "ROM";
    config.solar_offered = 1;
  }
  if (setup) {
    config.setup_host_present = 1;
    config.toolchain_step_offered = 1;
    config.open_setup_at_start = 1;
  }
  // The product's host shortcuts, kept in the settings record.
  static const char* const kShortcuts[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
  config.host_shortcuts_offered = 1;
  config.hotkey_labels = kShortcuts;
  config.hotkey_count = 4;
  settings.memcard_enabled[0] = 1;
  settings.memcard_enabled[1] = 1;
  settings.volume = 80;
  settings.audio_rate = 44100;
  settings.window_scale = 2;
  std::snprintf(settings.bios_path, sizeof settings.bios_path, "%s", bios.c_str());

  BrenmarkLauncherCModProvider failing;
  std::memset(&failing, 0, sizeof failing);
  if (mods_fail) {
    failing.commit = commit_fail;
    failing.error = error_fail;
    config.mod_provider = &failing;
  } else if (!mods_dir.empty()) {
    std::string error;
    PSXBrenmarkV4::mod_runtime_initialize(mods_dir, "SLUS-00001", 0x80010000u, disc, &error);
    config.mod_provider = PSXBrenmarkV4::mod_runtime_launcher_provider();
  }

  static psx_test::FakeLobbyClient lobby;
  if (s_netplay) {
    fill_lobby(lobby);
    s_lobby = &lobby;
    config.netplay_enabled = 1;
    config.netplay_callbacks = &lobby.table;
    std::snprintf(settings.player_name, sizeof settings.player_name, "%s", "Ann");
  }

  static BrenmarkLauncherCSettings before;
  before = settings;
  char out[1024] = {};
  const int result = brenmark_launcher_run_window(title.c_str(), &settings, &config, nullptr,
                                                  disc.empty() ? nullptr : disc.c_str(), out, sizeof out);
  std::printf("result=%d\n", result);
  std::printf("out_path=%s\n", out);
  std::printf("settings_unchanged=%d\n", std::memcmp(&before, &settings, sizeof settings) == 0 ? 1 : 0);
  std::printf("bios_path=%s\n", settings.bios_path);
  std::printf("memcard0=%s\n", settings.memcard_path[0]);
  std::printf("memcard1=%s\n", settings.memcard_path[1]);
  std::printf("skip_launcher=%d\n", settings.skip_launcher);
  std::printf("deadzone0=%d\n", settings.deadzone_pct[0]);
  std::printf("hotkey_key0=%d\n", settings.hotkey_key[0]);
  std::printf("hotkey_pad0=%d\n", settings.hotkey_pad[0]);
  std::printf("device_guid0=%s\n", settings.device_guid[0]);
  std::printf("tpak_rom0=%s\n", settings.tpak_rom[0]);
  std::printf("tpak_rom1=%s\n", settings.tpak_rom[1]);
  std::printf("solar_source=%d\n", settings.solar_source);
  std::printf("solar_zip=%s\n", settings.solar_zip);
  int request[2];
  std::memcpy(request, settings.netplay_request, sizeof request);
  std::printf("netplay_request=%d seat=%d\n", request[0], request[1]);
  launcher_test::remove_virtual_pads();
  std::fflush(stdout);
  SDL_Quit();
  return 0;
}
