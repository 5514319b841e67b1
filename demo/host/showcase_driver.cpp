/*
 * Runs a scripted, measured session of the demo under the control of environment variables. A
 * constructor hooks start() in behind the TESTBIOS reset; start() reads the switches, notes the
 * counters' starting values, then installs frame() as the vertical-blank callback and end() as an
 * exit handler. Each blank, frame() first runs the front end's own frame, then takes the shot,
 * moves the save and load round trip on and sets the pad. These functions share the one Driver
 * object s, whose frame count a state load sets back. The pad script parser at the bottom keeps no
 * state.
 */
#include "showcase_driver.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "frontend/frontend_hooks.h"
#include "frontend/host_frame.h"
#include "frontend/mod_settings.h"
#include "frontend/pad_input.h"
#include "platform/png_writer.h"
#include "platform/clock.h"
#include "psx_runtime.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_input.h"
#include "runtime/debug/phase_sampler.h"
#include "platform/hash.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/gpu/sw_renderer.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/spu/audio_trace.h"
#include "runtime/state/savestate.h"
#include "runtime/state/state_digest.h"
#include "testbios.h"

namespace {

// Turns cycle counts into console time: 33,868,800 cycles are one second.
constexpr double kCpuHz = 33868800.0;
constexpr int kSaveSlot = 0;

// The strings point into the process environment and are not owned, so the variables must stay
// unchanged until end() has run.
struct Driver {
  const char* pads = nullptr;
  const char* png = nullptr;
  uint32_t shot_at = 0;  // 0: no shot
  const char* shot = nullptr;
  const char* wav = nullptr;
  bool profile = false;
  bool hires = false;
  uint32_t save_at = 0, load_at = 0;
  struct Check {
    uint32_t first, last;
  } check[8] = {};  // ascending frame ranges; none: no state check
  // Entries of check in use. Zero also keeps state_step() from running at all.
  int checks = 0;
  uint32_t frame = 0;  // vertical blanks since the reset
  int phase = 0;                       // StatePhase
  uint32_t saved_frame = 0;
  uint64_t audio_at_save = 0, audio_at_load = 0;  // SPU output frames written by then
  // These starting values are subtracted in end(), so that work done before start() does not
  // count.
  uint64_t start_ns = 0;
  uint64_t start_cycles = 0;
  uint64_t start_interpreted = 0, start_compiled = 0;
};

Driver s;

// A variable set to an empty string counts as unset, so callers test for null only.
const char* env(const char* name) {
  const char* v = std::getenv(name);
  return v && *v ? v : nullptr;
}

// The index in kNames is the button's bit in the pad word, so the order must not change: "start"
// is bit 3, "cross" bit 14. The name is not terminated, and comparing lengths first keeps "star"
// from matching "start".
int button_bit(const char* name, size_t len) {
  static const char* const kNames[16] = {"select", "l3",  "r3", "start", "up",       "right",  "down",  "left",
                                         "l2",     "r2",  "l1", "r1",    "triangle", "circle", "cross", "square"};
  for (int b = 0; b < 16; ++b) {
    if (std::strlen(kNames[b]) == len && std::strncmp(kNames[b], name, len) == 0) return b;
  }
  return -1;
}

// A CRC-32 over the visible rows, carried from row to row and inverted once at the end. Returns 0
// when there is no display.
uint32_t display_checksum() {
  GpuDisplayInfo info;
  if (!gpu_get_display_info(&info) || info.width <= 0 || info.height <= 0) return 0;
  std::vector<uint32_t> row(static_cast<size_t>(info.width));
  uint32_t crc = 0xFFFFFFFFu;
  for (int y = 0; y < info.height; ++y) {
    gpu_display_row_argb(&info, static_cast<uint32_t>(y), row.data(), static_cast<uint32_t>(info.width));
    crc = crc32_update(crc, row.data(), row.size() * sizeof row[0]);
  }
  return ~crc;
}

void write_png(const char* path) {
  GpuDisplayInfo info;
  if (!gpu_get_display_info(&info) || info.width <= 0 || info.height <= 0) {
    std::fprintf(stderr, "showcase: no display to write to %s\n", path);
    return;
  }
  const size_t w = static_cast<size_t>(info.width), h = static_cast<size_t>(info.height);
  std::vector<uint32_t> row(w);
  std::vector<uint8_t> rgb(w * h * 3);
  for (size_t y = 0; y < h; ++y) {
    gpu_display_row_argb(&info, static_cast<uint32_t>(y), row.data(), static_cast<uint32_t>(w));
    for (size_t x = 0; x < w; ++x) {
      // Three bytes a pixel, rows without padding: at width 320, pixel x=2, y=1 starts at byte
      // 966. The alpha byte is dropped, so 0xFF102030 is stored as 10 20 30.
      uint8_t* p = &rgb[(y * w + x) * 3];
      p[0] = static_cast<uint8_t>(row[x] >> 16);
      p[1] = static_cast<uint8_t>(row[x] >> 8);
      p[2] = static_cast<uint8_t>(row[x]);
    }
  }
  if (!png_write_rgb_file(path, rgb.data(), info.width, info.height)) {
    std::fprintf(stderr, "showcase: could not write %s\n", path);
  }
}

// The state round trip: save at save_at (at the next safe point), play on
// to load_at, then load that file; the frames count on from the saved one.
enum StatePhase { kBeforeSave, kSaving, kPlaying, kLoading, kDone };

// Notes where the round trip's save and load took place. The phase test passes over saves and
// loads the driver did not ask for. The saved frame is read here and not at the request, as the
// save may land some blanks later. A load leaves the phase alone; state_step() ends it.
void state_hook(int is_load, int slot, const CPUState*) {
  if (!is_load && slot == kSaveSlot && s.phase == kSaving) {
    s.saved_frame = s.frame;
    s.audio_at_save = audio_trace_tap_total(AUDIO_TAP_SPU_OUT);
    s.phase = kPlaying;
  } else if (is_load && slot == kSaveSlot && s.phase == kLoading) {
    s.audio_at_load = audio_trace_tap_total(AUDIO_TAP_SPU_OUT);
  }
}

void state_step() {
  // Tested before the switch, so the load is requested on this same blank. A save that lands after
  // load_at is followed by the load at the next step.
  if (s.phase == kPlaying && s.frame >= s.load_at) s.phase = kLoading;
  switch (s.phase) {
    case kBeforeSave:
      // A refused request leaves the phase as it is, and the next blank tries again.
      if (s.frame >= s.save_at && savestate_request_save(kSaveSlot)) s.phase = kSaving;
      break;
    case kLoading:
      if (savestate_take_load_completed()) {
        s.frame = s.saved_frame + 1;  // this vertical blank ends the frame after the saved one
        s.phase = kDone;
      } else if (!savestate_pending()) {
        // Reached on the first pass, and again if a request is gone without a completed load.
        // While one is pending nothing is asked twice.
        savestate_request_load(kSaveSlot);
      }
      break;
    default:
      break;
  }
}

// Everything a savestate holds but the CPU registers, and the SPU apart.
void print_state_digest() {
  uint32_t core[DIGEST_CORE_PARTS];
  netplay_core_digest_parts(debug_cpu_ptr, core);
  // The order of the words is part of the digest: moving one changes the value for the same
  // machine state.
  const uint32_t words[] = {core[DIGEST_CLOCK], core[DIGEST_TIMERS], core[DIGEST_RAM],   core[DIGEST_DIRTY],
                            netplay_av_digest(), netplay_mdec_digest(), netplay_cdrom_digest(), netplay_spad_digest(),
                            netplay_dma_digest(), netplay_sio_digest()};
  const uint32_t digest = ~crc32_update(0xFFFFFFFFu, words, sizeof words);
  std::printf("showcase: state at frame %u: digest=%08X spu=%08X display=%08X", s.frame, digest, netplay_spu_digest(),
              display_checksum());
  // The SPU output written between the save and the load belongs to the
  // time line the load left: the WAV's frames [save, load) are that.
  if (s.save_at) {
    std::printf(" audio_cut=%llu:%llu", static_cast<unsigned long long>(s.audio_at_save),
                static_cast<unsigned long long>(s.audio_at_load));
  }
  std::printf("\n");
  std::fflush(stdout);
}

// The order matters: the front end's frame comes first, then the count, so the steps below see the
// finished frame under its own number. The pad comes last because a load in state_step() may have
// set s.frame back, and the script must be read at the new number.
void frame() {
  sdl_vblank_present();
  ++s.frame;
  // The count passes some frames twice around a load. With a save at 100 and a load at 200, a shot
  // at 150 is written on both passes, the second over the first.
  if (s.shot_at && s.frame == s.shot_at) {
    if (gr_backend() == GR_BACKEND_OPENGL) gl_renderer_sync_cpu();
    write_png(s.shot);
  }
  if (s.checks) {
    state_step();
    if (s.phase == kDone) {
      // The ranges do not overlap, so a frame prints at most one digest line.
      for (int i = 0; i < s.checks; ++i) {
        if (s.frame >= s.check[i].first && s.frame <= s.check[i].last) print_state_digest();
      }
    }
  }
  if (s.pads) {
    uint16_t word = 0xFFFF;
    const char* error = nullptr;
    // Worked out anew each frame, so a button is released by the word going back to 0xFFFF once
    // its hold is over.
    if (showcase_pad_script_word(s.pads, s.frame, &word, &error)) {
      debug_input_set_override(word, 1);
      const int forced = debug_server_get_input_override();
      if (forced >= 0) apply_input_override_to_sio(forced);
    }
  }
}

// Realtime is console time over host time: 10 console seconds run in 2 host seconds print 5.00.
void end() {
  const double host = static_cast<double>(platform_clock_ns() - s.start_ns) / 1e9;
  const double console = static_cast<double>(psx_cycle_count - s.start_cycles) / kCpuHz;
  std::printf("showcase: frames=%u console_seconds=%.3f host_seconds=%.3f realtime=%.2f\n", s.frame, console, host,
              host > 0 ? console / host : 0.0);
  std::printf("showcase: instructions interpreted=%llu compiled=%llu\n",
              static_cast<unsigned long long>(g_dirty_ram_insns_run - s.start_interpreted),
              static_cast<unsigned long long>(g_psx_compiled_insns - s.start_compiled));
  if (s.profile && s.frame > 0) {
    // Where the host's time went, sampled every millisecond: per frame. A
    // sample in device work or the host frame counts there, not for the
    // guest code engine that called it.
    const PhaseSamplerState* p = phase_sampler_state();
    // Samples taken in a device part while an engine was active are in both totals; taking them
    // off here lets them count once, under the part.
    const uint64_t interp = p->interp_all - p->part_over_phase[1];
    const uint64_t native = p->native_total - p->part_over_phase[2];
    const uint64_t compiled = p->static_total - p->part_over_phase[3];
    uint64_t parts = 0;
    for (int i = 1; i < PHASE_PARTS; ++i) parts += p->part_total[i];
    const uint64_t counted = interp + native + compiled + p->gpu_total + parts;
    // The counts are unsigned, so a sum above samples_all would wrap to a huge rest; it is held at
    // 0.
    const uint64_t rest = p->samples_all > counted ? p->samples_all - counted : 0;
    const double all = p->samples_all ? static_cast<double>(p->samples_all) : 1.0;
    const double per_frame = host * 1000.0 / s.frame;
    // Shares out the mean frame time by samples: at 10 ms a frame, 250 of 1000 samples are 2.5 ms.
    auto ms = [&](uint64_t n) { return per_frame * static_cast<double>(n) / all; };
    std::printf("showcase: per frame ms=%.4f interpreted=%.4f compiled=%.4f overlay_native=%.4f gpu=%.4f dma=%.4f "
                "spu_mix=%.4f cdrom=%.4f other_devices=%.4f host_frame=%.4f rest=%.4f\n",
                per_frame, ms(interp), ms(compiled), ms(native), ms(p->gpu_total), ms(p->part_total[PHASE_PART_DMA]),
                ms(p->part_total[PHASE_PART_SPU_MIX]), ms(p->part_total[PHASE_PART_CDROM]),
                ms(p->part_total[PHASE_PART_DEVICES]), ms(p->part_total[PHASE_PART_HOST_FRAME]), ms(rest));
  }
  // The hi-res copy is drawn apart from the 1x frame the PNG shows: its
  // digest tells a change in the upscaled drawing.
  if (s.hires && g_hr && g_scale > 1) {
    std::printf("showcase: hires scale=%d crc32=%08x\n", g_scale,
                crc32_compute(g_hr, sizeof(uint16_t) * static_cast<size_t>(g_hr_w) * static_cast<size_t>(g_hr_h)));
  }
  if (s.png) write_png(s.png);
  if (s.wav && audio_trace_dump_wav(AUDIO_TAP_SPU_OUT, s.wav, -1, 0) < 0) {
    std::fprintf(stderr, "showcase: could not write %s\n", s.wav);
  }
  std::fflush(stdout);
}

// "SAVE,LOAD,CHECK[,CHECK...]" into the driver's state round trip; a CHECK
// is a frame or a range FIRST-LAST of them.
bool parse_state(const char* v) {
  uint32_t n[2] = {};
  int count = 0;
  for (const char* p = v;; ++p) {
    char* end = nullptr;
    const unsigned long first = std::strtoul(p, &end, 10);
    if (end == p || first > 0xFFFFFFFFu) return false;
    unsigned long last = first;
    p = end;
    // Only from the third number on may a range stand; in SAVE or LOAD the '-' fails the comma
    // test below.
    if (*p == '-' && count >= 2) {
      last = std::strtoul(p + 1, &end, 10);
      if (end == p + 1 || last < first || last > 0xFFFFFFFFu) return false;
      p = end;
    }
    if (count < 2) {
      n[count] = static_cast<uint32_t>(first);
    } else {
      // Refuses a ninth check, one at or before SAVE, which the count no longer meets after the
      // load, and one that does not lie beyond the check before it.
      if (s.checks == int(sizeof s.check / sizeof s.check[0]) || first <= n[0] ||
          (s.checks > 0 && first <= s.check[s.checks - 1].last)) {
        return false;
      }
      s.check[s.checks++] = {static_cast<uint32_t>(first), static_cast<uint32_t>(last)};
    }
    ++count;
    if (*p == '\0') break;
    if (*p != ',') return false;
  }
  if (count < 3 || n[1] < n[0]) return false;
  s.save_at = n[0];
  s.load_at = n[1];
  return true;
}

void start() {
  s.pads = env("PSX_SHOWCASE_PADS");
  s.png = env("PSX_SHOWCASE_PNG");
  s.wav = env("PSX_SHOWCASE_WAV");
  // Only presence counts for this switch and the next: a value of "0" turns them on too.
  s.profile = env("PSX_SHOWCASE_PROFILE") != nullptr;
  s.hires = env("PSX_SHOWCASE_HIRES") != nullptr;
  if (s.profile) phase_sampler_start();
  if (env("PSX_SHOWCASE_UNCAPPED")) psx_mod_set_native_vblank_rate(0);
  if (s.pads) {
    uint16_t word;
    const char* error = nullptr;
    // A trial run at frame 0. The parser walks the whole script whatever the frame, so an error
    // anywhere shows here once and turns the pad script off.
    if (!showcase_pad_script_word(s.pads, 0, &word, &error)) {
      std::fprintf(stderr, "showcase: PSX_SHOWCASE_PADS: %s\n", error);
      s.pads = nullptr;
    }
  }
  if (const char* v = env("PSX_SHOWCASE_SHOT")) {
    char* end = nullptr;
    const unsigned long at = std::strtoul(v, &end, 10);
    // Needs a frame above 0 and a path that is not empty, as in "120:shot.png".
    if (end != v && *end == ':' && end[1] && at > 0) {
      s.shot_at = static_cast<uint32_t>(at);
      s.shot = end + 1;
    } else {
      std::fprintf(stderr, "showcase: PSX_SHOWCASE_SHOT wants \"FRAME:PATH\"\n");
    }
  }
  if (const char* v = env("PSX_SHOWCASE_STATE")) {
    if (parse_state(v)) {
      // With SAVE 0 there is no round trip: the phase starts at kDone, and the checks apply to the
      // plain run.
      s.phase = s.save_at ? kBeforeSave : kDone;
      savestate_set_test_hook(state_hook);
    } else {
      s.checks = 0;
      std::fprintf(stderr,
                   "showcase: PSX_SHOWCASE_STATE wants \"SAVE,LOAD,CHECK[,CHECK...]\" frames (a CHECK may be "
                   "a range FIRST-LAST), SAVE <= LOAD, SAVE < each CHECK, at most %zu checks in ascending order\n",
                   sizeof s.check / sizeof s.check[0]);
    }
  }
  // Read after the switches are parsed, so that the set-up is not measured.
  s.start_ns = platform_clock_ns();
  s.start_cycles = psx_cycle_count;
  s.start_interpreted = g_dirty_ram_insns_run;
  s.start_compiled = g_psx_compiled_insns;
  gpu_set_vblank_callback(frame);
  std::atexit(end);
}

// Runs before main, so the hook is in place by the time the reset calls it.
__attribute__((constructor)) void install() { testbios_after_reset = start; }

}  // namespace

// Goes through the whole script on each call. Items whose frames overlap add up, and an empty
// script gives the idle word. On an error *word is left untouched.
extern "C" int showcase_pad_script_word(const char* script, uint32_t frame, uint16_t* word, const char** error) {
  uint16_t out = 0xFFFF;
  const char* p = script;
  while (*p) {
    char* end = nullptr;
    const unsigned long at = std::strtoul(p, &end, 10);
    if (end == p || *end != ':') {
      *error = "an item does not start with \"FRAME:\"";
      return 0;
    }
    p = end + 1;
    uint16_t mask = 0;
    for (;;) {
      size_t len = 0;
      while (p[len] >= 'a' && p[len] <= 'z') ++len;
      const int bit = button_bit(p, len);
      // Also taken when no letter follows the ':' or '+', as no button has an empty name.
      if (bit < 0) {
        *error = "unknown button name";
        return 0;
      }
      mask = static_cast<uint16_t>(mask | 1u << bit);
      p += len;
      if (*p != '+') break;
      ++p;
    }
    // Without a hold length the press lasts one frame.
    unsigned long frames = 1;
    if (*p == ':') {
      frames = std::strtoul(p + 1, &end, 10);
      if (end == p + 1 || frames == 0) {
        *error = "a hold of no frames";
        return 0;
      }
      p = end;
    }
    if (*p == ',') {
      ++p;
    } else if (*p) {
      *error = "items are split by ','";
      return 0;
    }
    // "10:cross:3" covers frames 10, 11 and 12 and clears bit 14, giving 0xBFFF. Subtracting after
    // the first test avoids the overflow that at + frames could have with a very long hold.
    if (frame >= at && frame - at < frames) out = static_cast<uint16_t>(out & ~mask);
  }
  *word = out;
  return 1;
}
