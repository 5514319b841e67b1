// The Mods view's Features sub-view drawn headless at 1100 x 880 over the
// real provider with 500 features (10 packages of 50 in 5 groups, one in
// five experimental): every frame fetches, filters and sorts them all.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/ui/main_screen.h"
#include "launcher/ui/ui_assets.h"
#include "launcher_ui/imgui_headless.h"
#include "mods/mod_provider.h"
#include "mods/mod_runtime.h"
#include "launcher_view_frames.h"

namespace {

namespace fs = std::filesystem;

// Writes one manifest at installed/<id>/1.0.0 under the mods root. The stream closes on return, so
// the text is complete before the runtime is initialised.
void write_package(const fs::path& root, int p) {
  const std::string id = "bench" + std::to_string(p) + ".pack";
  const fs::path folder = root / "installed" / id / "1.0.0";
  fs::create_directories(folder);
  std::ofstream out(folder / "manifest.toml");
  out << "format_version = 6\nid = \"" << id << "\"\nversion = \"1.0.0\"\nname = \"Bench " << p
      << "\"\nauthor = \"Bench\"\n\n[[target]]\ngame_id = \"SLUS-00001\"\n";
  for (int f = 0; f < 50; ++f) {
    // 7 and 50 share no factor, so the names are the numbers 0 to 49, each used once but out of
    // order: f7 is "Feature 49" and f8 is "Feature 6". Sorting by name therefore has real work to
    // do.
    out << "\n[[feature]]\nid = \"f" << f << "\"\nname = \"Feature " << (f * 7 % 50) << "\"\ngroup = \"Group "
        << (f % 5) << "\"\ndescription = \"A feature of the benchmark package.\"\n";
    // The same remainder picks the group, so the ten experimental features of a package all fall
    // in "Group 1".
    if (f % 5 == 1) out << "channel = \"experimental\"\n";
  }
  out << "\n[[option]]\nfeature = \"f0\"\nid = \"n\"\nlabel = \"Number\"\ntype = \"integer\"\nmin = 0\nmax = 12\n"
         "step = 3\ndefault = 6\n";
}

void BM_ModsFeaturesFrame500(benchmark::State& state) {
  char tmpl[] = "/tmp/psx_mods_bench_XXXXXX";
  const char* dir = mkdtemp(tmpl);
  if (!dir) {
    state.SkipWithError("mkdtemp failed");
    return;
  }
  const fs::path root = fs::path(dir) / "mods";
  // The packages must be on disk before mod_runtime_initialize gets this root, and the provider is
  // fetched only after that succeeds.
  for (int p = 0; p < 10; ++p) write_package(root, p);
  std::string error;
  if (!PSXBrenmarkV4::mod_runtime_initialize(root, "SLUS-00001", 0x80010000u, "", &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const BrenmarkLauncherCModProvider* provider = PSXBrenmarkV4::mod_runtime_launcher_provider();

  HeadlessImGui imgui(1100.0f, 880.0f);
  // The library may call this function several times with growing iteration counts. These objects
  // persist between calls, so the config fields and the model are set up again each time.
  static BrenmarkLauncherCConfig config;
  static BrenmarkLauncherCSettings settings;
  static LauncherModel model;
  config.title = "Demo";
  config.console_name = "PLAYSTATION";
  config.console_id = "psx";
  config.media_noun = "Disc";
  config.mod_provider = provider;
  launcher_model_init(&model, &settings, &config, nullptr);
  launcher_model_set_view(&model, LAUNCHER_VIEW_MODS);
  bench_launcher_frames(state, &model);
  // Reports how many features the provider holds, 10 x 50 = 500 when every package loaded, so a
  // short count shows beside the timing.
  state.counters["features"] = static_cast<double>(provider->feature_count(nullptr));
  std::error_code ec;
  fs::remove_all(dir, ec);
}
BENCHMARK(BM_ModsFeaturesFrame500)->Unit(benchmark::kMicrosecond);

}  // namespace
