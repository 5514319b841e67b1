/*
 * Answers debug requests about the GPU's state, the geometry correction, kernel blessing, guest
 * memory and VRAM, and holds the DebugPeek helpers used by its own VRAM peek and by the OpenGL
 * one. Most handlers gather numbers through getters and format them as one JSON reply; handle_pgxp
 * also changes settings, and two of the reads can affect the guest machine. A peek runs in a fixed
 * order: debug_peek_rect sets up the structure, debug_peek_alloc gets the buffers, the caller
 * fills the pixels, debug_peek_hex turns them into text and debug_peek_free releases both buffers.
 */
#include "runtime/debug/debug_cmd_gpu.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bios_registry.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/memory/memory.h"

namespace {

// An age below this many frames counts as a half seen lately.
constexpr int kSplitRecentAge = 9;

// The "tolerance" field: after the key, blanks, double quotes and colons;
// then a number that begins with a digit, a point or a minus sign.
bool tolerance_field(const char* line, double* out) {
  // The key is searched with its quotes, so a longer name that merely contains the word does not
  // match. The first hit in the line counts, wherever it stands.
  const char* p = std::strstr(line, "\"tolerance\"");
  if (!p) return false;
  // Steps over the key, 9 letters and 2 quotes. The loop below then passes the colon and an
  // opening quote, so 0.25 and "0.25" are read alike.
  p += 11;
  while (*p == ' ' || *p == '\t' || *p == '"' || *p == ':') ++p;
  // strtod would also take words such as "inf" and "nan"; this test on the first character turns
  // them down. A minus sign gets through, so "-inf" is left for the caller to reject.
  if (!((*p >= '0' && *p <= '9') || *p == '.' || *p == '-')) return false;
  *out = std::strtod(p, nullptr);
  return true;
}

}  // namespace

extern "C" {

// Must run first on a DebugPeek: it sets both pointers to null, which lets debug_peek_free run
// even if a buffer was never obtained. x and y are not limited here, so each caller must deal with
// a rectangle that leaves VRAM.
void debug_peek_rect(const char* line, DebugPeek* p) {
  p->x = p->y = 0;
  p->w = 8;
  p->h = 1;
  p->pixels = nullptr;
  p->hex = nullptr;
  debug_field_int(line, "x", &p->x);
  debug_field_int(line, "y", &p->y);
  debug_field_int(line, "w", &p->w);
  debug_field_int(line, "h", &p->h);
  // Clamping both sides to 128 bounds a peek at 16384 pixels, or 65536 hex digits, and keeps w * h
  // at 1 or more.
  p->w = debug_clamp(p->w, 1, 128);
  p->h = debug_clamp(p->h, 1, 128);
}

int debug_peek_alloc(int id, DebugPeek* p) {
  const size_t n = static_cast<size_t>(p->w) * static_cast<size_t>(p->h);
  p->pixels = static_cast<uint16_t*>(std::malloc(n * sizeof(uint16_t)));
  // Four digits a pixel and the terminator.
  p->hex = static_cast<char*>(std::malloc(n * 4 + 1));
  if (p->pixels && p->hex) return 1;
  // One of the two allocations may have succeeded; freeing the null one does nothing.
  debug_peek_free(p);
  send_error(id, "alloc failed");
  return 0;
}

// Needs the pixels filled. The text belongs to the peek and is valid until debug_peek_free. Pixels
// follow each other without separators, so the one in column i of row j starts at digit 4 * (j * w
// + i).
const char* debug_peek_hex(DebugPeek* p) {
  static const char digits[] = "0123456789abcdef";
  const int n = p->w * p->h;
  for (int i = 0; i < n; ++i) {
    const uint16_t v = p->pixels[i];
    // The highest digit comes first, whatever the host's byte order: 0x7C1F becomes "7c1f".
    p->hex[4 * i] = digits[v >> 12];
    p->hex[4 * i + 1] = digits[(v >> 8) & 15];
    p->hex[4 * i + 2] = digits[(v >> 4) & 15];
    p->hex[4 * i + 3] = digits[v & 15];
  }
  p->hex[4 * n] = '\0';
  return p->hex;
}

void debug_peek_free(DebugPeek* p) {
  std::free(p->pixels);
  std::free(p->hex);
  // Nulling the pointers makes a second call harmless.
  p->pixels = nullptr;
  p->hex = nullptr;
}

void handle_gpu_state(int id, const char*) {
  GpuDisplayInfo d{};
  gpu_get_display_info(&d);
  const uint32_t gpustat = gpu_read_gpustat();  // counts as a GPUSTAT read
  int32_t x1, x2, y1, y2, hres1, hres2;
  gpu_get_crtc_debug(&x1, &x2, &y1, &y2, &hres1, &hres2);
  GpuDrawArea area{};
  gpu_get_draw_area(&area);
  uint64_t nop, fill, draw, env, copy;
  gpu_get_gp0_stats(&nop, &fill, &draw, &env, &copy);
  // The reply does not use split_active; its "active" is worked out below from the two ages, which
  // must both be under kSplitRecentAge. Ages 3 and 8 give 1, while 3 and 9 give 0.
  int split_active, left_age, right_age;
  gpu_vertical_split_debug(&split_active, &left_age, &right_age);
  GpuWsDebug ws{};
  gpu_ws_get_debug(&ws);
  using ull = unsigned long long;
  DebugText t;
  if (!debug_text_open(&t, 4096)) return send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"display_x\":%d,\"display_y\":%d,\"width\":%d,\"height\":%d,\"screen_offset_y\":%d,"
        "\"depth\":%d,\"depth24\":%d,\"disabled\":%d,\"h_display\":[%d,%d],\"v_display\":[%d,%d],\"hres1\":%d,"
        "\"hres2\":%d,\"gpustat\":\"0x%08X\",",
        id, d.start_x, d.start_y, d.width, d.height, d.center_offset, d.is_24bit ? 24 : 15, d.is_24bit ? 1 : 0,
        d.display_disabled, x1, x2, y1, y2, hres1, hres2, gpustat);
  t.add("\"gp0_writes\":%llu,\"gp0_nop\":%llu,\"gp0_fill\":%llu,\"gp0_draw\":%llu,\"gp0_env\":%llu,"
        "\"gp0_copy\":%llu,\"draw_area\":[%d,%d,%d,%d],\"draw_offset\":[%d,%d],"
        "\"vertical_split\":{\"active\":%d,\"left_age\":%d,\"right_age\":%d},",
        static_cast<ull>(gpu_get_gp0_count()), static_cast<ull>(nop), static_cast<ull>(fill),
        static_cast<ull>(draw), static_cast<ull>(env), static_cast<ull>(copy), area.left, area.top, area.right,
        area.bottom, area.offset_x, area.offset_y, left_age < kSplitRecentAge && right_age < kSplitRecentAge,
        left_age, right_age);
  // Opens the "ws" object, which stays open over the next pieces: "auto_ui", "aspect_cone" and
  // "terrain_angle" are nested in it. The three braces that end the last piece close
  // "terrain_angle", "ws" and the reply, so a new group must go in before them.
  t.add("\"ws\":{\"configured\":%d,\"active\":%d,\"game_mode\":%d,\"present_native_43\":%d,\"x_margin\":%d,"
        "\"activation_margin\":%d,\"squash\":[%d,%d],\"mode\":%d,\"nw_extra\":%d,\"cur_frame\":%llu,"
        "\"last_tag_frame\":%u,\"last_3d_frame\":%u,\"gte_verts\":%u,\"last_world3d_frame\":%u,\"ovh_prims\":%u,"
        "\"last_ovh_frame\":%u,",
        ws.configured, ws.active, ws.game_mode, ws.present_native_43, ws.x_margin, ws.activation_margin,
        ws.squash_num, ws.squash_den, ws.mode, ws.nw_extra, static_cast<ull>(ws.cur_frame), ws.last_tag_frame,
        ws.last_3d_frame, ws.gte_verts, ws.last_world3d_frame, ws.ovh_prims, ws.last_ovh_frame);
  t.add("\"auto_ui\":{\"configured\":%d,\"dense\":%d,\"ot_rank\":%d,\"candidates\":%llu,\"transforms\":%llu},",
        ws.auto_ui_configured, ws.dense, ws.ot_rank, static_cast<ull>(ws.candidates),
        static_cast<ull>(ws.transforms));
  t.add("\"aspect_cone\":{\"calls\":%llu,\"identity_43\":%llu,\"vanilla_keep\":%llu,\"visible_keep\":%llu,"
        "\"guard_keep\":%llu,\"hysteresis_keep\":%llu,\"outside_reject\":%llu,\"queue_reject\":%llu,"
        "\"queue_highwater\":[%u,%u,%u]},",
        static_cast<ull>(ws.cone_calls), static_cast<ull>(ws.cone_identity_43),
        static_cast<ull>(ws.cone_vanilla_keep), static_cast<ull>(ws.cone_visible_keep),
        static_cast<ull>(ws.cone_guard_keep), static_cast<ull>(ws.cone_hysteresis_keep),
        static_cast<ull>(ws.cone_outside_reject), static_cast<ull>(ws.cone_queue_reject),
        ws.cone_queue_highwater[0], ws.cone_queue_highwater[1], ws.cone_queue_highwater[2]);
  t.add("\"terrain_angle\":{\"calls\":%llu,\"identity_43\":%llu,\"max_vanilla\":%u,\"max_widened\":%u}}}",
        static_cast<ull>(ws.angle_calls), static_cast<ull>(ws.angle_identity_43), ws.angle_max_vanilla,
        ws.angle_max_widened);
  debug_text_send(&t);
}

void handle_geom_correction(int id, const char*) {
  uint32_t lookups, hits, miss_unrecorded, miss_ambiguous;
  gte_geometry_correction_stats(&lookups, &hits, &miss_unrecorded, &miss_ambiguous);
  uint64_t attempts, armed, no_correction, no_source, no_depth;
  gpu_texture_correction_stats(&attempts, &armed, &no_correction, &no_source, &no_depth);
  PGXPStats p{};
  pgxp_get_stats(&p);
  using ull = unsigned long long;
  // Two sets of counters share the reply: the outer "lookups" and misses come from the correction
  // cache, and those inside "pgxp" from PGXP itself. The casts make the 64-bit counters fit %llu
  // on platforms where uint64_t is unsigned long.
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"geometry_correction\":%d,\"geometry_vertex_hits\":%u,\"perspective_triangles\":%d,"
      "\"texcorr\":{\"attempts\":%llu,\"armed\":%llu,\"no_correction\":%llu,\"no_source\":%llu,\"no_depth\":%llu},"
      "\"lookups\":%u,\"miss_unrecorded\":%u,\"miss_ambiguous\":%u,\"pgxp\":{\"enabled\":%d,\"cpu_mode\":%d,"
      "\"tolerance\":%.3f,\"lookups\":%llu,\"dataflow_hit\":%llu,\"fallback_hit\":%llu,\"native\":%llu,"
      "\"value_mismatch\":%llu,\"trunc_reject\":%llu,\"tolerance_reject\":%llu,\"w_valid\":%llu,\"produced\":%llu,"
      "\"swc2_stores\":%llu}}",
      id, gte_geometry_correction_enabled(), hits, gpu_texture_correction_hits(), static_cast<ull>(attempts),
      static_cast<ull>(armed), static_cast<ull>(no_correction), static_cast<ull>(no_source),
      static_cast<ull>(no_depth), lookups, miss_unrecorded, miss_ambiguous, pgxp_enabled(), pgxp_cpu_mode(),
      static_cast<double>(pgxp_tolerance()), static_cast<ull>(p.lookups), static_cast<ull>(p.dataflow_hit),
      static_cast<ull>(p.fallback_hit), static_cast<ull>(p.native), static_cast<ull>(p.value_mismatch),
      static_cast<ull>(p.trunc_reject), static_cast<ull>(p.tolerance_reject), static_cast<ull>(p.w_valid),
      static_cast<ull>(p.produced), static_cast<ull>(p.swc2_stores));
}

void handle_pgxp(int id, const char* line) {
  // -1 stands for a field that was not given, and that setting stays as it is. A request with no
  // fields therefore just reports the state.
  int geometry = -1, texture = -1, cpu_mode = -1;
  debug_field_int(line, "geometry", &geometry);
  debug_field_int(line, "texture", &texture);
  debug_field_int(line, "cpu_mode", &cpu_mode);
  // Geometry goes first because the texture call below derives the PGXP enable. With "geometry"
  // alone, texture correction is set again to its current value; with both fields, the one texture
  // call does for both.
  if (geometry >= 0) gte_geometry_correction_set(geometry != 0);
  if (texture >= 0) {
    gpu_texture_correction_set(texture != 0);
  } else if (geometry >= 0) {
    // Setting texture correction again derives the PGXP enable anew.
    gpu_texture_correction_set(gpu_texture_correction_enabled());
  }
  if (cpu_mode >= 0) pgxp_set_cpu_mode(cpu_mode != 0);
  // Has a value only if tolerance_field succeeds, so the test below must keep that call first.
  // Finiteness is checked after narrowing because 1e300 is finite as a double but not as a float.
  double tolerance;
  // "-nan" or "inf" would print as text no JSON reader takes.
  if (tolerance_field(line, &tolerance) && std::isfinite(static_cast<float>(tolerance))) {
    pgxp_set_tolerance(static_cast<float>(tolerance));
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"cpu_mode\":%d,\"tolerance\":%.3f,\"suppress\":%u,"
                        "\"active\":%d}",
                        id, pgxp_enabled(), pgxp_cpu_mode(), static_cast<double>(pgxp_tolerance()),
                        static_cast<unsigned>(pgxp_test_suppress_depth()), pgxp_test_active());
}

void handle_kernel_bless(int id, const char*) {
  KernelBlessStats s{};
  psx_kernel_bless_stats(&s);
  using ull = unsigned long long;
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"entries\":%llu,\"clean\":%llu,\"mismatch\":%llu,\"native_hits\":%llu,"
                        "\"verifies\":%llu,\"invalidations\":%llu}",
                        id, static_cast<ull>(s.entries), static_cast<ull>(s.clean), static_cast<ull>(s.mismatch),
                        static_cast<ull>(s.native_hits), static_cast<ull>(s.verifies),
                        static_cast<ull>(s.invalidations));
}

void handle_mem_words(int id, const char* line) {
  uint32_t addr;
  // The address has no default, so a request without one gets an error instead of a read.
  if (!debug_field_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  int count = 16;
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 1, 256);
  DebugText t;
  // A word takes at most 13 bytes with its quotes and comma, so 32 bytes each and 256 for the head
  // leave ample room, and the loop's own length test is a second guard.
  if (!debug_text_open(&t, static_cast<size_t>(count) * 32 + 256)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"words\":[", id, addr);
  // The address is computed in 32 bits and wraps: from 0xFFFFFFFC the second word is read at 0.
  for (int i = 0; i < count && t.cap - t.len > 32; ++i) {
    // A guest load: an I/O register reads with its side effects.
    t.add(i ? ",\"0x%08X\"" : "\"0x%08X\"", psx_read_word(addr + 4u * static_cast<uint32_t>(i)));
  }
  t.add("]}");
  debug_text_send(&t);
}

void handle_vram_peek(int id, const char* line) {
  DebugPeek p;
  debug_peek_rect(line, &p);
  if (!debug_peek_alloc(id, &p)) return;
  for (int j = 0; j < p.h; ++j) {
    for (int i = 0; i < p.w; ++i) {
      // In 64 bits: x + i must not wrap into VRAM.
      const int64_t px = int64_t{p.x} + i, py = int64_t{p.y} + j;
      // Pixels outside VRAM read as 0 instead of failing the request, so the text keeps its w * h
      // layout. With x = 1020 and w = 8, the last four pixels of a row are "0000".
      const bool inside = px >= 0 && px < 1024 && py >= 0 && py < 512;
      p.pixels[j * p.w + i] = inside ? gpu_vram_peek(static_cast<uint32_t>(px), static_cast<uint32_t>(py)) : 0;
    }
  }
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"hex\":\"%s\"}", id, p.x, p.y,
                        p.w, p.h, debug_peek_hex(&p));
  debug_peek_free(&p);
}

}  // extern "C"
