/*
 * Answers debug requests for recorded graphics activity: GP0 commands by frame, opcode counts, the
 * A0 and C0 histories, captured quads, and the GTE registers and rings. Most handlers build their
 * JSON in a text of fixed or count-derived size, and the history, quad and frame loops start no
 * new record once it is nearly full, so a list can be shorter than its "count". The GTE rings
 * format their own entries, which gte_dump wraps in a reply. The quad capture takes two requests,
 * one to arm it and a later one to fetch the result. The frame dump bypasses printf and uses the
 * small put writers, which check no bounds.
 */
#include "runtime/debug/debug_cmd_gpu_capture.h"

#include <cstdlib>
#include <cstring>

#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/devices/gte.h"
#include "runtime/devices/gte_ext.h"
#include "runtime/gpu/gpu_diag.h"

namespace {

using ull = unsigned long long;

// A count field with its default, limited to 1..max.
int count_field(const char* line, const char* key, int def, int max) {
  // The default serves only a missing field; a given 0 or negative number is raised to 1.
  int n = def;
  debug_field_int(line, key, &n);
  return debug_clamp(n, 1, max);
}

// "newest" is true unless given as a number that is 0.
int newest_field(const char* line) {
  int v = 1;
  return debug_field_int(line, "newest", &v) ? v != 0 : 1;
}

// One GTE ring dump: dump writes the entries' text into entries_size
// bytes and returns the count emitted; reply formats the answer around it
// in reply_size bytes.
template <typename Dump, typename Reply>
void gte_dump(int id, size_t entries_size, size_t reply_size, Dump dump, Reply reply) {
  // Two buffers are needed because the reply states the emitted count ahead of the entries, and
  // that count is known only after the dump has run.
  char* entries = static_cast<char*>(std::malloc(entries_size));
  DebugText t;
  // If the first allocation failed, the text is not opened at all; if the text failed, the entries
  // must still be freed.
  if (!entries || !debug_text_open(&t, reply_size)) {
    std::free(entries);
    return send_error(id, "oom");
  }
  // Leaves a valid empty string for a dump that writes nothing.
  entries[0] = '\0';
  const int emitted = dump(entries, static_cast<int>(entries_size));
  reply(&t, emitted, entries);
  // The reply has been formatted into its own text by now, so the entries can go before it is
  // sent.
  std::free(entries);
  debug_text_send(&t);
}

// Widens before multiplying, so the product is computed in size_t and not in int.
size_t per(int count, size_t bytes) { return static_cast<size_t>(count) * bytes; }

// Writers for the frame dump, whose tens of MiB printf would take a frame's
// worth of milliseconds many times over.
template <size_t N>
char* put_text(char* p, const char (&s)[N]) {
  // N counts the literal's terminator, which is left out. The put writers return the next free
  // position and add no terminator, so the length must come from the pointers.
  std::memcpy(p, s, N - 1);
  return p + N - 1;
}

char* put_hex(char* p, uint32_t v, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  *p++ = '0';
  *p++ = 'x';
  // Starts at the highest digit wanted: two digits use shifts 4 and 0, so 0x80 gives "0x80". Bits
  // above the requested digits are dropped.
  for (int s = 4 * (digits - 1); s >= 0; s -= 4) *p++ = kDigits[(v >> s) & 15];
  return p;
}

// "0x%08X" in quotes.
char* put_hex_string(char* p, uint32_t v) {
  *p++ = '"';
  p = put_hex(p, v, 8);
  *p++ = '"';
  return p;
}

char* put_u32(char* p, uint32_t v) {
  // Ten digits hold the largest value, 4294967295.
  char digits[10];
  int n = 0;
  // Digits come out lowest first and are then copied backwards: 305 is stored as 5, 0, 3. The test
  // at the end lets 0 print one digit.
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v);
  while (n) *p++ = digits[--n];
  return p;
}

// One ring record of gpu_frame_dump into out (room for 640 bytes); the
// words stop once the text (at len before this record) reaches limit.
size_t frame_dump_entry(const GpuGp0RingRecord& e, bool first, size_t len, size_t limit, char* out) {
  char* p = out;
  if (!first) *p++ = ',';
  p = put_text(p, "{\"seq\":");
  p = put_u32(p, e.seq);
  p = put_text(p, ",\"op\":\"");
  p = put_hex(p, e.op, 2);
  p = put_text(p, "\",\"n\":");
  p = put_u32(p, e.n);
  p = put_text(p, ",\"src\":");
  p = put_hex_string(p, e.src);
  p = put_text(p, ",\"ot\":");
  p = put_u32(p, e.ot);
  p = put_text(p, ",\"pc\":");
  p = put_hex_string(p, e.pc);
  p = put_text(p, ",\"func\":");
  p = put_hex_string(p, e.func);
  p = put_text(p, ",\"ra\":");
  p = put_hex_string(p, e.ra);
  p = put_text(p, ",\"w\":[");
  // "n" above reports the full length of the command, while the ring keeps at most
  // GPU_GP0_RING_MAX_WORDS of it, so an "n" above "max_words" marks a shortened list. A word takes
  // up to 13 bytes here; raising that limit means checking the caller's 640-byte buffer.
  const int words = e.n < GPU_GP0_RING_MAX_WORDS ? e.n : GPU_GP0_RING_MAX_WORDS;
  // Adds what this record has written so far to the text before it, so the limit applies to the
  // whole reply. Stopping between words still leaves the closing brackets to be written.
  for (int k = 0; k < words && len + static_cast<size_t>(p - out) < limit; ++k) {
    if (k) *p++ = ',';
    p = put_hex_string(p, e.w[k]);
  }
  *p++ = ']';
  // Records with other opcodes get neither "csp" nor "bld".
  if (e.op == 0x80) {
    p = put_text(p, ",\"csp\":");
    p = put_hex_string(p, e.csp);
    p = put_text(p, ",\"bld\":[");
    // The list ends at its first zero or after six values.
    for (int k = 0; k < 6 && e.bld[k] && len + static_cast<size_t>(p - out) < limit; ++k) {
      if (k) *p++ = ',';
      p = put_hex_string(p, e.bld[k]);
    }
    *p++ = ']';
  }
  *p++ = '}';
  return static_cast<size_t>(p - out);
}

}  // namespace

extern "C" {

void handle_gpu_opcodes(int id, const char*) {
  // 256 ten-digit counts take about 4.9 KB.
  DebugText t;
  if (!debug_text_open(&t, 8192)) return send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"opcodes\":{", id);
  bool first = true;
  for (unsigned op = 0; op < 256; ++op) {
    const uint32_t n = gpu_get_opcode_count(static_cast<uint8_t>(op));
    // Unused opcodes are left out, so a missing key means a count of 0.
    if (!n) continue;
    t.add("%s\"0x%02X\":%u", first ? "" : ",", op, n);
    first = false;
  }
  t.add("}}");
  debug_text_send(&t);
}

void handle_gpu_ring_stats(int id, const char*) {
  // The span shows which frame numbers are worth asking handle_gpu_frame_dump for.
  uint32_t oldest = 0, newest = 0;
  gpu_gp0_ring_frame_span(&oldest, &newest);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"total\":%llu,\"capacity\":%u,\"max_words\":%u,\"oldest_frame\":%u,\"newest_frame\":%u}",
      id, static_cast<ull>(gpu_gp0_ring_total()), static_cast<unsigned>(gpu_gp0_ring_capacity()),
      static_cast<unsigned>(gpu_gp0_ring_max_words()), oldest, newest);
}

void handle_gpu_frame_dump(int id, const char* line) {
  int frame = -1;
  // A negative frame counts as missing, so frame numbers above 2147483647 cannot be requested.
  if (!debug_field_int(line, "frame", &frame) || frame < 0) return send_error(id, "missing frame");
  const int count = count_field(line, "count", 8192, 65536);
  auto* records = static_cast<GpuGp0RingRecord*>(std::malloc(sizeof(GpuGp0RingRecord) * static_cast<size_t>(count)));
  if (!records) return send_error(id, "alloc failed");
  const int n = gpu_gp0_ring_dump_frame(static_cast<uint32_t>(frame), records, count);
  // Sized by the records found, not by the count asked for. Three records give a budget of 1200, a
  // text of 1456 bytes and a word limit of 1424. With none, the budget is 0, the loop does not run
  // and the reply has an empty list.
  const size_t budget = static_cast<size_t>(n) * 400;
  DebugText t;
  if (!debug_text_open(&t, budget + 256)) {
    std::free(records);
    return send_error(id, "alloc failed");
  }
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%u,\"count\":%d,\"max_words\":%u,\"entries\":[", id,
        static_cast<uint32_t>(frame), n, static_cast<unsigned>(gpu_gp0_ring_max_words()));
  char entry[640];
  // A record starts only while the text is below the budget, so records averaging over 400 bytes
  // end the list early, although "count" still says n.
  for (int i = 0; i < n && t.len < budget; ++i) {
    // The index can decide the comma here because this loop skips no record.
    t.put(entry, frame_dump_entry(records[i], i == 0, t.len, budget + 224, entry));
  }
  t.add("]}");
  std::free(records);
  debug_text_send(&t);
}

void handle_a0_history(int id, const char*) {
  DebugText t;
  if (!debug_text_open(&t, 65536)) return send_error(id, "OOM");
  const int count = gpu_get_a0_count();
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"uploads\":[", id, count);
  bool first = true;
  // A record starts only with more than 500 bytes left in the text.
  for (int i = 0; i < count && t.len < 65036; ++i) {
    int32_t x, y, w, h, w0, w1, words, func, sp, ra, s1, s2, a0, a1, frame;
    uint32_t stk[10];
    // An index the history refuses is skipped before the two calls below, so their outputs are
    // read only for an entry that exists. "i" keeps the original index and may have gaps, which is
    // why the comma depends on first.
    if (!gpu_get_a0_history(i, &x, &y, &w, &h, &w0, &w1, &words)) continue;
    gpu_get_a0_extra(i, &func, &sp, &ra, &s1, stk);
    gpu_get_a0_src(i, &s2, &a0, &a1, &frame);
    t.add("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"words\":%d,"
          "\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"s1\":\"0x%08X\",\"s2\":\"0x%08X\","
          "\"a0\":\"0x%08X\",\"a1\":\"0x%08X\",\"frame\":%u,\"stk\":[",
          first ? "" : ",", i, x, y, w, h, w0, w1, words, func, sp, ra, s1, s2, a0, a1, frame);
    for (int k = 0; k < 10; ++k) t.add(k ? ",\"0x%08X\"" : "\"0x%08X\"", stk[k]);
    t.add("]}");
    first = false;
  }
  t.add("]}");
  debug_text_send(&t);
}

void handle_c0_history(int id, const char*) {
  DebugText t;
  if (!debug_text_open(&t, 8192)) return send_error(id, "alloc failed");
  const int count = gpu_get_c0_count();
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"reads\":[", id, count);
  bool first = true;
  // Keeps back 300 bytes, less than for the uploads, as these records carry no stack words.
  for (int i = 0; i < count && t.len < 7892; ++i) {
    int32_t x, y, w, h, func, sp, s1, w0, w1, reads;
    if (!gpu_get_c0_history(i, &x, &y, &w, &h, &func, &sp, &s1, &w0, &w1, &reads)) continue;
    t.add("%s{\"i\":%d,\"x\":%d,\"y\":%d,\"w\":%d,\"h\":%d,\"func\":\"0x%08X\",\"sp\":\"0x%08X\",\"s1\":\"0x%08X\","
          "\"fw0\":\"0x%08X\",\"fw1\":\"0x%08X\",\"reads\":%d}",
          first ? "" : ",", i, x, y, w, h, func, sp, s1, w0, w1, reads);
    first = false;
  }
  t.add("]}");
  debug_text_send(&t);
}

void handle_capture_quads(int id, const char*) {
  // Only arms the capture; the quads are fetched later with handle_get_quads.
  gpu_arm_shaded_quad_capture();
  send_ok(id);
}

void handle_get_quads(int id, const char*) {
  GpuShadedQuad* quads = nullptr;
  const int count = gpu_get_shaded_quad_capture(&quads);
  DebugText t;
  if (!debug_text_open(&t, 8192)) return send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"count\":%d,\"quads\":[", id, count);
  // The pointer is tested as well as the count, since it stays null if the capture hands out no
  // array.
  for (int i = 0; i < count && quads && t.len < 7936; ++i) {
    const GpuShadedQuad& q = quads[i];
    // The record keeps x0-x3 then y0-y3; the reply pairs them.
    t.add("%s{\"v\":[%d,%d,%d,%d,%d,%d,%d,%d],\"c\":[\"0x%06X\",\"0x%06X\",\"0x%06X\",\"0x%06X\"]}", i ? "," : "",
          q.v[0], q.v[4], q.v[1], q.v[5], q.v[2], q.v[6], q.v[3], q.v[7], q.c[0] & 0xFFFFFFu, q.c[1] & 0xFFFFFFu,
          q.c[2] & 0xFFFFFFu, q.c[3] & 0xFFFFFFu);
  }
  t.add("]}");
  debug_text_send(&t);
}

void handle_gte_state(int id, const char*) {
  const CPUState* cpu = debug_cpu_ptr;
  // There may be no CPU to look at, and the register arrays below are read straight from it.
  if (!cpu) return send_error(id, "no cpu");
  DebugText t;
  if (!debug_text_open(&t, 2048)) return send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"gte_exec\":%llu,\"gte_ctrl\":[", id, static_cast<ull>(gte_get_exec_count()));
  // Prints the stored words as they are, without going through GTE register reads. Both arrays
  // together take about 830 bytes of the 2048.
  for (int i = 0; i < 32; ++i) t.add(i ? ",\"0x%08X\"" : "\"0x%08X\"", cpu->gte_ctrl[i]);
  t.add("],\"gte_data\":[");
  for (int i = 0; i < 32; ++i) t.add(i ? ",\"0x%08X\"" : "\"0x%08X\"", cpu->gte_data[i]);
  t.add("]}");
  debug_text_send(&t);
}

void handle_gte_ring_dump(int id, const char* line) {
  const int count = count_field(line, "count", 64, 512), newest = newest_field(line);
  // A request without "frame" hands -1 to the ring's dump.
  int frame = -1;
  debug_field_int(line, "frame", &frame);
  gte_dump(
      id, per(count, 720) + 256, per(count, 720) + 512,
      [&](char* out, int size) { return gte_rtp_ring_dump_json(out, size, count, newest, frame); },
      [&](DebugText* t, int emitted, const char* entries) {
        t->add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
               static_cast<ull>(gte_rtp_ring_total()), emitted, entries);
      });
}

void handle_gte_intpl_dump(int id, const char* line) {
  const int count = count_field(line, "count", 64, 512), newest = newest_field(line);
  int frame = -1, offset = 0;
  debug_field_int(line, "frame", &frame);
  debug_field_int(line, "offset", &offset);
  // A negative offset becomes 0. There is no upper limit here, and the reply repeats the offset
  // used.
  if (offset < 0) offset = 0;
  gte_dump(
      id, per(count, 420) + 256, per(count, 420) + 512,
      [&](char* out, int size) { return gte_intpl_ring_dump_json(out, size, count, newest, frame, offset); },
      [&](DebugText* t, int emitted, const char* entries) {
        t->add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"emitted\":%d,\"offset\":%d,\"entries\":[%s]}", id,
               static_cast<ull>(gte_intpl_ring_total()), emitted, offset, entries);
      });
}

void handle_gte_frame_stats(int id, const char* line) {
  const int frames = count_field(line, "frames", 120, 512);
  gte_dump(
      id, per(frames, 96) + 256, per(frames, 96) + 384,
      [&](char* out, int size) { return gte_fstat_dump_json(out, size, frames); },
      [&](DebugText* t, int emitted, const char* entries) {
        t->add("{\"id\":%d,\"ok\":true,\"emitted\":%d,\"frames\":[%s]}", id, emitted, entries);
      });
}

void handle_gte_latch_dump(int id, const char* line) {
  // The limit is 256 here, half that of the other two entry rings, at the same 720 bytes an entry
  // as handle_gte_ring_dump.
  const int count = count_field(line, "count", 64, 256);
  gte_dump(
      id, per(count, 720) + 256, per(count, 720) + 384,
      [&](char* out, int size) { return gte_latch_dump_json(out, size, count); },
      [&](DebugText* t, int emitted, const char* entries) {
        t->add("{\"id\":%d,\"ok\":true,\"latch_total\":%llu,\"emitted\":%d,\"entries\":[%s]}", id,
               static_cast<ull>(gte_latch_total()), emitted, entries);
      });
}

}  // extern "C"
