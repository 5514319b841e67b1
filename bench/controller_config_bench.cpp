// The controller configuration view's frame: the product's cards drawn
// headless at 1100 x 880 with the input-source list open on 32 gamepads
// (24 known to input.ini, 8 connected).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/launcher_binds.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/controller_config.h"
#include "launcher/ui/controller_panel.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/ui_assets.h"
#include "launcher_ui/imgui_headless.h"

namespace {

// Only the loop is timed. The set-up before it writes the known pads to an input.ini on disk and
// puts the connected ones straight into g_pads. The process id in the folder name keeps
// simultaneous runs out of each other's files.
void BM_ControllerConfigView32Candidates(benchmark::State& state) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("controller_config_bench_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::string ini = "[gamepads]\n";
  char line[96];
  for (int i = 0; i < 24; ++i) {
    // Prefix and 24 padded hex digits make a 32-digit GUID: pad 0 ends in 1000, pad 23 in 1017.
    std::snprintf(line, sizeof line, "03000000%024x = Known Pad %d\n", 0x1000 + i, i);
    ini += line;
  }
  if (FILE* f = std::fopen((dir / "input.ini").c_str(), "wb")) {
    std::fwrite(ini.data(), 1, ini.size(), f);
    std::fclose(f);
  }
  HeadlessImGui imgui(1100.0f, 880.0f);
  // Google Benchmark may call this function several times to settle the iteration count; these
  // objects outlive each call, and the model is initialised again every time.
  static BrenmarkLauncherCConfig config;
  static BrenmarkLauncherCSettings settings;
  static LauncherModel model;
  static const char* const kShortcuts[] = {"Rewind", "Save states", "Fast-forward", "Fast-forward toggle"};
  config.title = "Demo";
  config.console_name = "psx";
  config.console_id = "psx";
  config.media_noun = "Disc";
  config.host_shortcuts_offered = 1;
  config.hotkey_labels = kShortcuts;
  config.hotkey_count = 4;
  launcher_model_init(&model, &settings, &config, nullptr);
  const std::string config_ini = (dir / "config.ini").string();
  const std::string keybinds = (dir / "keybinds.ini").string();
  launcher_binds_load(&model, config_ini.c_str(), keybinds.c_str());
  g_pad_count = 8;
  for (int i = 0; i < 8; ++i) {
    g_pads[i] = LauncherPadState{};
    g_pads[i].instance_id = i;
    std::snprintf(g_pads[i].name, sizeof g_pads[i].name, "Connected Pad %d", i);
    // Another prefix and numbers from 0x2000 up match no known pad's GUID, so 24 + 8 gives 32
    // different pads.
    std::snprintf(g_pads[i].guid, sizeof g_pads[i].guid, "05000000%024x", 0x2000 + i);
  }
  g_th = launcher_theme_for_console("psx");
  launcher_build_style(*g_th);
  for (auto _ : state) {
    imgui.frame([&] {
      draw_controller_config_view(&model, *g_th);
      // Requested in every frame so that each timed one can include the open list. ImGui wants
      // EndPopup only after a BeginPopup that returned true.
      ImGui::OpenPopup("sources");
      if (ImGui::BeginPopup("sources")) {
        draw_source_selectables(&model, 0);
        ImGui::EndPopup();
      }
    });
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
  // The count is global and would outlast this benchmark.
  g_pad_count = 0;
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_ControllerConfigView32Candidates)->Unit(benchmark::kMicrosecond);

}  // namespace
