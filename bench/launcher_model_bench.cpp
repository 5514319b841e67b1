// The launcher model's start on a large cartridge image with every identity
// configured, and what the screens ask of it each frame.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/launcher_model.h"

namespace {

// A folder under /tmp with the files written into it, removed at exit.
struct TempFolder {
  std::string dir;
  std::vector<std::string> files;
  // On failure dir stays empty, which the destructor takes as no folder to remove.
  TempFolder() {
    char tmpl[] = "/tmp/launcher_bench_XXXXXX";
    const char* made = mkdtemp(tmpl);
    dir = made ? made : "";
  }
  // Files go before the folder, since rmdir refuses one that still has entries.
  ~TempFolder() {
    for (const std::string& f : files) unlink(f.c_str());
    if (!dir.empty()) rmdir(dir.c_str());
  }
  // Only records the path for removal and returns a copy; creating the file is left to the caller.
  std::string add(const std::string& name) {
    files.push_back(dir + "/" + name);
    return files.back();
  }
};

// Writes the same 1 MiB block over and over, the last time cut to what is left. True means that
// every byte was accepted and that fclose, which flushes the buffered rest, succeeded too.
bool write_bytes(const std::string& path, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  std::vector<unsigned char> block(1u << 20);
  // The product is formed before the shift, and the cast keeps bits 13 to 20 of it: i = 0, 1, 2
  // give 0x00, 0xBB, 0x77. The contents are therefore varied, yet the same on every run.
  for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<unsigned char>(i * 2654435761u >> 13);
  size_t left = size;
  while (left) {
    // For 64 MiB + 512 bytes this is 64 full blocks and then one of 512 bytes.
    size_t n = left < block.size() ? left : block.size();
    if (std::fwrite(block.data(), 1, n, f) != n) break;
    left -= n;
  }
  return std::fclose(f) == 0 && left == 0;
}

// A 64 MiB cartridge image with a 512-byte copier header.
void BM_LauncherInitWithCartridge64MiB(benchmark::State& state) {
  // The library may call this function several times while it settles the iteration count. The
  // statics make the image once, in the order folder, path, contents, and keep it until exit.
  static TempFolder folder;
  static const std::string rom = folder.add("game.sfc");
  static const bool written = write_bytes(rom, (64u << 20) + 512);
  if (!written) {
    state.SkipWithError("cannot write the image");
    return;
  }
  // Made-up digests, so the image is not expected to match them. They are static like the image;
  // cfg only points at them.
  static const uint8_t kSha256[2][32] = {{1}, {2}};
  static const char* const kSha1[] = {"0123456789abcdef0123456789abcdef01234567"};
  BrenmarkLauncherCConfig cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.console_name = "SUPER NINTENDO";
  cfg.rom_crc32 = 0x12345678;
  cfg.rom_crc32_valid = 1;
  cfg.rom_sha256 = kSha256;
  cfg.rom_sha256_count = 2;
  cfg.rom_sha1 = kSha1;
  cfg.rom_sha1_count = 1;
  BrenmarkLauncherCSettings settings;
  std::memset(&settings, 0, sizeof settings);
  auto m = std::make_unique<LauncherModel>();
  for (auto _ : state) {
    launcher_model_init(m.get(), &settings, &cfg, rom.c_str());
    benchmark::DoNotOptimize(m->rom_crc_ok);
  }
  // Counts the 64 MiB of cartridge data; the 512 header bytes are left out of the rate.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (64 << 20));
}
BENCHMARK(BM_LauncherInitWithCartridge64MiB)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// One frame's settings rows, the eight ports' source labels and the disc set's readiness.
void BM_LauncherFrameLabels(benchmark::State& state) {
  static TempFolder folder;
  static std::vector<std::string> paths;
  static BrenmarkLauncherCDiscSlot roster[8];
  // Built on the first call only; later calls find the paths filled in and reuse files and roster.
  if (paths.empty()) {
    for (int i = 0; i < 8; ++i) {
      paths.push_back(folder.add("Game (Disc " + std::to_string(i + 1) + ").cue"));
      write_bytes(paths.back(), 64);
      // The roster holds pointers into the strings of paths, so paths has to live as long as the
      // roster and must not be altered after this loop.
      roster[i] = {0, nullptr, paths.back().c_str()};
    }
  }
  static const char* const kRenderers[] = {"Software", "OpenGL (Recommended)"};
  BrenmarkLauncherCConfig cfg;
  std::memset(&cfg, 0, sizeof cfg);
  cfg.console_name = "PLAYSTATION";
  cfg.player_count = 8;
  cfg.renderer_labels = kRenderers;
  cfg.renderer_count = 2;
  cfg.rewind_offered = 1;
  cfg.vsync_offered = 1;
  cfg.disc_roster = roster;
  cfg.disc_roster_count = 8;
  BrenmarkLauncherCSettings settings;
  std::memset(&settings, 0, sizeof settings);
  auto m = std::make_unique<LauncherModel>();
  launcher_model_init(m.get(), &settings, &cfg, paths[0].c_str());
  // Source kinds cycle 0, 1, 2 over the ports (0, 1, 2, 0, 1, 2, 0, 1), so the label code is timed
  // on all three.
  for (int p = 0; p < 8; ++p) launcher_model_set_source(m.get(), p, p % 3, p, "Pad", "0300abcd");
  for (auto _ : state) {
    const char* labels[] = {launcher_model_window_size_label(m.get()),  launcher_model_fullscreen_label(m.get()),
                            launcher_model_scaling_filter_label(m.get()), launcher_model_view_mode_label(m.get()),
                            launcher_model_aspect_label(m.get()),       launcher_model_renderer_label(m.get()),
                            launcher_model_supersampling_label(m.get()), launcher_model_aa_label(m.get()),
                            launcher_model_texture_filter_label(m.get()), launcher_model_fmv_filter_label(m.get()),
                            launcher_model_screen_kind_label(m.get()),  launcher_model_interp_fps_label(m.get()),
                            launcher_model_rewind_depth_label(m.get()), launcher_model_rewind_interval_label(m.get()),
                            launcher_model_vsync_label(m.get()),        launcher_model_language_label(m.get()),
                            launcher_model_deadzone_pct_label(m.get()), launcher_model_freq_label(m.get()),
                            launcher_model_scale_label(m.get()),        launcher_model_ws_cells_label(m.get()),
                            launcher_model_display_layout_label(m.get())};
    // Handing over the whole array keeps the compiler from dropping label calls whose results are
    // not used otherwise.
    benchmark::DoNotOptimize(labels);
    for (int p = 0; p < 8; ++p) benchmark::DoNotOptimize(launcher_model_player_src_label(m.get(), p));
    benchmark::DoNotOptimize(launcher_model_discs_ready_count(m.get()));
  }
}
BENCHMARK(BM_LauncherFrameLabels)->Unit(benchmark::kMicrosecond);

}  // namespace
