// Read-outs of what the OpenGL renderer did, for the debug server and the
// front end's probes: the coherency and present rings, counters, the
// per-present backdrop snapshot, peeks at the GPU's 16-bit VRAM image and
// its comparison with the CPU copy. None of it changes what is drawn.
#include <cstdlib>
#include <cstring>

#include "runtime/core/host_hooks.h"
#include "runtime/core/psx_switch.h"
#include "runtime/gpu/gl_internal.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_nw_draw.h"

// Keeps diagnostic counters and two fixed-size history rings and hands them out through C
// functions. Recording overwrites the oldest slot and raises a 64-bit sequence number; readers ask
// by that number and get 0 if the entry has been overwritten or doesn't exist yet. The VRAM
// read-outs first flush queued batches and pending uploads, then pack the wanted area into the
// 16-bit target and read it back, so they need a ready pipeline and make the CPU wait for the GPU.
uint64_t g_draw_calls = 0;
uint64_t s_batch_total = 0, s_batch_reason[7] = {0};
uint64_t s_probe_skip = 0, s_probe_swap = 0, s_probe_dirty_marks = 0;
uint64_t s_scene_prims = 0, s_scene_prims_tex = 0;
uint64_t s_bdg_applied = 0, s_bdg_prims = 0;
uint64_t s_rt_up_diag[6] = {0};

int32_t g_bdg_applied = 0, g_bdg_prims = 0, g_bdg_clearx = 0, g_bdg_cur = 0, g_bdg_base = 0, g_bdg_w = 0,
        g_bdg_off = 0;

namespace {

// Both sizes must be powers of two, because slots are picked with a mask: entry 65537 of the first
// ring lands in slot 1.
enum : uint64_t { kCohRing = 65536, kPresRing = 4096 };

// The rings are allocated on first use.
GlCohRecord* s_coh_ring = nullptr;
uint64_t s_coh_seq = 0;
GlPresRecord* s_pres_ring = nullptr;
uint64_t s_pres_seq = 0;

int s_present_probe = -1;  // PSX_GL_PRESENT_PROBE

template <class T>
T* ring(T** r, uint64_t n) {
  // A failed allocation leaves the pointer null, so the next record tries again.
  if (!*r) *r = static_cast<T*>(std::calloc(n, sizeof(T)));
  return *r;
}

inline int16_t i16(int v) { return (int16_t)v; }

// One RGB pixel of the bound read framebuffer.
void read_rgb(int x, int y, uint8_t* r, uint8_t* g, uint8_t* b) {
  // Stays black if the read fails, as a failing glReadPixels writes nothing.
  uint8_t px[3] = {0, 0, 0};
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadPixels(x, y, 1, 1, GL_RGB, GL_UNSIGNED_BYTE, px);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  *r = px[0];
  *g = px[1];
  *b = px[2];
}

// The 16-bit image of the rectangle, after packing what it needs.
void read_raw(int x, int y, int w, int h, uint16_t* dst) {
  // Does no packing itself; callers run pack_flush over the area first. Coordinates are native,
  // without the scale.
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_raw_fbo);
  // Rows must be tightly packed in dst. With alignment 4 a row of three texels would take 8 bytes
  // instead of 6.
  glPixelStorei(GL_PACK_ALIGNMENT, 2);
  glReadPixels(x, y, w, h, GL_RED_INTEGER, GL_UNSIGNED_SHORT, dst);
  glPixelStorei(GL_PACK_ALIGNMENT, 4);
  gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
}

}  // namespace

void gl_coh_record(int kind, int x0, int y0, int x1, int y1) {
  if (GlCohRecord* r = ring(&s_coh_ring, kCohRing)) {
    GlCohRecord& e = r[s_coh_seq & (kCohRing - 1)];
    e.frame = (uint32_t)s_frame_count;
    e.kind = (uint8_t)kind;
    e.x0 = i16(x0);
    e.y0 = i16(y0);
    e.x1 = i16(x1);
    e.y1 = i16(y1);
  }
  // Counts the event even when the ring couldn't be allocated, so the total stays right.
  ++s_coh_seq;
}

void pres_record(int kind, int sx, int sy, int sw, int sh, int tx, int ty, int tw, int th) {
  GlPresRecord* r = ring(&s_pres_ring, kPresRing);
  if (!r) {
    ++s_pres_seq;
    return;
  }
  GlPresRecord& e = r[s_pres_seq & (kPresRing - 1)];
  // Clears what an older entry left in the slot, so the probe fields and hr_valid read as zero
  // when the probe doesn't fill them.
  std::memset(&e, 0, sizeof e);
  e.frame = (uint32_t)s_frame_count;
  e.ms = SDL_GetTicks();
  e.kind = (uint8_t)kind;
  e.sx = i16(sx);
  e.sy = i16(sy);
  e.sw = i16(sw);
  e.sh = i16(sh);
  e.tx = i16(tx);
  e.ty = i16(ty);
  e.tw = i16(tw);
  e.th = i16(th);
  if (psx_switch(&s_present_probe, PSX_SW_EXPERIMENTAL, "PSX_GL_PRESENT_PROBE")) {
    // Reading the error also clears it, so with the probe on a later glGetError won't see it.
    e.gl_error = (uint16_t)glGetError();
    if (tw > 0 && th > 0) {
      gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      glReadBuffer(GL_BACK);
      // Samples the centre of the target rectangle in the back buffer, so the record has to be
      // made before the swap, as present_blended does.
      read_rgb(tx + tw / 2, ty + th / 2, &e.r, &e.g, &e.b);
    }
    if (kind == 0 && sw > 0 && sh > 0 && s_raster_ok) {
      gl.BindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
      // The source rectangle is native and the target scaled: sx 0 and sw 320 at scale 2 sample
      // column 320.
      read_rgb((sx + sw / 2) * s_scale, (sy + sh / 2) * s_scale, &e.hr_r, &e.hr_g, &e.hr_b);
      e.hr_valid = 1;
    }
    gl.BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  }
  ++s_pres_seq;
}

// Latches the counts gathered since the last call into the g_ copies, then restarts them. The
// copying must come before the zeroing.
void gl_perf_present_enter(void) {
  g_bdg_applied = (int32_t)s_bdg_applied;
  g_bdg_prims = (int32_t)s_bdg_prims;
  gl_wide_state(&g_bdg_cur, &g_bdg_base, &g_bdg_w, &g_bdg_off);
  g_bdg_clearx = -999999;
  s_bdg_applied = 0;
  s_bdg_prims = 0;
  psx_ws_dbg_gate_frame_snapshot();
}

extern "C" uint64_t gl_renderer_coh_total(void) { return s_coh_seq; }
extern "C" uint64_t gl_renderer_pres_total(void) { return s_pres_seq; }

extern "C" int gl_renderer_coh_get(uint64_t n, GlCohRecord* out) {
  // The first test also keeps the subtraction from wrapping. With 70000 records made, entries 4464
  // to 69999 can be read.
  if (n >= s_coh_seq || s_coh_seq - n > kCohRing || !s_coh_ring || !out) return 0;
  *out = s_coh_ring[n & (kCohRing - 1)];
  return 1;
}

extern "C" int gl_renderer_pres_get(uint64_t n, GlPresRecord* out) {
  if (n >= s_pres_seq || s_pres_seq - n > kPresRing || !s_pres_ring || !out) return 0;
  *out = s_pres_ring[n & (kPresRing - 1)];
  return 1;
}

extern "C" void gl_renderer_runtime_diag(uint64_t out[6]) { std::memcpy(out, s_rt_up_diag, sizeof s_rt_up_diag); }

extern "C" void gl_renderer_batch_diag(uint64_t out[8]) {
  out[0] = s_batch_total;
  // Fills out[1] to out[7], one slot for each of the seven reasons.
  std::memcpy(out + 1, s_batch_reason, sizeof s_batch_reason);
}

extern "C" void gl_renderer_present_probe_reset(void) { s_probe_skip = s_probe_swap = s_probe_dirty_marks = 0; }

// Each counter is reset only if its pointer is given, so a null one keeps counting. The forced
// value is read without being changed.
extern "C" void gl_renderer_present_probe_take(uint64_t* skips, uint64_t* swaps, uint64_t* marks, int* forced) {
  if (skips) {
    *skips = s_probe_skip;
    s_probe_skip = 0;
  }
  if (swaps) {
    *swaps = s_probe_swap;
    s_probe_swap = 0;
  }
  if (marks) {
    *marks = s_probe_dirty_marks;
    s_probe_dirty_marks = 0;
  }
  if (forced) *forced = s_force_present_remaining;
}

extern "C" uint64_t gl_renderer_perf_prim_split(double* textured_fraction) {
  if (textured_fraction)
    *textured_fraction = s_scene_prims ? (double)s_scene_prims_tex / (double)s_scene_prims : 0.0;
  return s_scene_prims;
}

extern "C" int gl_renderer_perf_aggregate(int, GlPerfAggregate* out) {
  if (out) std::memset(out, 0, sizeof *out);
  return 0;
}

extern "C" void gl_renderer_diag(int32_t* gpu_dirty, int32_t uploads[5], int32_t pack[5]) {
  if (gpu_dirty) *gpu_dirty = s_gpu_dirty;
  if (uploads) {
    // With no pending rectangles the box stays zero, and so do its four reported coordinates.
    GlRect box = {};
    for (int i = 0; i < s_up_nrects; ++i)
      gl_rect_unite(&box, s_up_rects[i].x0, s_up_rects[i].y0, s_up_rects[i].x1, s_up_rects[i].y1);
    uploads[0] = s_up_nrects;
    uploads[1] = box.x0;
    uploads[2] = box.y0;
    uploads[3] = box.x1;
    uploads[4] = box.y1;
  }
  if (pack) {
    const GlRect& p = s_pack_dirty;
    pack[0] = p.valid;
    // Coordinates of a rectangle that isn't valid carry no meaning, so zeros are reported instead.
    pack[1] = p.valid ? p.x0 : 0;
    pack[2] = p.valid ? p.y0 : 0;
    pack[3] = p.valid ? p.x1 : 0;
    pack[4] = p.valid ? p.y1 : 0;
  }
}

extern "C" int gl_renderer_fbo_peek(int x, int y, int w, int h, uint16_t* dst) {
  if (!s_raster_ok || !s_ctx || !dst || w <= 0 || h <= 0 || x < 0 || y < 0 || x + w > 1024 || y + h > 512) return 0;
  // Queued primitives are part of what the image shows.
  gl_flush_batches();
  flush_cpu_upload();
  // Corners are inclusive: x 0 with w 1024 ends at 1023. Adding the area to the dirty rectangle
  // makes pack_flush cover it.
  gl_rect_unite(&s_pack_dirty, x, y, x + w - 1, y + h - 1);
  pack_flush();
  gl_coh_record(GL_COH_PEEK, x, y, x + w - 1, y + h - 1);
  read_raw(x, y, w, h, dst);
  return 1;
}

// Returns 0 on failure, otherwise one more than the number of samples. Equal images give 1, and
// since the first mismatch is sampled, a difference gives at least 2.
extern "C" int gl_renderer_vram_diff(uint32_t* count, int32_t box[4], int32_t positions[8][2],
                                     uint16_t values[8][2]) {
  if (!s_raster_ok || !s_ctx || !s_vram) return 0;
  uint16_t* gpu = static_cast<uint16_t*>(std::malloc(1024 * 512 * sizeof(uint16_t)));
  if (!gpu) return 0;
  gl_flush_batches();
  flush_cpu_upload();
  gl_rect_unite(&s_pack_dirty, 0, 0, 1023, 511);
  pack_flush();
  gl_coh_record(GL_COH_DIFF, 0, 0, 1023, 511);
  read_raw(0, 0, 1024, 512, gpu);
  uint32_t n = 0;
  int samples = 0;
  // Starts inverted so that the first mismatch sets all four sides. If the images are equal, the
  // caller gets these values.
  int32_t b[4] = {1024, 512, -1, -1};
  for (int y = 0; y < 512; ++y) {
    const uint16_t* g = gpu + y * 1024;
    const uint16_t* c = s_vram + y * 1024;
    // Skips equal rows whole, which keeps the usual near-match cheap.
    if (std::memcmp(g, c, 1024 * sizeof(uint16_t)) == 0) continue;
    for (int x = 0; x < 1024; ++x) {
      if (g[x] == c[x]) continue;
      ++n;
      if (x < b[0]) b[0] = x;
      if (y < b[1]) b[1] = y;
      if (x > b[2]) b[2] = x;
      if (y > b[3]) b[3] = y;
      // Spreads the samples out by taking mismatches 1, 978, 1955 and so on; the eighth is
      // mismatch 6840.
      if (n % 977 == 1 && samples < 8) {
        if (positions) {
          positions[samples][0] = x;
          positions[samples][1] = y;
        }
        if (values) {
          values[samples][0] = g[x];
          values[samples][1] = c[x];
        }
        ++samples;
      }
    }
  }
  std::free(gpu);
  if (count) *count = n;
  if (box) std::memcpy(box, b, sizeof b);
  return samples + 1;
}

extern "C" uint64_t gl_renderer_draw_calls(void) { return g_draw_calls; }
