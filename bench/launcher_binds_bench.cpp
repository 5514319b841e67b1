// The binding front's per-frame gamepad synchronisation (8 gamepad ports, 8
// connected pads, 16 profiles in input.ini: memory only, no file access) and
// one pad binding change (the store, input.ini rewritten with 16 profiles,
// the label).
#include <benchmark/benchmark.h>

#include <SDL.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/support/psx_binds.h"

namespace {

// A folder of its own under TMPDIR (or /tmp), removed at the end.
struct BenchDir {
  // A TMPDIR that is set but empty counts as unset. mkdtemp fills in the X's inside the string's
  // own buffer, so tmpl holds the final name afterwards.
  BenchDir() {
    const char* base = getenv("TMPDIR");
    std::string tmpl = std::string(base && *base ? base : "/tmp") + "/launcher_binds_bench.XXXXXX";
    path = mkdtemp(tmpl.data()) ? tmpl : "";
  }
  ~BenchDir() {
    // The folder must be empty for rmdir, so a further file written by the binding code has to be
    // added to this list. Unlinking one that was never created does nothing.
    for (const char* f : {"keybinds.ini", "input.ini", "config.ini"}) unlink((path + "/" + f).c_str());
    rmdir(path.c_str());
  }
  std::string path;
};

// Member order matters: dir comes first because the two paths are built from it, and it is
// destroyed last, after the model.
struct Setup {
  BenchDir dir;
  std::string config = dir.path + "/config.ini";
  std::string keybinds = dir.path + "/keybinds.ini";
  std::unique_ptr<LauncherModel> m = std::make_unique<LauncherModel>();
  LauncherPadState pads[8] = {};

  Setup() {
    BrenmarkLauncherCConfig cfg;
    std::memset(&cfg, 0, sizeof cfg);
    cfg.console_name = "PLAYSTATION";
    cfg.player_count = 8;
    BrenmarkLauncherCSettings s;
    std::memset(&s, 0, sizeof s);
    s.multitap = 1;
    launcher_model_init(m.get(), &s, &cfg, nullptr);
    launcher_binds_load(m.get(), config.c_str(), keybinds.c_str());
    const std::string input = psx_input_ini_path();
    for (int i = 0; i < 16; ++i) {
      char guid[40], name[64];
      // Fifteen fixed characters and 17 zero-padded digits make the 32 characters of an SDL GUID,
      // different for each i.
      std::snprintf(guid, sizeof guid, "03000000de28000%017d", i);
      std::snprintf(name, sizeof name, "Pad %d", i);
      bui_psx_pad_binds_remember(input.c_str(), guid, name, 20);
      // All 16 profiles are stored, but only the first eight belong to a connected pad; pad i sits
      // on port i with instance ID i.
      if (i < 8) {
        pads[i].instance_id = i;
        std::snprintf(pads[i].name, sizeof pads[i].name, "%s", name);
        std::snprintf(pads[i].guid, sizeof pads[i].guid, "%s", guid);
        launcher_model_set_source(m.get(), i, 2, i, name, guid);
      }
    }
    // One synchronisation runs ahead of the timing, so the loop measures repeated calls with
    // unchanged pads and not the first one.
    launcher_binds_sync_psx_pad_sources(m.get(), pads, 8);
  }
};

void BM_SyncFrame(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    launcher_binds_sync_psx_pad_sources(s.m.get(), s.pads, 8);
    benchmark::DoNotOptimize(s.m->pad_instance[7]);
  }
}
BENCHMARK(BM_SyncFrame);

void BM_PadBindingChange(benchmark::State& state) {
  Setup s;
  int i = 0;
  for (auto _ : state) {
    // The three remainders make successive calls differ: i = 0 is port 1, button 0; i = 9 is port
    // 2, button 9; i = 24 is port 1, button 0 again, but with another controller button.
    launcher_binds_set_pad_button(s.m.get(), 1 + i % 8, i % 24, 1, i % SDL_CONTROLLER_BUTTON_MAX, 0);
    ++i;
  }
}
BENCHMARK(BM_PadBindingChange)->Unit(benchmark::kMicrosecond);

}  // namespace
