// The showcase disc on the whole machine: the real executable (its showcase
// flavours) spawned for 600 frames with the run command's pad presses, from
// the reset to the program's end. Counters: console frames per host second
// (frames_per_s; the console needs 60), the real-time factor, and where each
// frame's host time goes (sampled every millisecond, in ms per frame:
// interpreter, compiled code, native overlay, GPU drawing, DMA, SPU mixing,
// CD-ROM, the other devices, the host frame, the rest).
//
//   OverlayCompiled     the main program translated, its overlay compiled by
//                       the overlay pipeline (captured and compiled by an
//                       untimed run first, loaded from the cache)
//   OverlayInterpreted  the main program translated, its overlay interpreted
//   OverlayCompiled4x   as OverlayCompiled at 4x internal resolution
//   Interpreted         every guest instruction interpreted (reported, not a
//                       target: clean text is meant to be compiled)
//   RecordersShare      the always-on recorders' share of host time at 1x:
//                       OverlayCompiled with and without them
//                       (PSX_BENCH_NO_RECORDERS), boot for boot in turn
//   OverlayInterpreted4x  as OverlayInterpreted at 4x internal resolution
//   OpenGLToSoftware    the OpenGL renderer's frames per second over the
//                       software one's, both in a window in the same run
//                       (under Xvfb, llvmpipe: only the ratio means anything)
//
// All but the last run headless on the software renderer.
//
// Switches of the benchmark itself (scripts/bench showcase --instructions and
// --outputs set them):
//   PSX_BENCH_CALLGRIND=1          each flavour boots once under callgrind,
//                                  which counts host instructions thread by
//                                  thread (they do not drift as seconds do);
//                                  the counter is the emulation (main)
//                                  thread's per console frame
//   PSX_BENCH_SHOWCASE_OUT=DIR     each benchmark boots once and leaves its
//                                  last frame, audio, cards, log, exit trace
//                                  and callgrind files in DIR/<benchmark>
//   PSX_BENCH_SHOWCASE_SWITCHES=A=1,B=1  PSX_* switches every boot gets
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/process.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// The run command's player: turns, changes the mesh, saves, leaves at 555
// (the run ends 45 frames later).
constexpr char kPads[] = "150:right:60,240:cross,290:up:30,360:start,400:left:50,480:cross,520:down:20,555:select";
// The same player who never leaves: the untimed run that feeds the overlay
// pipeline ends when the cache holds the overlay's library.
constexpr char kPadsStay[] = "150:right:60,240:cross,290:up:30,360:start,400:left:50,480:cross,520:down:20";
constexpr int kRunTimeoutMs = 300000;
constexpr int kWarmTimeoutMs = 180000;
// Under callgrind a boot runs some fifty times slower.
constexpr int kCallgrindSlowdown = 120;

bool callgrind() {
  static const bool on = [] {
    const char* v = std::getenv("PSX_BENCH_CALLGRIND");
    return v && *v && *v != '0';
  }();
  return on;
}

const char* out_dir() {
  const char* v = std::getenv("PSX_BENCH_SHOWCASE_OUT");
  return v && *v ? v : nullptr;
}

// One boot a flavour where the boots are counted or kept: callgrind is
// exact (and slow), and one boot's outputs stand for all.
int iterations(int timed) { return callgrind() || out_dir() ? 1 : timed; }

struct RunLine {
  double frames = 0, console = 0, host = 0, per_frame = 0;
  double interp = 0, compiled = 0, native = 0, gpu = 0, dma = 0, spu = 0, cdrom = 0, devices = 0, host_frame = 0,
         rest = 0;
  double host_insns = 0;  // the emulation thread's, under callgrind
};

bool parse(const std::string& out, RunLine* r) {
  const size_t a = out.find("showcase: frames=");
  const size_t b = out.find("showcase: per frame ms=");
  if (a == std::string::npos) return false;
  double factor = 0;
  if (std::sscanf(out.c_str() + a, "showcase: frames=%lf console_seconds=%lf host_seconds=%lf realtime=%lf",
                  &r->frames, &r->console, &r->host, &factor) != 4) {
    return false;
  }
  // Under callgrind the sampler stays off: its signals would be counted too.
  if (callgrind()) return true;
  return b != std::string::npos &&
         std::sscanf(out.c_str() + b,
                     "showcase: per frame ms=%lf interpreted=%lf compiled=%lf overlay_native=%lf gpu=%lf dma=%lf "
                     "spu_mix=%lf cdrom=%lf other_devices=%lf host_frame=%lf rest=%lf",
                     &r->per_frame, &r->interp, &r->compiled, &r->native, &r->gpu, &r->dma, &r->spu, &r->cdrom,
                     &r->devices, &r->host_frame, &r->rest) == 11;
}

std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

bool write_text(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
  return static_cast<bool>(out);
}

// A folder of its own per benchmark: the executable's cache and capture
// files live beside the executable, so the overlay flavours get a copy.
class Folder {
 public:
  explicit Folder(const char* name)
      : dir_(fs::temp_directory_path() / ("psx_showcase_bench." + std::to_string(getpid()) + "." + name)) {
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  ~Folder() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const fs::path& path() const { return dir_; }

 private:
  fs::path dir_;
};

// PSX_BENCH_SHOWCASE_SWITCHES: "A=1,B=1" as environment entries.
const std::vector<std::string>& switches() {
  static const std::vector<std::string> list = [] {
    std::vector<std::string> out;
    const char* v = std::getenv("PSX_BENCH_SHOWCASE_SWITCHES");
    std::string item;
    for (const char* p = v ? v : ""; ; ++p) {
      if (*p == ',' || *p == '\0') {
        if (!item.empty()) out.push_back(item);
        item.clear();
        if (*p == '\0') break;
      } else {
        item += *p;
      }
    }
    return out;
  }();
  return list;
}

struct Boot {
  std::string exe;
  std::string toml = std::string(PSX_SHOWCASE_DISC) + "/game.toml";
  bool window = false;
  bool callgrind = false;  // the timed boots under PSX_BENCH_CALLGRIND
  std::string renderer = "software";
  const char* pads = kPads;
  std::vector<std::string> env;  // PSX_* switches of this boot
};

struct Child {
  pid_t pid = -1;
  fs::path log;
};

// Starts one boot of the disc in folder on a fresh memory card, its output
// into folder/run.log. Headless runs see no display.
Child start(const Boot& b, const fs::path& folder) {
  fs::remove_all(folder / "cards");
  fs::create_directories(folder / "cards");
  Child c;
  c.log = folder / "run.log";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string v = *e;
    if (v.rfind("PSX_", 0) == 0 || v.rfind("XDG_RUNTIME_DIR=", 0) == 0) continue;
    if (!b.window && (v.rfind("DISPLAY=", 0) == 0 || v.rfind("WAYLAND_DISPLAY=", 0) == 0)) continue;
    env.push_back(v);
  }
  env.push_back(std::string("PSX_SHOWCASE_PADS=") + b.pads);
  if (!callgrind()) env.push_back("PSX_SHOWCASE_PROFILE=1");
  env.push_back("PSX_SHOWCASE_PNG=" + (folder / "last_frame.png").string());
  env.push_back("PSX_SHOWCASE_WAV=" + (folder / "audio.wav").string());
  env.insert(env.end(), b.env.begin(), b.env.end());
  for (const std::string& sw : switches()) env.push_back(sw);
  env.push_back("XDG_RUNTIME_DIR=" + folder.string());
  if (b.window) env.push_back("PSX_SHOWCASE_UNCAPPED=1");
  std::vector<std::string> argv;
  if (b.callgrind) {
    fs::remove(folder / "callgrind.out-01");
    argv = {"valgrind", "--tool=callgrind", "--separate-threads=yes",
            "--callgrind-out-file=" + (folder / "callgrind.out").string()};
  }
  argv.insert(argv.end(), {b.exe, b.window ? "--no-launcher" : "--headless", "--renderer", b.renderer, "--game",
                           b.toml, "--bios", PSX_DISCBOOT_ROM, "--disc",
                           std::string(PSX_SHOWCASE_DISC) + "/showcase.cue", "--memcard-dir",
                           (folder / "cards").string()});
  const int fd = open(c.log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return c;
  platform::ChildSpec spec;
  spec.argv = argv;
  spec.env = &env;
  spec.cwd = folder.string();
  spec.stdout_fd = fd;
  spec.stderr_fd = fd;
  c.pid = platform::spawn_child(spec).pid;
  close(fd);
  return c;
}

// Ends a child's whole group: asked first, then forced.
void stop(pid_t pid) {
  platform::child_group_signal(pid, SIGTERM);
  int status = 0;
  if (!platform::child_wait(pid, 10000, &status)) platform::child_group_signal(pid, SIGKILL);
  platform::child_reap(pid);
}

// The emulation thread's host instructions from callgrind's file for the
// main thread ("summary: N" or "totals: N"); 0 when it cannot be read.
double main_thread_instructions(const fs::path& folder) {
  std::ifstream in(folder / "callgrind.out-01");
  std::string l;
  double n = 0;
  while (std::getline(in, l)) {
    if (l.rfind("summary: ", 0) == 0 || l.rfind("totals: ", 0) == 0) n = std::strtod(l.c_str() + l.find(' '), nullptr);
  }
  return n;
}

// PSX_BENCH_SHOWCASE_OUT: what the boot left, kept under the benchmark's name.
void keep_outputs(const fs::path& folder, const std::string& name) {
  if (!out_dir()) return;
  const fs::path to = fs::path(out_dir()) / name;
  std::error_code ec;
  fs::remove_all(to, ec);
  fs::create_directories(to, ec);
  for (const char* f : {"last_frame.png", "audio.wav", "run.log", "psx_cps_exit_trace.json"}) {
    fs::copy_file(folder / f, to / f, fs::copy_options::overwrite_existing, ec);
  }
  for (const auto& e : fs::directory_iterator(folder / "cards", ec)) {
    fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing, ec);
  }
  for (const auto& e : fs::directory_iterator(folder, ec)) {
    if (e.path().filename().string().rfind("callgrind.out", 0) == 0) {
      fs::copy_file(e.path(), to / e.path().filename(), fs::copy_options::overwrite_existing, ec);
    }
  }
}

// One boot run to its end; its figures, or an error text.
bool run(const Boot& b, const fs::path& folder, RunLine* line, std::string* error) {
  const Child c = start(b, folder);
  if (c.pid < 0) {
    *error = "the showcase could not be started";
    return false;
  }
  int status = -1;
  if (!platform::child_wait(c.pid, b.callgrind ? kRunTimeoutMs * kCallgrindSlowdown : kRunTimeoutMs, &status)) {
    stop(c.pid);
    *error = "the showcase did not end in time";
    return false;
  }
  platform::child_reap(c.pid);
  const std::string out = read_text(c.log);
  if (status != 0 || !parse(out, line)) {
    *error = "the showcase did not run to its end (see " + c.log.string() + ")";
    return false;
  }
  if (b.callgrind) {
    line->host_insns = main_thread_instructions(folder);
    if (line->host_insns <= 0) {
      *error = "callgrind left no count for the main thread in " + folder.string();
      return false;
    }
  }
  return true;
}

bool cache_has_library(const fs::path& cache) {
  std::error_code ec;
  bool library = false, manifest = false;
  for (auto it = fs::recursive_directory_iterator(cache, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    library |= it->path().extension() == ".so";
    manifest |= it->path().extension() == ".ranges";
  }
  return library && manifest;
}

// The compiled flavour in folder with the overlay machinery on: the
// executable copied beside a toolchain folder laid out like the kit's
// (python, the kit's compile script, psxtrans, the runtime headers) and a
// game.toml that names the game and turns the overlay cache on; supersampling
// above 1 adds a [video] table. An untimed boot plays until the runtime has
// captured the overlay and compiled it into the cache. Returns the boot, or
// an error text.
// The disc's game.toml as a flavour wants it, written into folder: the
// overlay cache on (with the game's id) and a [video] table for a scale
// above 1. Its path, or "" with an error text.
std::string flavour_toml(const fs::path& folder, int supersampling, bool overlay_cache, std::string* error) {
  const fs::path toml = folder / (supersampling > 1 ? "game_" + std::to_string(supersampling) + "x.toml" : "game.toml");
  // The disc's game.toml names its EXE and cue sheet by absolute paths.
  std::string text = read_text(std::string(PSX_SHOWCASE_DISC) + "/game.toml");
  const size_t game = text.find("[game]\n");
  const size_t runtime = text.find("[runtime]\n");
  if (game == std::string::npos || runtime == std::string::npos) {
    *error = "the showcase's game.toml has no [game] or [runtime] table";
    return "";
  }
  if (overlay_cache) {
    text.insert(runtime + 10, "overlay_cache = true\noverlay_backend = \"gcc\"\n");
    text.insert(game + 7, "id = \"SHOWCASE\"\n");
  }
  if (supersampling > 1) text += "\n[video]\nsupersampling = " + std::to_string(supersampling) + "\n";
  if (!write_text(toml, text)) {
    *error = "cannot write " + toml.string();
    return "";
  }
  return toml.string();
}

bool overlay_compiled(const fs::path& folder, int supersampling, Boot* boot, std::string* error) {
  const fs::path exe = folder / "psxbrenmark_showcase_compiled";
  const fs::path t = folder / "overlay_toolchain";
  std::error_code ec;
  if (!fs::exists(exe)) {
    fs::copy_file(PSX_SHOWCASE_COMPILED_EXE, exe, ec);
    fs::create_directories(t / "python", ec);
    fs::create_symlink(PSX_PYTHON, t / "python" / "python", ec);
    fs::create_symlink(std::string(PSX_KIT_DIR) + "/compile_overlays.py", t / "compile_overlays.py", ec);
    fs::create_symlink(PSX_PSXTRANS, t / "psxbrenmark-game", ec);
    fs::create_symlink(PSX_RUNTIME_INCLUDE, t / "include", ec);
  }
  if (ec) {
    *error = "cannot lay out " + folder.string() + ": " + ec.message();
    return false;
  }
  const std::string toml = flavour_toml(folder, supersampling, true, error);
  if (toml.empty()) return false;
  boot->exe = exe.string();
  boot->toml = toml;
  if (cache_has_library(folder / "cache")) return true;

  Boot warm = *boot;
  warm.pads = kPadsStay;
  const Child c = start(warm, folder);
  if (c.pid < 0) {
    *error = "the showcase could not be started";
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWarmTimeoutMs);
  int status = 0;
  bool ended = false;
  while (!cache_has_library(folder / "cache") && std::chrono::steady_clock::now() < deadline) {
    if (platform::child_wait(c.pid, 200, &status)) {
      ended = true;
      break;
    }
  }
  // Let the runtime commit what it compiled before it is asked to leave.
  if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(500));
  stop(c.pid);
  if (!cache_has_library(folder / "cache")) {
    *error = "the overlay pipeline put no library into the cache (see " + c.log.string() + ")";
    return false;
  }
  return true;
}

void add(RunLine* sum, const RunLine& l) {
  sum->frames += l.frames;
  sum->console += l.console;
  sum->host += l.host;
  sum->interp += l.interp;
  sum->compiled += l.compiled;
  sum->native += l.native;
  sum->gpu += l.gpu;
  sum->dma += l.dma;
  sum->spu += l.spu;
  sum->cdrom += l.cdrom;
  sum->devices += l.devices;
  sum->host_frame += l.host_frame;
  sum->rest += l.rest;
  sum->host_insns += l.host_insns;
}

void report(benchmark::State& state, const RunLine& sum, int runs) {
  if (runs == 0 || sum.host <= 0) return;
  if (callgrind()) {
    state.SetLabel("host instructions of the emulation thread, under callgrind");
    state.counters["frames"] = sum.frames / runs;
    state.counters["Minsn_per_frame"] = sum.frames > 0 ? sum.host_insns / sum.frames / 1e6 : 0;
    state.counters["Minsn_total"] = sum.host_insns / runs / 1e6;
    return;
  }
  state.SetLabel("the console needs 60 frames/s (1x real time)");
  state.counters["frames_per_s"] = sum.frames / sum.host;
  state.counters["realtime_x"] = sum.console / sum.host;
  state.counters["ms_interp"] = sum.interp / runs;
  state.counters["ms_compiled"] = sum.compiled / runs;
  state.counters["ms_ovl_native"] = sum.native / runs;
  state.counters["ms_gpu"] = sum.gpu / runs;
  state.counters["ms_dma"] = sum.dma / runs;
  state.counters["ms_spu_mix"] = sum.spu / runs;
  state.counters["ms_cdrom"] = sum.cdrom / runs;
  state.counters["ms_devices"] = sum.devices / runs;
  state.counters["ms_host_frame"] = sum.host_frame / runs;
  state.counters["ms_rest"] = sum.rest / runs;
}

void run_boots(benchmark::State& state, const Boot& timed, const fs::path& folder, const char* name) {
  Boot boot = timed;
  boot.callgrind = callgrind();
  RunLine sum;
  int runs = 0;
  for (auto _ : state) {
    RunLine line;
    std::string error;
    if (!run(boot, folder, &line, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(line.host);
    add(&sum, line);
    ++runs;
  }
  report(state, sum, runs);
  keep_outputs(folder, name);
}

// overlay_compiled for a benchmark: false, the benchmark skipped with the
// reason, when the boot cannot be had.
bool overlay_boot(benchmark::State& state, const Folder& folder, int supersampling, Boot* boot) {
  std::string error;
  if (overlay_compiled(folder.path(), supersampling, boot, &error)) return true;
  state.SkipWithError(error.c_str());
  return false;
}

// The overlay compiled by the pipeline, at a supersampling scale.
void run_overlay_compiled(benchmark::State& state, const char* name, int supersampling) {
  Folder folder(name);
  Boot boot;
  if (overlay_boot(state, folder, supersampling, &boot)) run_boots(state, boot, folder.path(), name);
}

void BM_Showcase_OverlayCompiled(benchmark::State& state) { run_overlay_compiled(state, "overlay_compiled", 1); }
BENCHMARK(BM_Showcase_OverlayCompiled)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(iterations(3));

// A headless boot of exe in a folder of its own, at a supersampling scale.
void run_plain(benchmark::State& state, const char* name, const char* exe, int supersampling = 1) {
  Folder folder(name);
  Boot boot;
  boot.exe = exe;
  if (supersampling > 1) {
    std::string error;
    boot.toml = flavour_toml(folder.path(), supersampling, false, &error);
    if (boot.toml.empty()) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  run_boots(state, boot, folder.path(), name);
}

void BM_Showcase_OverlayInterpreted(benchmark::State& state) {
  run_plain(state, "overlay_interpreted", PSX_SHOWCASE_COMPILED_EXE);
}
BENCHMARK(BM_Showcase_OverlayInterpreted)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(iterations(3));

void BM_Showcase_OverlayCompiled4x(benchmark::State& state) { run_overlay_compiled(state, "overlay_compiled_4x", 4); }
BENCHMARK(BM_Showcase_OverlayCompiled4x)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(iterations(2));

void BM_Showcase_OverlayInterpreted4x(benchmark::State& state) {
  run_plain(state, "overlay_interpreted_4x", PSX_SHOWCASE_COMPILED_EXE, 4);
}
BENCHMARK(BM_Showcase_OverlayInterpreted4x)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(iterations(2));

void BM_Showcase_Interpreted(benchmark::State& state) { run_plain(state, "interpreted", PSX_SHOWCASE_EXE); }
BENCHMARK(BM_Showcase_Interpreted)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(1);

// The overlay compiled at 1x, one boot with the recorders and one without
// per iteration; the share is that of the recorded boots' time per frame.
void BM_Showcase_RecordersShare(benchmark::State& state) {
  Folder folder("recorders");
  Boot on;
  if (!overlay_boot(state, folder, 1, &on)) return;
  Boot off = on;
  off.env.push_back("PSX_BENCH_NO_RECORDERS=1");
  RunLine on_sum, off_sum;
  std::string error;
  for (auto _ : state) {
    RunLine a, b;
    if (!run(on, folder.path(), &a, &error) || !run(off, folder.path(), &b, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.SetIterationTime(a.host + b.host);
    add(&on_sum, a);
    add(&off_sum, b);
  }
  if (on_sum.host <= 0 || off_sum.host <= 0 || on_sum.frames <= 0 || off_sum.frames <= 0) return;
  const double on_ms = 1000.0 * on_sum.host / on_sum.frames, off_ms = 1000.0 * off_sum.host / off_sum.frames;
  state.counters["frames_per_s"] = on_sum.frames / on_sum.host;
  state.counters["frames_per_s_off"] = off_sum.frames / off_sum.host;
  state.counters["recorders_share"] = (on_ms - off_ms) / on_ms;
  state.SetLabel("share of host time per frame the recorders take");
}
BENCHMARK(BM_Showcase_RecordersShare)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(3);

// Both renderers in a window, the overlay compiled, unpaced; one pair of
// boots per iteration, the ratio of their summed rates.
void BM_Showcase_OpenGLToSoftware(benchmark::State& state) {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) {
    state.SkipWithError("needs a display (scripts/bench runs it under Xvfb)");
    return;
  }
  Folder folder("opengl");
  Boot boot;
  if (!overlay_boot(state, folder, 1, &boot)) return;
  boot.window = true;
  std::string error;
  double sw_frames = 0, sw_host = 0, gl_frames = 0, gl_host = 0;
  for (auto _ : state) {
    RunLine sw, gl;
    Boot gl_boot = boot;
    gl_boot.renderer = "opengl";
    if (!run(boot, folder.path(), &sw, &error) || !run(gl_boot, folder.path(), &gl, &error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    if (read_text(folder.path() / "run.log").find("GL GPU pipeline ready") == std::string::npos) {
      state.SkipWithError("the OpenGL renderer did not start");
      return;
    }
    state.SetIterationTime(sw.host + gl.host);
    sw_frames += sw.frames;
    sw_host += sw.host;
    gl_frames += gl.frames;
    gl_host += gl.host;
  }
  if (sw_host > 0 && gl_host > 0 && sw_frames > 0) {
    state.counters["gl_to_sw"] = (gl_frames / gl_host) / (sw_frames / sw_host);
    state.SetLabel("ratio only: llvmpipe's own speed means nothing");
  }
}
BENCHMARK(BM_Showcase_OpenGLToSoftware)->UseManualTime()->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
