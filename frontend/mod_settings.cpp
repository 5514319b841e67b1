/*
 * Checks the values that mods hand to the front end and stores the accepted ones in globals for
 * the start-up phases and the frame to read. Each setter tests its arguments before its first
 * write, so a refusal leaves the earlier settings whole, and a later accepted call replaces an
 * earlier one. Some setters write the host's own video and pacing globals too, so one choice can
 * change another: interpolation and bezel artwork both ask for the OpenGL presenter, and a fixed
 * aspect ends an adaptive one. The per-frame hooks are a separate list, run in the order it was
 * filled.
 */
#include "frontend/mod_settings.h"

#include <cstdio>
#include <vector>

#include "frontend/host_config.h"
#include "frontend/host_widescreen.h"
#include "frontend/pad_input.h"
#include "frontend/present_cadence.h"

int g_mod_controller_mode_override[2] = {-1, -1};
int g_mod_load_wall_multiplier = -1;
int g_mod_load_release_frames = -1;
int g_mod_disc_speed_divisor = -1;
int g_mod_disc_instant_rate = -1;
int g_frame_interpolation_blend = 0;
std::string g_bezel_path;

namespace {

// The list is built on first use, so a registration made during static initialisation still finds
// a constructed vector.
std::vector<ModFrameHook>& mod_frame_hooks() {
  static std::vector<ModFrameHook> hooks;
  return hooks;
}

// 4:3 <= num:den <= 32:9, both 1..99.
bool aspect_in_range(uint32_t num, uint32_t den) {
  // Cross-multiplied to stay in integers: 16:9 passes (48 >= 36 and 144 <= 288), 5:4 fails (15 <
  // 16). The limit of 99 is tested first and keeps the products far from overflow.
  return num >= 1 && num <= 99 && den >= 1 && den <= 99 && 3 * num >= 4 * den && 9 * num <= 32 * den;
}

// Zero is a request of its own: uncapped for the VBlank rate, the display's refresh for
// interpolation.
bool pace_rate_ok(uint32_t fps) { return fps == 0 || (fps >= 60 && fps <= 1000); }

// A mod may choose the OpenGL presenter; a headless run stays on the
// software renderer it was set up with.
void want_opengl() {
  if (!g_headless) g_video_renderer = 1;
}

}  // namespace

extern "C" {

int psx_mod_set_fixed_display_aspect(uint32_t num, uint32_t den) {
  if (!aspect_in_range(num, den)) {
    std::fprintf(stderr, "psxbrenmark: mod rejected invalid display aspect %u:%u\n", num, den);
    return 0;
  }
  g_video_aspect_num = static_cast<int>(num);
  g_video_aspect_den = static_cast<int>(den);
  // A caller that wants both must set the fixed aspect first, because this line would cancel an
  // adaptive one set before it.
  g_ws_adaptive_view = 0;
  std::printf("psxbrenmark: mod selected fixed display aspect %u:%u\n", num, den);
  return 1;
}

int psx_mod_set_adaptive_display_aspect(uint32_t num, uint32_t den) {
  if (!aspect_in_range(num, den)) {
    std::fprintf(stderr, "psxbrenmark: mod rejected invalid adaptive display aspect %u:%u\n", num, den);
    return 0;
  }
  // The current fixed aspect is left alone and serves as the initial one; only the upper bound
  // comes from the arguments.
  g_ws_adaptive_view = 1;
  g_ws_adaptive_max_num = static_cast<int>(num);
  g_ws_adaptive_max_den = static_cast<int>(den);
  std::printf("psxbrenmark: mod selected adaptive display aspect (initial %d:%d, range 4:3 through %u:%u)\n",
              g_video_aspect_num, g_video_aspect_den, num, den);
  return 1;
}

int psx_mod_set_native_vblank_rate(uint32_t fps) {
  if (!pace_rate_ok(fps)) {
    std::fprintf(stderr, "psxbrenmark: mod rejected invalid native VBlank rate %u FPS\n", fps);
    return 0;
  }
  // Guest and presenter periods change together: 120 gives 8.3333 ms for both, and 0 stores 0.0
  // without dividing.
  g_guest_frame_period_ms = g_frame_period_ms = fps ? 1000.0 / fps : 0.0;
  // Vsync would tie presents to the display's refresh and defeat a faster or uncapped rate. From
  // 60 down the current choice stays.
  if (fps == 0 || fps > 60) g_video_vsync = 0;
  if (fps) {
    std::printf("psxbrenmark: mod selected native guest VBlank pacing at %u FPS (%.4f ms/frame)\n", fps,
                g_frame_period_ms);
  } else {
    std::printf("psxbrenmark: mod selected uncapped native guest VBlank pacing\n");
  }
  return 1;
}

int psx_mod_set_frame_interpolation(uint32_t fps) {
  if (!pace_rate_ok(fps)) {
    std::fprintf(stderr, "psxbrenmark: mod rejected invalid interpolated frame rate %u FPS\n", fps);
    return 0;
  }
  want_opengl();
  // The frame periods are not written here, which is what keeps guest timing stock.
  g_video_vsync = 0;
  g_frame_interpolation = 1;
  g_frame_interpolation_fps = static_cast<int>(fps);
  if (fps) {
    std::printf("psxbrenmark: mod selected presentation-only temporal blending at %u presents/s; guest timing "
                "remains stock (no motion vectors)\n",
                fps);
  } else {
    std::printf("psxbrenmark: mod selected display-refresh presentation-only temporal blending; guest timing "
                "remains stock (no motion vectors)\n");
  }
  return 1;
}

int psx_mod_set_frame_interpolation_blend(uint32_t mode) {
  if (mode > 1) {
    std::fprintf(stderr, "psxbrenmark: mod rejected invalid frame-interpolation blend %u\n", mode);
    return 0;
  }
  g_frame_interpolation_blend = static_cast<int>(mode);
  std::printf("psxbrenmark: frame-interpolation blend = %s\n", mode ? "motion-adaptive clarity" : "linear crossfade");
  return 1;
}

int psx_mod_set_auto_skip_fmv(int on) {
  if (on != 0 && on != 1) {
    std::fprintf(stderr, "psxbrenmark: mod rejected invalid auto-skip-FMV value %d\n", on);
    return 0;
  }
  g_auto_skip_fmv = on;
  std::printf("psxbrenmark: mod %s automatic FMV skipping\n", on ? "enabled" : "disabled");
  return 1;
}

int psx_mod_set_bezel_artwork(const char* path) {
  if (!path || !*path) {
    std::fprintf(stderr, "psxbrenmark: mod rejected empty bezel artwork path\n");
    return 0;
  }
  // Copied into the string, so the caller's buffer need not outlive the call.
  g_bezel_path = path;
  want_opengl();
  std::printf("psxbrenmark: mod selected bezel artwork %s\n", path);
  return 1;
}

int psx_mod_set_load_acceleration(uint32_t multiplier, uint32_t release_frames) {
  // Zero is accepted for both values and is distinct from -1, which means no override.
  if (multiplier > 1024 || release_frames > 60) {
    std::fprintf(stderr, "psxbrenmark: mod rejected load acceleration (multiplier %u, release frames %u)\n",
                 multiplier, release_frames);
    return 0;
  }
  g_mod_load_wall_multiplier = static_cast<int>(multiplier);
  g_mod_load_release_frames = static_cast<int>(release_frames);
  return 1;
}

// Takes two forms: a divisor of 1 to 1024, where the budget is ignored, or divisor 0 with a budget
// of 1 to 256 for instant reads. So (4, 99) stores 4 and -1, (0, 8) stores 0 and 8, and (0, 0) is
// refused.
int psx_mod_set_disc_speed(uint32_t divisor, uint32_t instant_budget) {
  if (divisor >= 1 && divisor <= 1024) {
    g_mod_disc_speed_divisor = static_cast<int>(divisor);
    // Drops the budget of an earlier instant request, so the stored pair comes from one call.
    g_mod_disc_instant_rate = -1;
    return 1;
  }
  if (divisor == 0 && instant_budget >= 1 && instant_budget <= 256) {
    g_mod_disc_speed_divisor = 0;
    g_mod_disc_instant_rate = static_cast<int>(instant_budget);
    return 1;
  }
  std::fprintf(stderr, "psxbrenmark: mod rejected disc speed (divisor %u, instant budget %u)\n", divisor,
               instant_budget);
  return 0;
}

int psx_mod_set_controller_mode_override(uint32_t player, uint32_t mode) {
  // The player is a zero-based index into a two-element array, so this test also guards the write
  // below.
  if (player > 1 || (mode != 1 && mode != 2)) {
    std::fprintf(stderr, "psxbrenmark: mod rejected controller-mode override (player %u, mode %u)\n", player, mode);
    return 0;
  }
  g_mod_controller_mode_override[player] = static_cast<int>(mode);
  return 1;
}

int psx_mod_set_controller_presentation_policy(uint32_t player,
                                               uint32_t (*fn)(const struct ControllerPolicyRequest* request),
                                               uint32_t mode, uint32_t flag) {
  if (!fn || player > 1 || (mode != 1 && mode != 2)) {
    std::fprintf(stderr, "psxbrenmark: mod rejected controller-presentation policy (player %u, initial mode %u)\n",
                 player, mode);
    return 0;
  }
  // The function pointer is kept and called later, so it must stay valid while the policy is in
  // place. Any nonzero flag is stored as 1.
  g_mod_controller_policy[player] = {fn, static_cast<int>(mode), static_cast<uint8_t>(flag != 0)};
  return 1;
}

// An interface of this build: no plugin of it registers a frame hook.
void mod_register_frame_hook(ModFrameHook fn) {
  if (fn) mod_frame_hooks().push_back(fn);
}

void mod_run_frame_hooks(void) {
  // A hook must not register another hook from here: growing the vector can invalidate this
  // iteration.
  for (ModFrameHook fn : mod_frame_hooks()) fn();
}

}  // extern "C"
