/*
 * Handlers here read optional fields from a command's JSON line, act on probe or trace state, and
 * send one JSON reply, in pieces where it holds a list. The cycle watch and the PC probes live in
 * other modules, so their handlers mostly translate requests into calls and read the resulting
 * state back for the reply. The three trace blocks and the table of read ranges are owned here and
 * shared by the dump, clear, arm and stats commands. regtrace_server_init has to run before those
 * commands, because it allocates the blocks and seeds the table.
 */
#include "runtime/debug/debug_cmd_probe.h"

#include <cstdlib>

#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/debug_text.h"
#include "runtime/debug/pc_probe.h"
#include "runtime/debug/trace_block.h"

namespace {

using ull = unsigned long long;

// The block sizes follow from these: 262144 * 80 is 20 MiB for each of the two MMIO traces, and
// 524288 * 80 is 40 MiB for GP1.
constexpr size_t kMmioRecords = 262144, kGp1Records = 524288, kRecordBytes = 80;
TraceBlock s_mmio_trace, s_mmio_rtrace, s_gp1_trace;

// Entries 0 to s_mmio_rtrace_range_count - 1 are in use. Ranges are only appended; with the two
// defaults in place, six of the eight slots remain for handle_rtrace_arm.
PsxTraceRange s_mmio_rtrace_ranges[RTRACE_MAX_RANGES];
int s_mmio_rtrace_range_count = 0;

// Bare JSON members without the enclosing braces, passed as the body of an empty dump so that all
// three traces answer with the same keys.
constexpr char kEmptyTrace[] = "\"total\":0,\"available\":0,\"entries\":[],\"emitted\":0";

}  // namespace

extern "C" {

// A second call keeps existing blocks but sets the range count back to 2, which drops the ranges
// armed since.
void regtrace_server_init(void) {
  trace_block_alloc(&s_mmio_trace, kMmioRecords * kRecordBytes);
  trace_block_alloc(&s_mmio_rtrace, kMmioRecords * kRecordBytes);
  trace_block_alloc(&s_gp1_trace, kGp1Records * kRecordBytes);
  // Each upper bound is one past the last register byte: the CD-ROM bytes are 0x1F801800 to
  // 0x1F801803, and the words I_STAT and I_MASK start at 0x1F801070 and 0x1F801074.
  s_mmio_rtrace_ranges[0] = PsxTraceRange{0x1F801800u, 0x1F801804u};
  s_mmio_rtrace_ranges[1] = PsxTraceRange{0x1F801070u, 0x1F801078u};
  s_mmio_rtrace_range_count = 2;
}

// pc is mandatory and is read as hex with or without the prefix, so "80010000" and "0x80010000"
// give the same anchor. Without end the value stays 0, and the reply then shows region 0. The hit
// limit defaults to 16 and is held between 1 and the ring size. The reply is built from the watch
// state after arming, which is how it can show the physical addresses.
void handle_cyc_watch(int id, const char* line) {
  char text[64];
  if (!json_get_str(line, "pc", text, sizeof text)) return send_error(id, "cyc_watch requires pc");
  const char* p = text;
  if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
  const uint32_t anchor = static_cast<uint32_t>(std::strtoul(p, nullptr, 16));
  int n = 16;
  uint32_t end = 0;
  debug_field_int(line, "n", &n);
  debug_field_hex(line, "end", &end);
  debug_cyc_watch_arm(anchor, end, static_cast<uint32_t>(debug_clamp(n, 1, DEBUG_CYC_WATCH_RING)));
  const CycWatchState* w = debug_cyc_watch_state();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                        "\"end_phys\":\"0x%08X\",\"region\":%d,\"max_hits\":%u}",
                        id, w->anchor_raw, w->anchor_phys, w->end_raw, w->end_phys, w->end_phys ? 1 : 0, w->max_hits);
}

void handle_cyc_watch_dump(int id, const char*) {
  const CycWatchState* w = debug_cyc_watch_state();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"anchor\":\"0x%08X\",\"anchor_phys\":\"0x%08X\",\"end\":\"0x%08X\","
                        "\"end_phys\":\"0x%08X\",\"region\":%d,\"armed\":%d,\"max_hits\":%u,\"hits\":%u,\"entries\":[",
                        id, w->anchor_raw, w->anchor_phys, w->end_raw, w->end_phys, w->end_phys ? 1 : 0, w->armed,
                        w->max_hits, w->hits);
  // The ring size bounds the loop even if hits is larger. Entries go out in array order, and
  // hit_index identifies each hit.
  const uint32_t n = w->hits < DEBUG_CYC_WATCH_RING ? w->hits : DEBUG_CYC_WATCH_RING;
  for (uint32_t i = 0; i < n; ++i) {
    const CycWatchHit& h = w->ring[i];
    debug_server_send_fmt("%s{\"hit_index\":%u,\"pc\":\"0x%08X\",\"cycles\":%llu}", i ? "," : "", h.hit, h.addr,
                          static_cast<ull>(h.cycle));
  }
  debug_server_send_line("]}");
}

void handle_cyc_watch_clear(int id, const char*) {
  debug_cyc_watch_clear();
  send_ok(id);
}

// The reset comes first, so each request starts a new probe set, and one that ends in the error
// below has already run it. Presets are added before the pcs list, and the two can be combined.
void handle_pc_probe_arm(int id, const char* line) {
  int n = 32, set = 0;
  debug_field_int(line, "n", &n);
  pc_probe_reset(debug_clamp(n, 1, 64));
  debug_field_int(line, "qx_intro", &set);
  // 0, also the value when the field is absent, adds no preset. 1 and values without a case of
  // their own take the default branch, so qx_intro=7 acts like 1.
  switch (set) {
    case 0: break;
    case 2: pc_probe_arm_qx_intro_ot_defaults(); break;
    case 3: pc_probe_arm_qx_intro_wood_defaults(); break;
    case 4: pc_probe_arm_qx_intro_depth_defaults(); break;
    case 5: pc_probe_arm_qx_intro_wood_dl_defaults(); break;
    default: pc_probe_arm_qx_intro_defaults(); break;
  }
  char pcs[512];
  if (json_get_str(line, "pcs", pcs, sizeof pcs)) pc_probe_parse_list(pcs);
  if (pc_probe_count() == 0) return send_error(id, "pc_probe_arm needs pcs=... and/or qx_intro=1..5");
  // Arming is the last step, after the check that at least one pc is set.
  pc_probe_set_armed(1);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":1,\"n_pcs\":%d,\"sample_max\":%u,\"qx_intro\":%d}", id,
                        pc_probe_count(), static_cast<unsigned>(pc_probe_sample_max()), set);
}

void handle_pc_probe_dump(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed\":%d,\"n_pcs\":%d,\"sample_max\":%u,\"samples_n\":0,"
                        "\"slots\":[",
                        id, pc_probe_armed(), pc_probe_count(), static_cast<unsigned>(pc_probe_sample_max()));
  for (int i = 0; i < pc_probe_count(); ++i) {
    const PcProbeSlot* s = pc_probe_slot(i);
    debug_server_send_fmt("%s{\"pc\":\"0x%08X\",\"count\":%llu,\"t0_zero\":%u,\"t0_nonzero\":%u,\"last_t0\":\"0x%08X\","
                          "\"last_fp\":\"0x%08X\",\"last_v0\":\"0x%08X\",\"last_mode\":\"0x%08X\","
                          "\"last_depth\":\"0x%08X\",\"last_ot_base\":\"0x%08X\",\"last_ot_index\":\"0x%08X\","
                          "\"last_frame\":%u}",
                          i ? "," : "", s->pc, static_cast<ull>(s->count), s->t0_zero, s->t0_nonzero, s->last_t0,
                          s->last_fp, s->last_v0, s->last_mode, s->last_depth, s->last_ot_base, s->last_ot_index,
                          s->last_frame);
  }
  // Ends the slot list and opens the sample list, which stays empty to agree with the samples_n of
  // 0 sent above: only the per-slot counters are reported.
  debug_server_send_line("],\"samples\":[");
  debug_server_send_line("]}");
}

// Passing the current maximum back to the reset keeps the sample limit chosen when the probes were
// armed.
void handle_pc_probe_clear(int id, const char*) {
  pc_probe_reset(pc_probe_sample_max());
  send_ok(id);
}

// The 262144 passed here equals kMmioRecords, the number of records the block is sized for.
void handle_mmio_dump(int id, const char* line) {
  trace_block_empty_dump(id, &s_mmio_trace, "mmio trace not initialized", debug_count_text(line, 65536, 262144, 512),
                         kEmptyTrace);
}

void handle_mmio_clear(int id, const char*) {
  trace_block_reset(&s_mmio_trace);
  send_ok(id);
}

void handle_rtrace_dump(int id, const char* line) {
  trace_block_empty_dump(id, &s_mmio_rtrace, "rtrace not initialized", debug_count_text(line, 65536, 262144, 512),
                         kEmptyTrace);
}

void handle_rtrace_clear(int id, const char*) {
  trace_block_reset(&s_mmio_rtrace);
  send_ok(id);
}

// debug_field_range gets the id and answers a bad range itself, so the handler just returns. Slots
// are handed out in order: after start-up the first is 2 and the last is 7. Overlapping or
// repeated ranges each take a slot of their own.
void handle_rtrace_arm(int id, const char* line) {
  uint32_t lo, hi;
  if (!debug_field_range(id, line, &lo, &hi)) return;
  if (s_mmio_rtrace_range_count >= RTRACE_MAX_RANGES) return send_error(id, "max ranges reached");
  const int slot = s_mmio_rtrace_range_count++;
  s_mmio_rtrace_ranges[slot] = PsxTraceRange{lo, hi};
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", id, slot, lo, hi);
}

void handle_rtrace_ranges(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"count\":%d,\"ranges\":[", id, s_mmio_rtrace_range_count);
  for (int i = 0; i < s_mmio_rtrace_range_count; ++i) {
    if (i) debug_server_send_line(",");
    debug_server_send_fmt("{\"slot\":%d,\"lo\":\"0x%08X\",\"hi\":\"0x%08X\"}", i, s_mmio_rtrace_ranges[i].lo,
                          s_mmio_rtrace_ranges[i].hi);
  }
  debug_server_send_line("]}");
}

// The capacity is a number of records, not bytes.
void handle_rtrace_stats(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":0,\"capacity\":%d,\"oldest_seq\":0,\"newest_seq\":0,"
                        "\"ranges\":%d}",
                        id, static_cast<int>(kMmioRecords), s_mmio_rtrace_range_count);
}

void handle_gp1_dump(int id, const char* line) {
  trace_block_empty_dump(id, &s_gp1_trace, "gp1 trace not initialized", debug_count_text(line, 4096, 524288, 512),
                         kEmptyTrace);
}

}  // extern "C"
