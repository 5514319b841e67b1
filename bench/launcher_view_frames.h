// Launcher view benchmarks: whole launcher frames of the model's current
// view, drawn on the psx theme into the current (headless) ImGui context.
#ifndef PSX_BENCH_LAUNCHER_VIEW_FRAMES_H
#define PSX_BENCH_LAUNCHER_VIEW_FRAMES_H

#include <benchmark/benchmark.h>

#include "launcher/launcher_model.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/main_screen.h"
#include "launcher/ui/ui_assets.h"

inline void bench_launcher_frames(benchmark::State& state, LauncherModel* model) {
  g_th = launcher_theme_for_console("psx");
  launcher_build_style(*g_th);
  for (auto _ : state) {
    ImGui::NewFrame();
    draw_ui(model, *g_th, 1100, 0);
    ImGui::Render();
    benchmark::DoNotOptimize(ImGui::GetDrawData()->TotalVtxCount);
  }
}

#endif
