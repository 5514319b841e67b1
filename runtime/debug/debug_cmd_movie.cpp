/*
 * Reports the MDEC's state, its event trace and the figures around a playing movie as JSON. The
 * event total and the events are read through two function pointers, which start at the MDEC's own
 * functions and can be swapped, so the same window arithmetic runs over either source. A trace
 * request settles its window first, copies the events into a heap buffer, formats them into a text
 * and sends that in one go.
 */
#include "runtime/debug/debug_cmd_movie.h"

#include <cstdlib>

#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/irq_poll.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/devices/sio.h"

namespace {

using ull = unsigned long long;

// Number of newest events taken to be still readable. It also caps count, and with it the size of
// the event buffer.
constexpr uint64_t kTraceHeld = 4096;

uint64_t (*s_event_total)(void) = mdec_debug_get_event_total;
uint32_t (*s_copy_events)(uint64_t, uint64_t, MdecTraceEvent*, uint32_t) = mdec_debug_copy_events;

// Kinds are numbered from 1: kind 1 is reset and kind 11 is read_underflow, while 0 and anything
// above 11 give unknown. A new name needs the bound raised with it.
const char* kind_name(uint32_t kind) {
  static const char* const names[] = {"reset",         "ctrl_write",  "cmd_begin",   "cmd_done",
                                      "decode_done",   "dma_in_start", "dma_in_end", "dma_out_start",
                                      "dma_out_end",   "output_drained", "read_underflow"};
  return kind >= 1 && kind <= 11 ? names[kind - 1] : "unknown";
}

}  // namespace

extern "C" {

void handle_mdec_state(int id, const char*) {
  MdecDebugState s{};
  mdec_debug_get_state(&s);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"command\":\"0x%08X\",\"expected_halfwords\":%u,\"input_count\":%u,\"output_size\":%u,"
      "\"output_pos\":%u,\"output_depth\":%u,\"output_signed\":%u,\"output_bit15\":%u,\"busy\":%u,\"input_full\":%u,"
      "\"enable_dma_in\":%u,\"enable_dma_out\":%u,\"last_status\":\"0x%08X\",\"decode_macroblocks\":%u,"
      "\"decode_blocks\":%u,\"decode_stop_reason\":%u,\"decode_input_pos\":%u,\"decode_input_end\":%u,"
      "\"dma_in_words\":%u,\"dma_out_words\":%u,\"dma_read_underflows\":%u,\"trace_total\":%llu}",
      id, s.command, s.expected_halfwords, s.input_count, s.output_size, s.output_pos, s.output_depth,
      s.output_signed, s.output_bit15, s.busy, s.input_full, s.enable_dma_in, s.enable_dma_out, s.last_status,
      s.decode_macroblocks, s.decode_blocks, s.decode_stop_reason, s.decode_input_pos, s.decode_input_end,
      s.dma_in_words, s.dma_out_words, s.dma_read_underflows, static_cast<ull>(s_event_total()));
}

// With a total of 10000 the oldest event is 5904 and the default window runs from 9744 to 10000. A
// seq_lo of 100 is raised to 5904 and a seq_hi beyond the total is lowered to it; the reply
// carries the window after these cuts.
void handle_mdec_trace(int id, const char* line) {
  const uint64_t total = s_event_total();
  const uint64_t oldest = total > kTraceHeld ? total - kTraceHeld : 0;
  uint64_t lo = total > 256 ? total - 256 : 0, hi = total;
  debug_field_u64(line, "seq_lo", &lo);
  debug_field_u64(line, "seq_hi", &hi);
  if (hi > total) hi = total;
  if (lo < oldest) lo = oldest;
  int count = 256;
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 1, static_cast<int>(kTraceHeld));
  auto* events = static_cast<MdecTraceEvent*>(std::malloc(sizeof(MdecTraceEvent) * static_cast<size_t>(count)));
  if (!events) return send_error(id, "oom");
  const uint32_t emitted = s_copy_events(lo, hi, events, static_cast<uint32_t>(count));
  // Allows 384 bytes per event, and the text is opened with 256 more. The loop below stops once
  // 128 bytes or fewer of the budget remain; with no events the budget is 0 and the list stays
  // empty.
  const size_t budget = static_cast<size_t>(emitted) * 384;
  DebugText t;
  if (!debug_text_open(&t, budget + 256)) {
    // The text did not open, so the event buffer is what has to be released here.
    std::free(events);
    return send_error(id, "oom");
  }
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"oldest\":%llu,\"seq_lo\":%llu,\"seq_hi\":%llu,\"entries\":[", id,
        static_cast<ull>(total), static_cast<ull>(oldest), static_cast<ull>(lo), static_cast<ull>(hi));
  for (uint32_t i = 0; i < emitted && t.len + 128 < budget; ++i) {
    const MdecTraceEvent& e = events[i];
    t.add("%s{\"seq\":%llu,\"frame\":%u,\"kind\":\"%s\",\"value\":\"0x%08X\",\"command\":\"0x%08X\","
          "\"input_count\":%u,\"expected_halfwords\":%u,\"output_size\":%u,\"output_pos\":%u,\"macroblocks\":%u,"
          "\"blocks\":%u,\"stop_reason\":%u,\"underruns\":%u}",
          i ? "," : "", static_cast<ull>(e.seq), e.frame, kind_name(e.kind), e.value, e.command, e.input_count,
          e.expected_halfwords, e.output_size, e.output_pos, e.macroblocks, e.blocks, e.stop_reason, e.underruns);
  }
  t.add("],\"emitted\":%u}", emitted);
  std::free(events);
  debug_text_send(&t);
}

void handle_fmv_state(int id, const char*) {
  int auto_skip = 0, total_table = 0, movie_id = 0, no_xa_hold = 0;
  const char* path = nullptr;
  g_psx_host.debug_settings.fmv_config(&auto_skip, &total_table, &movie_id, &no_xa_hold, &path);
  char path_text[1024];
  // A path may hold backslashes or quotes, which would break the JSON string unescaped.
  debug_json_escape(path, path_text, sizeof path_text);
  MdecDebugState s{};
  mdec_debug_get_state(&s);
  debug_server_send_fmt(
      "{\"id\":%d,\"ok\":true,\"config_path\":\"%s\",\"auto_skip_fmv\":%d,\"fmv_skip_no_xa_hold\":%d,"
      "\"fmv_skip_total_table\":\"0x%08X\",\"fmv_skip_movie_id\":\"0x%08X\",\"mdec_decode_count\":%u,"
      "\"mdec_decode_macroblocks\":%u,\"mdec_dma_out_words\":%u,\"xa_stream_active\":%d,"
      "\"cd_dataready_fires\":%llu,\"cd_irq_delivered\":%llu,\"pad1\":\"0x%04X\"}",
      id, path_text, auto_skip, no_xa_hold, static_cast<unsigned>(total_table), static_cast<unsigned>(movie_id),
      mdec_get_decode_count(), s.decode_macroblocks, s.dma_out_words, cdrom_xa_stream_active(),
      static_cast<ull>(cdrom_get_dataready_fires()), static_cast<ull>(g_cdrom_deliver_count),
      static_cast<unsigned>(sio_get_pad_buttons()));
}

void handle_mdec_trace_clear(int id, const char*) {
  // Goes to the MDEC directly, not through the source pointers, so a substituted source is not
  // cleared.
  mdec_debug_clear();
  send_ok(id);
}

void debug_movie_set_event_source_for_tests(uint64_t (*total)(void),
                                            uint32_t (*copy)(uint64_t, uint64_t, MdecTraceEvent*, uint32_t)) {
  // The pointers fall back separately, so a test can replace one and keep the MDEC's own function
  // for the other.
  s_event_total = total ? total : mdec_debug_get_event_total;
  s_copy_events = copy ? copy : mdec_debug_copy_events;
}

}  // extern "C"
