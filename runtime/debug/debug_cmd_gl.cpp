/*
 * Answers debug requests about the OpenGL renderer, with one JSON reply for each. The ring
 * handlers clamp the wanted record count, read the ring's total and pass both to send_ring, along
 * with lambdas that write the reply's head and its records. The switch handlers set a value only
 * when the request gives one that is not negative, then report what the renderer reads back. The
 * VRAM peek takes its rectangle, buffers and hex text from the helpers it shares with the GPU
 * commands, while the comparison builds its sample list on the stack.
 */
#include "runtime/debug/debug_cmd_gl.h"

#include <SDL2/SDL.h>

#include <cstdint>

#include "runtime/core/host_hooks.h"
#include "runtime/debug/debug_cmd_gpu.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/gpu/gl_renderer.h"

namespace {

// Kind 0 and kinds past the table both print as "?". The bound of 12 must grow with the table, or
// a new kind stays nameless.
const char* coh_kind(unsigned kind) {
  static const char* const names[] = {"?",    "flush", "fill",   "copy_src", "copy", "draw",
                                      "pack", "ensure", "present", "upload",  "peek", "diff"};
  return kind < 12 ? names[kind] : "?";
}

const char* pres_kind(unsigned kind) {
  static const char* const names[] = {"vram", "wide", "cpu", "blank", "interp"};
  return kind < 5 ? names[kind] : "?";
}

// The kind is unsigned, so a negative number passed in becomes a huge one and falls to "?" instead
// of indexing before the table.
const char* front_kind(unsigned kind) {
  static const char* const names[] = {"blank", "native43", "wide", "canonical"};
  return kind < 4 ? names[kind] : "?";
}

// The newest n records of a ring, oldest first, those still held only, as
// one line: the text holds n x budget + head bytes and takes no record once
// it has reached n x budget - stop_back. open writes the reply up to the
// events' "["; add writes a record with its separator and says whether it
// did (a filter may pass it over).
template <typename Record, typename Open, typename Add>
void send_ring(int id, int n, size_t budget, size_t head, size_t stop_back, uint64_t total,
               int (*get)(uint64_t, Record*), Open open, Add add) {
  DebugText t;
  if (!debug_text_open(&t, static_cast<size_t>(n) * budget + head)) return send_error(id, "alloc failed");
  // With n = 300, budget 112, head 96 and stop_back 64, the loop stops at 33536 bytes of a
  // 33696-byte text, which leaves 160 for the last record and the closing brackets.
  const size_t stop = static_cast<size_t>(n) * budget - stop_back;
  open(&t);
  // Turns false only once a record is written, so records that are gone or filtered out leave no
  // stray comma.
  bool first = true;
  // A total of 1000 and n = 200 give sequence numbers 800 to 999. The comparison must come before
  // the subtraction: total - n is unsigned and would wrap when fewer than n records were ever
  // made.
  for (uint64_t seq = total > static_cast<uint64_t>(n) ? total - n : 0; seq < total && t.size() < stop; ++seq) {
    Record r;
    if (get(seq, &r) && add(&t, first ? "" : ",", static_cast<unsigned long long>(seq), r)) first = false;
  }
  t.add("]}");
  // Sent through "%s" so that a percent sign in the text is not taken as a format.
  debug_server_send_fmt("%s", t.text());
  debug_text_free(&t);
}

}  // namespace

extern "C" {

void handle_gl_coh_ring(int id, const char* line) {
  // A frame_min of -1 means no filter. The filter works within the newest n records and does not
  // reach further back, so a reply can hold fewer than n events although older ones would match.
  int n = 200, frame_min = -1;
  debug_field_int(line, "n", &n);
  debug_field_int(line, "frame_min", &frame_min);
  n = debug_clamp(n, 1, 8192);
  const uint64_t total = gl_renderer_coh_total();
  send_ring(
      id, n, 64, 64, 64, total, gl_renderer_coh_get,
      [&](DebugText* t) {
        t->add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, static_cast<unsigned long long>(total));
      },
      [&](DebugText* t, const char* sep, unsigned long long seq, const GlCohRecord& r) {
        if (frame_min >= 0 && r.frame < static_cast<uint32_t>(frame_min)) return false;
        t->add("%s[%llu,%u,\"%s\",%d,%d,%d,%d]", sep, seq, r.frame, coh_kind(r.kind), r.x0, r.y0, r.x1, r.y1);
        return true;
      });
}

void handle_gl_present_ring(int id, const char* line) {
  int n = 300;
  debug_field_int(line, "n", &n);
  n = debug_clamp(n, 1, 4096);
  const uint64_t total = gl_renderer_pres_total();
  send_ring(
      id, n, 112, 96, 64, total, gl_renderer_pres_get,
      [&](DebugText* t) {
        // now_ms is SDL's millisecond count, taken as the head is written and so before the
        // records are fetched.
        t->add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"now_ms\":%u,\"events\":[", id,
               static_cast<unsigned long long>(total), static_cast<unsigned>(SDL_GetTicks()));
      },
      [](DebugText* t, const char* sep, unsigned long long seq, const GlPresRecord& r) {
        // Records are bare arrays read by position, so a value added or moved here shifts the ones
        // after it for the reader.
        t->add("%s[%llu,%u,\"%s\",%u,[%d,%d,%d,%d],[%d,%d,%d,%d],[%u,%u,%u],%u,[%u,%u,%u,%u]]", sep, seq, r.frame,
               pres_kind(r.kind), r.ms, r.sx, r.sy, r.sw, r.sh, r.tx, r.ty, r.tw, r.th, r.r, r.g, r.b, r.gl_error,
               r.hr_r, r.hr_g, r.hr_b, r.hr_valid);
        return true;
      });
}

void handle_present_ring(int id, const char* line) {
  int n = 300;
  debug_field_int(line, "n", &n);
  n = debug_clamp(n, 1, 4096);
  // The front end supplies this ring through the host hooks. They are called without a null test,
  // so they must be installed before this command can run.
  const uint64_t total = g_psx_host.diag.present_ring_total();
  send_ring(
      id, n, 112, 96, 32, total, g_psx_host.diag.present_ring_get,
      [&](DebugText* t) {
        t->add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"events\":[", id, static_cast<unsigned long long>(total));
      },
      [](DebugText* t, const char* sep, unsigned long long seq, const PresentRecord& r) {
        // The byte after the flags is the owner's fallback mark, 0 but for
        // a widened frame that went out plain.
        t->add("%s[%llu,%u,\"%s\",%u,%u,%u,%u,%u,%u,%ld,%u,%u,%u]", sep, seq, r.frame, front_kind(r.kind),
               r.presented_width, r.width, r.height, r.game_mode, r.native_43, r.fallback,
               static_cast<long>(r.tag_age), r.wide_offset, r.vertices, r.overhead);
        return true;
      });
}

void handle_frame_perf(int id, const char*) {
  // The renderer keeps no timing samples (no GL timer queries).
  GlPerfAggregate all{};
  gl_renderer_perf_aggregate(-1, &all);
  send_error(id, "no frame_perf samples (GL timer queries unavailable, or no GL frames yet)");
}

void handle_gl_ws_ablate(int id, const char* line) {
  int mode = -1;
  debug_field_int(line, "mode", &mode);
  // A request without "mode" changes nothing and serves as a query.
  if (mode >= 0) gl_renderer_set_ws_ablate(mode);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mode\":%d}", id, gl_renderer_get_ws_ablate());
}

void handle_gl_interp(int id, const char*) {
  int enabled = 0, suspended = 0, valid = 0;
  double host_hz = 0, target_hz = 0;
  uint64_t swaps = 0;
  gl_renderer_interpolation_diag(&enabled, &suspended, &valid, &host_hz, &target_hz, &swaps);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"enabled\":%d,\"suspended\":%d,\"history\":%d,\"host_hz\":%.3f,"
                        "\"target_hz\":%.3f,\"swaps\":%llu}",
                        id, enabled, suspended, valid, host_hz, target_hz, static_cast<unsigned long long>(swaps));
}

void handle_gl_wide_fast(int id, const char* line) {
  int on = -1;
  debug_field_int(line, "on", &on);
  // 0 switches off and a positive number switches on; a missing field leaves the switch alone.
  if (on >= 0) gl_renderer_set_wide_fast(on != 0);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"on\":%d}", id, gl_renderer_get_wide_fast());
}

void handle_gl_fbo_peek(int id, const char* line) {
  DebugPeek p;
  debug_peek_rect(line, &p);
  static const char kRefused[] = "GL pipeline inactive or rect out of range";
  // In 64 bits: x + w must not wrap back inside.
  if (p.x < 0 || p.y < 0 || int64_t{p.x} + p.w > 1024 || int64_t{p.y} + p.h > 512) return send_error(id, kRefused);
  // The range test comes first, so a refused rectangle has no buffers to free. When this call
  // fails, it has already sent the reply.
  if (!debug_peek_alloc(id, &p)) return;
  // The buffers exist from here on, so both outcomes must run on to the debug_peek_free at the
  // end.
  if (gl_renderer_fbo_peek(p.x, p.y, p.w, p.h, p.pixels)) {
    int32_t dirty = 0, up[5] = {}, pack[5] = {};
    gl_renderer_diag(&dirty, up, pack);
    // The hex text is built while the arguments are evaluated, which works because the peek has
    // filled the pixels by then.
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"gpu_dirty\":%d,"
                          "\"pending\":[%d,%d,%d,%d,%d],\"pack\":[%d,%d,%d,%d,%d],\"hex\":\"%s\"}",
                          id, p.x, p.y, p.w, p.h, dirty, up[0], up[1], up[2], up[3], up[4], pack[0], pack[1], pack[2],
                          pack[3], pack[4], debug_peek_hex(&p));
  } else {
    send_error(id, kRefused);
  }
  debug_peek_free(&p);
}

void handle_gl_vram_diff(int id, const char*) {
  uint32_t count = 0;
  int32_t box[4];
  int32_t pos[8][2];
  uint16_t values[8][2];
  const int got = gl_renderer_vram_diff(&count, box, pos, values);
  // The result is one more than the number of samples, so 1 means an active pipeline with no
  // samples and 4 means three. The arrays above start without values and are read only past this
  // test.
  if (got <= 0) return send_error(id, "GL pipeline inactive");
  char samples[512];
  // This text writes into the stack buffer, so it needs no debug_text_free. Eight samples with
  // coordinates inside VRAM take at most 29 bytes each, 232 in all.
  DebugText t{samples, sizeof samples, 0, 0};
  // Without a sample the loop writes nothing, and the reply must still print an empty list.
  samples[0] = '\0';
  for (int i = 0; i < got - 1 && i < 8; ++i) {
    t.add("%s[%d,%d,\"0x%04X\",\"0x%04X\"]", i ? "," : "", pos[i][0], pos[i][1], values[i][0], values[i][1]);
  }
  int32_t dirty = 0;
  gl_renderer_diag(&dirty, nullptr, nullptr);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"mismatches\":%u,\"bbox\":[%d,%d,%d,%d],\"gpu_dirty\":%d,"
                        "\"samples_xy_fbo_cpu\":[%s]}",
                        id, count, box[0], box[1], box[2], box[3], dirty, samples);
}

}  // extern "C"
