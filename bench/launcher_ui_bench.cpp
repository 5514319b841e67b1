// The launcher's per-frame costs: the dashboard drawn headless at 1100 x 880,
// and a 5,000-entry folder listed, filtered and sorted by the built-in file
// browser, afresh and in a frame where the folder has not changed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/main_screen.h"
#include "launcher/ui/ui_assets.h"
#include "launcher_ui/imgui_headless.h"
#include "launcher_view_frames.h"

namespace {

void BM_DashboardDrawUi(benchmark::State& state) {
  HeadlessImGui imgui(1100.0f, 880.0f);
  static BrenmarkLauncherCConfig config;
  static BrenmarkLauncherCSettings settings;
  static LauncherModel model;
  config.title = "Demo";
  config.console_name = "psx";
  config.console_id = "psx";
  config.media_noun = "Disc";
  launcher_model_init(&model, &settings, &config, nullptr);
  bench_launcher_frames(state, &model);
}
BENCHMARK(BM_DashboardDrawUi)->Unit(benchmark::kMicrosecond);

void BM_BrowserListFolder5000(benchmark::State& state) {
  char tmpl[] = "/tmp/psx_browser_bench_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const char* exts[4] = {".cue", ".bin", ".iso", ".txt"};
  for (int i = 0; i < 5000; ++i) {
    char path[512];
    std::snprintf(path, sizeof path, "%s/%s%05d%s", dir, (i % 3) ? "Game " : "disc_", (i * 7919) % 5000, exts[i % 4]);
    if (FILE* f = std::fopen(path, "wb")) std::fclose(f);
  }
  const std::vector<std::string> patterns = {"*.cue", "*.bin", "*.iso"};
  std::vector<PickerEntry> rows;
  if (state.range(0) == 0) {
    // Read, filtered and sorted afresh (a frame after the folder changed).
    for (auto _ : state) {
      picker_list_folder(dir, patterns, &rows);
      benchmark::DoNotOptimize(rows.data());
    }
  } else {
    // A frame of the browser: the folder unchanged since the last one.
    const std::vector<PickerEntry>* listed = nullptr;
    for (auto _ : state) {
      picker_list_folder_cached(dir, patterns, &listed);
      benchmark::DoNotOptimize(listed);
    }
    picker_list_folder(dir, patterns, &rows);
  }
  state.counters["rows"] = static_cast<double>(rows.size());
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}
BENCHMARK(BM_BrowserListFolder5000)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace
