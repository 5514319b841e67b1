// The showcase disc on the whole machine: the real executable (its showcase
// flavours) spawned headless on the software renderer at 1x for 600 frames
// with the run command's pad presses, from the reset to the program's end.
// Counters: console frames per host second (the console needs 60), the
// real-time factor, and where each frame's host time goes (sampled every
// millisecond: interpreter, compiled code, native overlays, GPU drawing,
// devices and host frame).
//
//   compiled     the main program translated, its overlay interpreted
//   interpreted  every guest instruction interpreted (reported, not a
//                target: clean text is meant to be compiled)
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/process.h"

namespace {

constexpr char kPads[] = "150:right:60,240:cross,290:up:30,360:start,400:left:50,480:cross,520:down:20,555:select";

struct RunLine {
  double frames = 0, console = 0, host = 0, per_frame = 0, interp = 0, compiled = 0, native = 0, gpu = 0, rest = 0;
};

bool parse(const std::string& out, RunLine* r) {
  const size_t a = out.find("showcase: frames=");
  const size_t b = out.find("showcase: per frame ms=");
  if (a == std::string::npos || b == std::string::npos) return false;
  double factor = 0;
  return std::sscanf(out.c_str() + a, "showcase: frames=%lf console_seconds=%lf host_seconds=%lf realtime=%lf",
                     &r->frames, &r->console, &r->host, &factor) == 4 &&
         std::sscanf(out.c_str() + b,
                     "showcase: per frame ms=%lf interpreted=%lf compiled=%lf overlay_native=%lf gpu=%lf "
                     "devices_and_host=%lf",
                     &r->per_frame, &r->interp, &r->compiled, &r->native, &r->gpu, &r->rest) == 6;
}

void run_showcase(benchmark::State& state, const char* exe) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("psx_showcase_bench." + std::to_string(getpid()));
  fs::create_directories(dir / "cards");
  setenv("PSX_SHOWCASE_PADS", kPads, 1);
  setenv("PSX_SHOWCASE_PROFILE", "1", 1);
  const std::string disc = PSX_SHOWCASE_DISC;
  RunLine sum;
  int runs = 0;
  for (auto _ : state) {
    fs::remove_all(dir / "cards");
    const platform::ProcessResult r = platform::run_process(
        {exe, "--headless", "--renderer", "software", "--game", disc + "/game.toml", "--bios", PSX_DISCBOOT_ROM,
         "--disc", disc + "/showcase.cue", "--memcard-dir", (dir / "cards").string()},
        true, dir.string());
    RunLine line;
    if (r.exit_code != 0 || !parse(r.output, &line)) {
      state.SkipWithError("the showcase did not run to its end");
      break;
    }
    state.SetIterationTime(line.host);
    sum.frames += line.frames;
    sum.console += line.console;
    sum.host += line.host;
    sum.interp += line.interp;
    sum.compiled += line.compiled;
    sum.native += line.native;
    sum.gpu += line.gpu;
    sum.rest += line.rest;
    ++runs;
  }
  fs::remove_all(dir);
  if (runs == 0 || sum.host <= 0) return;
  state.counters["frames_per_s"] = sum.frames / sum.host;  // the console needs 60
  state.counters["realtime_x"] = sum.console / sum.host;
  state.counters["ms_interp"] = sum.interp / runs;
  state.counters["ms_compiled"] = sum.compiled / runs;
  state.counters["ms_ovl_native"] = sum.native / runs;
  state.counters["ms_gpu"] = sum.gpu / runs;
  state.counters["ms_dev_host"] = sum.rest / runs;
}

void BM_Showcase_Compiled(benchmark::State& state) { run_showcase(state, PSX_SHOWCASE_COMPILED_EXE); }
BENCHMARK(BM_Showcase_Compiled)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

void BM_Showcase_Interpreted(benchmark::State& state) { run_showcase(state, PSX_SHOWCASE_EXE); }
BENCHMARK(BM_Showcase_Interpreted)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
