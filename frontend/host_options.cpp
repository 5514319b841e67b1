/*
 * Turns argv and a few environment variables into HostLaunchOptions. The scan walks the words
 * once, looks each one up in a table of options with values, and otherwise tries the plain flags
 * and a positional BIOS path. Path values go through rejoin_path_argument, which may consume
 * several words, so the scan index is passed by pointer and moved by whoever takes a value.
 * Locating the config comes after the scan, because it depends on whether --game was given.
 */
#include "frontend/host_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "frontend/host_config.h"
#include "frontend/runtime_paths.h"
#include "runtime/core/psx_switch.h"

const char* g_active_config_path = nullptr;

namespace fs = std::filesystem;

namespace {

bool is(const char* arg, const char* option) { return std::strcmp(arg, option) == 0; }

// strncpy writes no terminator when the source fills the buffer, so the last byte is set by hand;
// addresses are cut at 63 characters.
void copy_address(char (&dst)[64], const char* src) {
  std::strncpy(dst, src, sizeof dst - 1);
  dst[sizeof dst - 1] = '\0';
}

// Options that take a value, in the order an argument is compared with them.
enum class Valued { Bios, Game, Disc, DebugPort, MemcardDir, Renderer, WindowTitle, NetSlot, NetInputPlayer,
                    NetBind, NetPeer, NetDelay, NetSessionId, None };

// Names must match exactly. A word such as "--disc=x" finds no entry, matches no flag either and
// is skipped without a message because it begins with a dash.
Valued valued_option(const char* arg) {
  static constexpr struct {
    const char* name;
    Valued kind;
  } kOptions[] = {
      {"--bios", Valued::Bios},
      {"--game", Valued::Game},
      {"--disc", Valued::Disc},
      {"--debug-port", Valued::DebugPort},
      {"--memcard-dir", Valued::MemcardDir},
      {"--renderer", Valued::Renderer},
      {"--window-title", Valued::WindowTitle},
      {"--net-slot", Valued::NetSlot},
      {"--net-input-player", Valued::NetInputPlayer},
      {"--net-bind", Valued::NetBind},
      {"--net-peer", Valued::NetPeer},
      {"--net-delay", Valued::NetDelay},
      {"--net-session-id", Valued::NetSessionId},
  };
  for (const auto& o : kOptions) {
    if (is(arg, o.name)) return o.kind;
  }
  return Valued::None;
}

// The caller must have checked that argv[*i + 1] exists. On return *i is at the last word
// consumed, and the scan loop's own increment moves past it.
void take_value(Valued kind, int argc, char** argv, int* i, HostLaunchOptions* o) {
  PsxNetplayConfig& net = o->netplay;
  switch (kind) {
    case Valued::Bios:
      o->bios_path = rejoin_path_argument(argc, argv, i);
      o->bios_explicit = true;
      o->bios_selected = true;
      return;
    case Valued::Game:
      o->game_path = rejoin_path_argument(argc, argv, i);
      o->game_given = true;
      return;
    case Valued::Disc:
      o->disc_path = rejoin_path_argument(argc, argv, i);
      return;
    case Valued::MemcardDir:
      o->memcard_dir = rejoin_path_argument(argc, argv, i);
      return;
    case Valued::None:
      return;
    default:
      break;
  }
  // The path options have returned by now, since rejoin_path_argument advances the index itself;
  // the remaining options take exactly one word.
  const char* v = argv[++*i];
  switch (kind) {
    case Valued::Renderer:
      // An unknown renderer name changes nothing, so -1 or the value of an earlier --renderer
      // stays.
      if (is(v, "software")) o->renderer = 0;
      else if (is(v, "opengl")) o->renderer = 1;
      else if (is(v, "vulkan")) o->renderer = 2;
      return;
    case Valued::WindowTitle:
      o->window_title = v;
      return;
    case Valued::NetSlot:
      // Giving a netplay detail switches netplay on, so --netplay is not needed beside it. atoi
      // turns text without a leading number into 0.
      net.enabled = 1;
      net.slot = std::atoi(v);
      return;
    case Valued::NetInputPlayer:
      net.enabled = 1;
      net.input_player = std::atoi(v);
      return;
    case Valued::NetBind:
      net.enabled = 1;
      copy_address(net.bind_addr, v);
      return;
    case Valued::NetPeer:
      net.enabled = 1;
      copy_address(net.peer_addr, v);
      return;
    case Valued::NetDelay:
      net.enabled = 1;
      net.delay = std::atoi(v);
      return;
    case Valued::NetSessionId:
      net.enabled = 1;
      net.session_id = static_cast<uint32_t>(std::strtoul(v, nullptr, 10));
      return;
    default:  // --debug-port: the value is skipped
      return;
  }
}

}  // namespace

// Repairs a path that was split at blanks. For "--disc My Game.cue", "My" is tried first, then "My
// Game.cue"; if the second exists, it becomes the value and *i moves to its last word. The loop
// goes on after a hit, so the longest existing path wins.
std::string rejoin_path_argument(int argc, char** argv, int* i) {
  int end = *i + 1;
  std::string joined = argv[*i + 1];
  std::string best = path_status_exists(joined) ? joined : std::string();
  for (int j = *i + 2; j < argc; ++j) {
    if (std::strncmp(argv[j], "--", 2) == 0) break;
    if (!joined.empty()) joined += ' ';
    joined += argv[j];
    if (path_status_exists(joined)) {
      best = joined;
      end = j;
    }
  }
  // When no candidate exists, the first word is kept as it is, and the words after it go back to
  // the scan as arguments of their own.
  if (best.empty()) {
    best = argv[*i + 1];
    end = *i + 1;
  }
  *i = end;
  return best;
}

void host_scan_command_line(int argc, char** argv, HostLaunchOptions* o) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    const Valued kind = valued_option(arg);
    if (kind != Valued::None) {
      if (i + 1 < argc) take_value(kind, argc, argv, &i, o);
      continue;  // without its value: an unknown argument, ignored
    }
    if (is(arg, "--launcher")) {
      o->force_launcher = true;
    } else if (is(arg, "--no-launcher")) {
      o->skip_launcher = true;
    } else if (is(arg, "--headless")) {
      g_headless = 1;
      o->skip_launcher = true;
    } else if (is(arg, "--netplay")) {
      o->netplay.enabled = 1;
    } else if (arg[0] != '-') {
      // The first BIOS choice blocks later positional words, whether it came from --bios or from a
      // bare word; a later --bios still replaces it.
      if (o->bios_selected) {
        std::fprintf(stderr, "psxbrenmark: ignoring unexpected positional argument after BIOS selection: %s\n", arg);
      } else {
        o->bios_path = arg;
        o->bios_explicit = true;
        o->bios_selected = true;
      }
    }
  }
  // Read after the scan, so the environment can turn headless on but has no way to undo
  // --headless.
  static int s_headless_env = -1;
  if (psx_switch(&s_headless_env, PSX_SW_FLAG, "PSX_HEADLESS")) {
    g_headless = 1;
    o->skip_launcher = true;
  }
}

void host_locate_game_config(HostLaunchOptions* o, const char* argv0) {
  if (o->game_path) {
    if (!is_fully_qualified(*o->game_path)) {
      // If the lookup finds nothing, the path stays as the user typed it, leaving the failure to
      // whoever loads it.
      const fs::path r = resolve_existing_runtime_path(o->game_path->c_str(), argv0);
      if (!r.empty()) o->game_path = r.string();
    }
  } else {
    const fs::path r = resolve_existing_runtime_path("game.toml", argv0, &o->game_found);
    if (!r.empty()) o->game_path = r.string();
  }
  // The pointer borrows the string inside *o, so *o must stay alive and its game_path unchanged
  // for as long as the global is used.
  g_active_config_path = o->game_path ? o->game_path->c_str() : nullptr;
}

// Base 0 lets the text choose its radix: "0x10" gives 16, "010" gives 8. Text without digits gives
// 0, not the fallback.
uint32_t env_number_or_default(const char* name, uint32_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return static_cast<uint32_t>(std::strtoul(v, nullptr, 0));
}
