// The launcher's per-frame platform work: a scripted shot of the 1,100 x
// 880 window (read-back, row flip, PNG file) and the controller poll with
// eight controllers attached. The shot needs a display (scripts/bench runs
// this under Xvfb when there is none).
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <SDL.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/launcher_debug.h"
#include "launcher/launcher_input.h"
#include "launcher/launcher_platform.h"

namespace {

// Standard error to /dev/null while it lives: each shot says its line.
class QuietStderr {
 public:
  // The duplicate keeps the real standard error open while descriptor 2 points at /dev/null, and
  // the destructor copies it back onto 2.
  QuietStderr() : saved_(dup(2)) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    // Descriptor 2 now refers to /dev/null by itself, so the extra descriptor can go.
    close(null);
  }
  ~QuietStderr() {
    dup2(saved_, 2);
    close(saved_);
  }

 private:
  int saved_;
};

void BM_LauncherShot(benchmark::State& state) {
  LauncherPlatform p{};
  // The rate below is worked out from a fixed 1,100 x 880, so a drawable of another width (a
  // scaled display, say) ends the run instead of giving a false figure.
  if (!launcher_platform_open(&p, "bench", 1100, 880) || p.drawable_w != 1100) {
    state.SkipWithError("no 1100 x 880 launcher window (a display is needed)");
    launcher_platform_close(&p);
    return;
  }
  // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char dir[] = "/tmp/launcher_bench_XXXXXX";
  if (!mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(dir) + "/shot.png";
  glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  // Waits until the clear is done, so that the first timed read-back does not pay for it.
  glFinish();
  {
    // The inner scope ends before the results are reported, so only the shots are silenced.
    QuietStderr quiet;
    for (auto _ : state) {
      if (!launcher_capture_png(path.c_str(), p.drawable_w, p.drawable_h)) state.SkipWithError("shot failed");
    }
  }
  // One shot is 1100 x 880 x 3 = 2,904,000 bytes of RGB; kIsRate divides the total by the elapsed
  // time, so 100 shots in a second show as 290.4 MB/s.
  state.counters["MB/s"] = benchmark::Counter(1100.0 * 880 * 3 * static_cast<double>(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
  // rmdir removes only an empty folder, so the picture goes first.
  std::remove(path.c_str());
  rmdir(dir);
  launcher_platform_close(&p);
}
BENCHMARK(BM_LauncherShot)->Unit(benchmark::kMillisecond);

void BM_LauncherInputPoll8(benchmark::State& state) {
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
    state.SkipWithError(SDL_GetError());
    return;
  }
  std::vector<SDL_Joystick*> joys;
  for (int i = 0; i < 8; ++i) {
    SDL_VirtualJoystickDesc d;
    // Clearing the description leaves its optional callbacks null; only the fields set below
    // count.
    SDL_zero(d);
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = SDL_CONTROLLER_AXIS_MAX;
    d.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    d.vendor_id = static_cast<Uint16>(0x3000 + i);
    d.product_id = 1;
    d.name = "bench pad";
    const int index = SDL_JoystickAttachVirtualEx(&d);
    joys.push_back(SDL_JoystickOpen(index));
  }
  LauncherPadState pads[8];
  for (auto _ : state) {
    benchmark::DoNotOptimize(launcher_input_poll(pads, 8, 0));
    benchmark::DoNotOptimize(launcher_input_gamepad_at_rest(pads[7].instance_id));
  }
  // Checked outside the timed loop: the loop reads pads[7], which stands for a real pad only when
  // all eight are listed.
  if (launcher_input_poll(pads, 8, 0) != 8) state.SkipWithError("eight controllers were not listed");
  launcher_input_shutdown();
  for (SDL_Joystick* j : joys) {
    // The instance ID is read before the close, as the handle is not valid afterwards. Detaching
    // takes a device index, and indexes shift as devices go, so each pad's current index is looked
    // up by its ID.
    const SDL_JoystickID id = SDL_JoystickInstanceID(j);
    SDL_JoystickClose(j);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
  }
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
}
BENCHMARK(BM_LauncherInputPoll8)->Unit(benchmark::kMicrosecond);

}  // namespace
