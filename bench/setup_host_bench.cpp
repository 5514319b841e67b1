// The setup host's quick paths: resolving and activating the toolchain (no
// health probe; the launcher does it before each job), a retail BIOS search
// that finds nothing, apply on a project (no child: the interpreter is
// named), and the kit's output read line by line.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "launcher/codegen_apply.h"
#include "launcher/codegen_host_sidecars.h"
#include "launcher/codegen_host_state.h"
#include "launcher/codegen_host_toolchain.h"
#include "launcher/codegen_kit.h"
#include "launcher/launcher_records.h"

namespace {

// A private folder with a project, a data home holding a pack in the shared
// cache, and the host state pointed at them.
class World {
 public:
  World() {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/setup-host-bench.XXXXXX";
    root_ = mkdtemp(tmpl.data());
    const std::string pack = root_ + "/data/vornik/toolchains/cmake-clang-v1/1.0.15";
    std::filesystem::create_directories(pack + "/bin");
    std::filesystem::create_directories(root_ + "/a/b/c/proj");
    for (const char* tool : {"cmake", "clang", "ld.lld"}) std::ofstream(pack + "/bin/" + tool) << "#!/bin/sh\n";
    std::ofstream(pack + "/vornik-toolchain.json") << "{\"version\": \"1.0.15\"}\n";
    std::filesystem::create_directory_symlink(pack, root_ + "/data/vornik/toolchains/cmake-clang-v1/latest");
    // The overwrite flag is 1 because each World needs its own root in these variables, which
    // still hold the previous World's paths when the next one is built.
    setenv("XDG_DATA_HOME", (root_ + "/data").c_str(), 1);
    setenv("HOME", (root_ + "/home").c_str(), 1);
    const std::string proj = root_ + "/a/b/c/proj";
    for (const char* dir : {"/psxbrenmark/generated", "/generated"}) std::filesystem::create_directories(proj + dir);
    for (const char* file : {"/game.toml", "/psxbrenmark/psxbrenmark_cli.py", "/generated/SLUS_099.31_dispatch.c",
                             "/psxbrenmark/generated/OpenBIOS_dispatch.c", "/python3"}) {
      std::ofstream(proj + file) << "\n";
    }
    // Opening the file again truncates the bare newline written by the loop above. The two discs
    // give the roster count of 2 that BM_ApplyOnAProject checks.
    std::ofstream(proj + "/game.toml") << "[game]\nname = \"G\"\ndiscs = [\"a.cue\", \"b.cue\"]\n";
    setenv("KELVENMOOR_PROJECT_ROOT", proj.c_str(), 1);
    setenv("VORNIK_PYTHON", (proj + "/python3").c_str(), 1);
    codegen_host_state_reset(&kCodegenConfig);
    // Set after the reset, so that the reset cannot undo it.
    std::strcpy(g_project_root, (root_ + "/a/b/c/proj").c_str());
  }
  ~World() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  std::string root_;
};

void BM_ResolveAndActivateToolchain(benchmark::State& state) {
  World world;
  for (auto _ : state) {
    activate_toolchain_path();
    benchmark::DoNotOptimize(g_toolchain_bin[0]);
  }
  if (!g_toolchain_bin[0]) state.SkipWithError("no pack resolved");
}
BENCHMARK(BM_ResolveAndActivateToolchain)->Unit(benchmark::kMicrosecond);

void BM_RetailBiosSearchFindingNothing(benchmark::State& state) {
  // This folder tree holds no BIOS image, and HOME names a folder that is never created.
  World world;
  char found[1300];
  for (auto _ : state) benchmark::DoNotOptimize(discover_retail_bios_c(found));
}
BENCHMARK(BM_RetailBiosSearchFindingNothing)->Unit(benchmark::kMicrosecond);

// Target: under 1 ms.
void BM_ApplyOnAProject(benchmark::State& state) {
  World world;
  BrenmarkLauncherCConfig config;
  for (auto _ : state) {
    // Cleared in every pass, so that apply starts from an empty config each time and the check
    // after the loop sees only what the last pass set.
    std::memset(&config, 0, sizeof config);
    benchmark::DoNotOptimize(psxbrenmark_codegen_host_apply(&config, &kCodegenConfig));
  }
  if (!config.rebuild || config.disc_roster_count != 2) state.SkipWithError("apply did not reach rebuild mode");
}
BENCHMARK(BM_ApplyOnAProject)->Unit(benchmark::kMicrosecond);

// Adds up to 2 per call: 1 for a fraction of at least 0 and 1 for a text. A call with 0.3 and a
// message adds 2; one with -1 and no text adds 0.
void note_progress(void* user, float fraction, const char* text) {
  *static_cast<size_t*>(user) += static_cast<size_t>(fraction >= 0) + (text ? 1u : 0u);
}

struct ReadAll {
  CliTail tail;
  size_t calls = 0;
};

// Hands each line to both consumers, the progress reader first and then the tail; context is the
// ReadAll given to the splitter.
void read_line(void* context, const char* line) {
  ReadAll* r = static_cast<ReadAll*>(context);
  handle_progress_line(line, note_progress, &r->calls);
  cli_tail_note(&r->tail, line);
}

// Target: over 1,000,000 lines/s through the splitter, the progress reader
// and the tail.
void BM_KitOutputLines(benchmark::State& state) {
  std::string output;
  size_t lines = 0;
  // Each round adds two JSON lines, the first ending in CR LF, and two plain ones, so 1000 rounds
  // give 4000 lines. The pct field takes the last digit of i: round 37 writes 0.7.
  for (int i = 0; i < 1000; ++i, lines += 4) {
    output += "{\"event\":\"phase\",\"phase\":\"translate\",\"message\":\"Translating function " +
              std::to_string(i) + " of 1000\",\"pct\":0." + std::to_string(i % 10) + "}\r\n";
    output += "{\"event\":\"log\",\"message\":\"wrote generated/func_" + std::to_string(i) + ".c\"}\n";
    output += "cc -O2 -c generated/func_" + std::to_string(i) + ".c -o build/func.o\n";
    output += "warning: unused variable 'x' in func_" + std::to_string(i) + "\n";
  }
  ReadAll r;
  cli_tail_clear(&r.tail);
  KitLineSplitter* splitter = new KitLineSplitter(read_line, &r);
  for (auto _ : state) {
    // Chunks of 512 bytes cut lines at arbitrary places, so a line's start has to be carried over
    // to the next feed. The last chunk is whatever remains: 1300 bytes would go as 512, 512 and
    // 276.
    for (size_t at = 0; at < output.size(); at += 512) {
      splitter->feed(output.data() + at, std::min<size_t>(512, output.size() - at));
    }
    // One splitter serves all passes, so each pass ends its stream before the next feeds the text
    // from the start again.
    splitter->finish();
  }
  delete splitter;
  benchmark::DoNotOptimize(r.calls);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * lines));
}
BENCHMARK(BM_KitOutputLines)->Unit(benchmark::kMicrosecond);

}  // namespace
