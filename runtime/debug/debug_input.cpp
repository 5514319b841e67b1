/*
 * Holds the input state that debug commands set: a route of timed button steps, one single button
 * override, a stick override, turbo and the FMV quiet flag. The setters just store values; time
 * passes on the read side, because debug_server_get_input_override spends one frame per call. A
 * running route goes before the single override, whose frames are not spent meanwhile.
 */
#include "runtime/debug/debug_input.h"

#include "runtime/core/psx_switch.h"

namespace {

struct RouteStep {
  uint32_t frames;
  uint16_t buttons;
};

RouteStep s_input_route[DEBUG_INPUT_ROUTE_MAX];
int s_input_route_count = 0;
int s_input_route_index = 0;
uint32_t s_input_route_remaining = 0;
bool s_input_route_active = false;
int s_input_override = -1;
int s_input_frames = 0;
bool s_axis_override = false;
uint32_t s_axis_st = 0x80808080u;
int s_turbo_enabled = 0;
int s_fmv_quiet = 0;
int s_fmv_quiet_permitted = -1;

}  // namespace

extern "C" {

// The mask is read before the step advances, so a step's last frame still returns its own buttons.
// With steps {2, 0xFFFE} and {1, 0xFFFF}, three calls after the start return 0xFFFE, 0xFFFE and
// 0xFFFF; the third also ends the route, and the fourth uses the single override.
int debug_server_get_input_override(void) {
  if (s_input_route_active && s_input_route_index < s_input_route_count) {
    const int mask = s_input_route[s_input_route_index].buttons;
    // A step with 0 frames skips this countdown and holds its buttons until another route call
    // intervenes.
    if (s_input_route_remaining > 0 && --s_input_route_remaining == 0) {
      if (++s_input_route_index < s_input_route_count) {
        s_input_route_remaining = s_input_route[s_input_route_index].frames;
      } else {
        s_input_route_active = false;
      }
    }
    return mask;
  }
  const int mask = s_input_override;
  if (mask >= 0 && s_input_frames > 0 && --s_input_frames == 0) s_input_override = -1;
  return mask;
}

int debug_server_get_axis_override(uint32_t* out) {
  if (!s_axis_override) return 0;
  if (out) *out = s_axis_st;
  return 1;
}

int debug_server_turbo_enabled(void) { return s_turbo_enabled != 0; }

void debug_input_set_override(int mask, int frames) {
  s_input_override = mask;
  s_input_frames = frames;
}

void debug_input_set_axis(int on, uint32_t axes) {
  s_axis_override = on != 0;
  s_axis_st = axes;
}

void debug_input_set_turbo(int on) { s_turbo_enabled = on != 0; }

DebugInputOverride debug_input_override(void) {
  return DebugInputOverride{s_input_override, s_input_frames, s_axis_override ? 1 : 0, s_axis_st};
}

int debug_input_route_append(uint32_t frames, uint16_t buttons) {
  if (s_input_route_count >= DEBUG_INPUT_ROUTE_MAX) return 0;
  s_input_route[s_input_route_count++] = RouteStep{frames, buttons};
  return 1;
}

// The step array keeps its old contents; the zero count is what makes them invalid, so readers
// must check the count before they index.
void debug_input_route_clear(void) {
  s_input_route_count = 0;
  s_input_route_index = 0;
  s_input_route_remaining = 0;
  s_input_route_active = false;
}

void debug_input_route_start(void) {
  s_input_route_index = 0;
  s_input_route_remaining = s_input_route_count ? s_input_route[0].frames : 0;
  s_input_route_active = s_input_route_count > 0;
}

void debug_input_route_stop(void) {
  s_input_route_active = false;
  s_input_route_remaining = 0;
}

void debug_input_route_rewind(void) {
  debug_input_route_stop();
  s_input_route_index = 0;
}

DebugInputRouteStatus debug_input_route_status(void) {
  return DebugInputRouteStatus{s_input_route_active ? 1 : 0, s_input_route_count, s_input_route_index,
                               s_input_route_remaining};
}

int debug_server_set_fmv_quiet(int on) {
  const int permitted = psx_switch(&s_fmv_quiet_permitted, PSX_SW_DEFAULT_ON, "PSX_DEBUG_FMV_QUIET");
  s_fmv_quiet = on && permitted;
  return s_fmv_quiet;
}

int debug_server_fmv_quiet(void) { return s_fmv_quiet != 0; }
int debug_server_check_watchpoints(void) { return s_fmv_quiet; }

}  // extern "C"
