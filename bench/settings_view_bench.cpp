// The settings view drawn headless at 1100 x 880 with the shader row over
// 500 presets in nested folders: the preset list is read from disk in every
// frame that shows the row.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/ui/main_screen.h"
#include "launcher/ui/shader_presets.h"
#include "launcher/ui/ui_assets.h"
#include "launcher_ui/imgui_headless.h"
#include "launcher_view_frames.h"

namespace {

namespace fs = std::filesystem;

void BM_SettingsViewShaderPresets500(benchmark::State& state) {
  // mkdtemp replaces the X's in place, so this must be a writable array; dir then points into it.
  char tmpl[] = "/tmp/psx_shader_bench_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  // 500 presets: 10 packs of 5 collections of 10, beside a few other files.
  for (int pack = 0; pack < 10; ++pack) {
    for (int set = 0; set < 5; ++set) {
      const std::string folder =
          std::string(dir) + "/assets/shaders/pack-" + std::to_string(pack) + "/crt_set" + std::to_string(set);
      fs::create_directories(folder);
      for (int i = 0; i < 10; ++i) {
        // Odd numbers get .glslp and even ones .glsl, so a folder of ten holds five of each. The
        // files stay empty, and one that cannot be created is passed over without an error.
        const std::string name = folder + "/preset-" + std::to_string(i) + (i % 2 ? ".glslp" : ".glsl");
        if (FILE* f = std::fopen(name.c_str(), "wb")) std::fclose(f);
      }
      if (FILE* f = std::fopen((folder + "/README.txt").c_str(), "wb")) std::fclose(f);
    }
  }
  // The generated tree lies at assets/shaders relative to this folder. The working directory
  // belongs to the whole process, so the old one is kept and put back before the folder is
  // removed.
  const fs::path old = fs::current_path();
  fs::current_path(dir);

  HeadlessImGui imgui(1100.0f, 880.0f);
  // Static storage starts config as zeros, so the fields not set below stay zero. The library may
  // call this function more than once while it picks an iteration count, and the model is then
  // initialised again in place.
  static BrenmarkLauncherCConfig config;
  static BrenmarkLauncherCSettings settings;
  static LauncherModel model;
  config.title = "Demo";
  config.console_name = "PLAYSTATION";
  config.console_id = "psx";
  config.media_noun = "Disc";
  config.window_size_offered = 1;
  config.renderer_offered = 1;
  config.rewind_offered = 1;
  config.vsync_offered = 1;
  config.shader_presets_offered = 1;
  launcher_model_init(&model, &settings, &config, nullptr);
  launcher_model_set_view(&model, LAUNCHER_VIEW_SETTINGS);
  bench_launcher_frames(state, &model);
  state.counters["presets"] = static_cast<double>(g_shader_presets.size());
  fs::current_path(old);
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_SettingsViewShaderPresets500)->Unit(benchmark::kMicrosecond);

}  // namespace
