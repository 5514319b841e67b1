/*
 * Holds the hooks through which the console calls its host and the mod runtime, with a default
 * answer for every host entry. g_psx_host starts as a copy of kNoHost, so callers can use any
 * entry without testing it for null. psx_host_set_hooks rebuilds that table from the defaults and
 * lays the host's non-null entries over them. The mod hooks are separate plain pointers that stay
 * null until registered, so their callers must test them.
 */
#include "runtime/core/host_hooks.h"

#include <cstring>

uint64_t s_frame_count = 0;
uint32_t g_overlay_region_floor = PSX_OVERLAY_REGION_FLOOR_DEFAULT;
uint32_t g_text_image_lo = PSX_TEXT_IMAGE_LO_DEFAULT;

void (*g_psx_mod_dispatch_hook)(uint32_t) = nullptr;
void (*g_psx_mod_vblank_hook)(void) = nullptr;
void (*g_psx_mod_sector_hook)(uint32_t, int, uint8_t*, uint32_t) = nullptr;
void (*g_psx_mod_function_entry_hook)(CPUState*, uint32_t) = nullptr;

namespace {

// A console without a host: nothing shown, nothing kept, nothing accepted.
// The debug server may still flip the two switches.
int s_turbo_loads = 0;
int s_audio_sink = 0;

void none_notify(int, int, int) {}
void none(void) {}
int zero(void) { return 0; }
// Outputs are cleared as well as 0 returned, so a caller that reads them anyway sees a null image
// of size 0 by 0. Each pointer may be null.
int zero_image(uint32_t** pixels, int* width, int* height) {
  if (pixels) *pixels = nullptr;
  if (width) *width = 0;
  if (height) *height = 0;
  return 0;
}
// Leaves an empty string whenever there is room for the terminator, so the buffer can be printed
// whatever the return value.
int zero_take(char* buffer, int size) {
  if (buffer && size > 0) buffer[0] = '\0';
  return 0;
}
void none_int(int) {}
// Hands back the caller's own buffer, emptied, so the result can go straight into a format call;
// it is null only if buf was.
const char* empty_label(int, char* buf, size_t size) {
  if (buf && size) buf[0] = '\0';
  return buf;
}
int zero_set_scanlines(int, float) { return 0; }
int zero_get_scanlines(float* strength) {
  if (strength) *strength = 0.0f;
  return 0;
}
// The path is the literal text "(null)" rather than a null pointer, so a caller can print it as a
// string.
void no_fmv_config(int* auto_skip, int* total_table, int* movie_id, int* no_xa_hold, const char** config_path) {
  if (auto_skip) *auto_skip = 0;
  if (total_table) *total_table = 0;
  if (movie_id) *movie_id = 0;
  if (no_xa_hold) *no_xa_hold = 0;
  if (config_path) *config_path = "(null)";
}
// These two switches remember what was set, but nothing acts on them here: the frame counts stay 0
// and the sink reports itself inactive even when its switch is 1.
int turbo_loads(void) { return s_turbo_loads; }
void set_turbo_loads(int on) { s_turbo_loads = on; }
int audio_sink(void) { return s_audio_sink; }
void set_audio_sink(int on) { s_audio_sink = on; }
int refuse_path(const char*) { return 0; }
unsigned zero_unsigned(void) { return 0; }
uint64_t zero_total(void) { return 0; }
// The output record is left untouched; 0 tells the caller not to read it. The matching totals are
// 0 too, so a reader walking the ring has no record to ask for.
int no_present(uint64_t, PresentRecord*) { return 0; }
int no_transition(uint64_t, LoadTransitionRecord*) { return 0; }
// The 0 from zero_take doubles as the length written, which agrees with the empty string left in
// the buffer.
int no_json(char* buffer, int size) { return zero_take(buffer, size); }
int no_json_n(char* buffer, int size, int) { return zero_take(buffer, size); }
int no_audio(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflows, double* correction,
             int* legacy, int* host_rate) {
  if (fill_ms) *fill_ms = 0;
  if (target_ms) *target_ms = 0;
  if (underruns) *underruns = 0;
  if (overflows) *overflows = 0;
  if (correction) *correction = 0;
  if (legacy) *legacy = 0;
  if (host_rate) *host_rate = 0;
  return 0;
}
// For the mod settings 0 means refused, so a mod can tell that its request had no effect.
int refuse_pair(uint32_t, uint32_t) { return 0; }
int refuse_one(uint32_t) { return 0; }
int refuse_flag(int) { return 0; }
int refuse_policy(uint32_t, uint32_t (*)(const ControllerPolicyRequest*), uint32_t, uint32_t) { return 0; }

// Every entry must be named here: one left out would be null, and psx_host_set_hooks would have no
// default to fall back on. A new entry in the header needs a line in this table.
const PsxHostHooks kNoHost = {
    .savestate =
        {
            .notify = none_notify,
            .loaded = none,
            .rb_snap_loaded = none,
            .key_label = empty_label,
        },
    .presenter =
        {
            .osd_needs_present = zero,
            .osd_image = zero_image,
            .osd_volume_image = zero_image,
            .osd_present_done = none,
            .shot_take = zero_take,
            .shot_done = none_int,
            .latency_mark = none_int,
            .vsync_owns_cadence = zero,
        },
    .debug_settings =
        {
            .set_scanlines = zero_set_scanlines,
            .get_scanlines = zero_get_scanlines,
            .set_native_wide = none_int,
            .get_native_wide = zero,
            .fmv_config = no_fmv_config,
            .turbo_loads = turbo_loads,
            .set_turbo_loads = set_turbo_loads,
            .turbo_loads_frames = zero_total,
            .turbo_audio_sink = audio_sink,
            .set_turbo_audio_sink = set_audio_sink,
            .turbo_audio_sink_active = zero,
            .turbo_audio_sink_frames = zero_total,
        },
    .mod_settings =
        {
            .set_fixed_display_aspect = refuse_pair,
            .set_adaptive_display_aspect = refuse_pair,
            .set_native_vblank_rate = refuse_one,
            .set_frame_interpolation = refuse_one,
            .set_frame_interpolation_blend = refuse_one,
            .set_auto_skip_fmv = refuse_flag,
            .set_bezel_artwork = refuse_path,
            .set_load_acceleration = refuse_pair,
            .set_disc_speed = refuse_pair,
            .set_controller_mode_override = refuse_pair,
            .set_controller_presentation_policy = refuse_policy,
        },
    .diag =
        {
            .shot_request = refuse_path,
            .shot_seq = zero_unsigned,
            .shot_ok = zero_unsigned,
            .present_ring_total = zero_total,
            .present_ring_get = no_present,
            .load_transition_total = zero_total,
            .load_transition_get = no_transition,
            .stack_profile_json = no_json,
            .latency_summary_json = no_json_n,
            .latency_dump_json = no_json_n,
            .audio_out_stats = no_audio,
            .present_vsync_disabled = zero,
            .present_slow_count = zero_unsigned,
        },
};

// The table is walked entry by entry: it holds function pointers alone, one
// slot each, with no padding between them.
using Slot = void (*)(void);
// Counts slots across all five sub-tables, so adding an entry to one of them needs no change to
// the copy loop. A field that is not a function pointer does not belong in the table, since the
// loop reads every slot as one.
constexpr size_t kSlots = sizeof(PsxHostHooks) / sizeof(Slot);
static_assert(sizeof(PsxHostHooks) % sizeof(Slot) == 0 && alignof(PsxHostHooks) == alignof(Slot),
              "the host table holds function pointers only");

}  // namespace

// Callers reach the host through this copy, which keeps kNoHost unchanged as the source for later
// resets.
PsxHostHooks g_psx_host = kNoHost;

extern "C" void psx_host_set_hooks(const PsxHostHooks* hooks) {
  // Starting from the defaults means nothing survives from an earlier table. It also means that
  // passing g_psx_host itself gives the defaults, as it is overwritten before being read.
  g_psx_host = kNoHost;
  if (!hooks) return;
  // g++ does not warn about a designated initialiser left out: an entry the
  // host forgets keeps the no-host answer rather than calling null.
  const auto* from = reinterpret_cast<const unsigned char*>(hooks);
  // Entries are copied by value, so the caller's table need not outlive the call, though the
  // functions it names must.
  auto* to = reinterpret_cast<unsigned char*>(&g_psx_host);
  for (size_t i = 0; i < kSlots; ++i) {
    Slot entry;
    std::memcpy(&entry, from + i * sizeof entry, sizeof entry);
    if (entry) std::memcpy(to + i * sizeof entry, &entry, sizeof entry);
  }
}

// Replaces all three together: a null argument removes that hook rather than keeping the earlier
// one. The function-entry hook is not affected.
extern "C" void psx_host_set_mod_hooks(void (*dispatch)(uint32_t), void (*vblank)(void),
                                       void (*sector)(uint32_t, int, uint8_t*, uint32_t)) {
  g_psx_mod_dispatch_hook = dispatch;
  g_psx_mod_vblank_hook = vblank;
  g_psx_mod_sector_hook = sector;
}

extern "C" void psx_host_set_mod_function_entry_hook(void (*entry)(CPUState*, uint32_t)) {
  g_psx_mod_function_entry_hook = entry;
}
