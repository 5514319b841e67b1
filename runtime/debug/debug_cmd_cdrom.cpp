/*
 * Reports the CD-ROM controller's present state, its last sector and three recorded histories as
 * JSON. The state and sector commands print from a copy the controller fills in. The history
 * commands open a DebugListing over a ring, go through sequence numbers between its oldest and its
 * total, and drop slots that hold some other number. Sectors and commands are listed newest first
 * until enough match, while the trace is listed oldest first from a fixed window. The clear
 * commands empty one history each.
 */
#include "runtime/debug/debug_cmd_cdrom.h"

#include <cstdint>

#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/debug/debug_listing.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"

namespace {

using ull = unsigned long long;


const char* trace_kind(char kind) {
  // Case matters: 'S' is a sector and 's' a skipped one, 'F' a fired interrupt and 'f' a masked
  // one.
  switch (kind) {
    case 'A': return "xa_audio";
    case 'C': return "cmd";
    case 'D': return "dma";
    case 'F': return "fire_irq";
    case 'I': return "set_irq";
    case 'N': return "init";
    case 'O': return "overwrite";
    case 'R': return "read";
    case 'S': return "sector";
    case 'W': return "write";
    case 'X': return "xa_unsupported";
    case 'a': return "xa_skip";
    case 'f': return "irq_masked";
    case 's': return "sector_skip";
    default: return "unknown";
  }
}

// A separate set of letters from trace_kind: 'C' reads "exec" here and "cmd" there.
const char* command_kind(char kind) { return kind == 'C' ? "exec" : kind == 'Q' ? "queued" : "unknown"; }

// Frame bounds: -1 (the default) is no bound.
struct Frames {
  int lo = -1, hi = -1;
  void read(const char* line) {
    debug_field_int(line, "frame_lo", &lo);
    debug_field_int(line, "frame_hi", &hi);
  }
  bool keep(uint32_t frame) const {
    // The sign is tested before the cast, because -1 as unsigned would be 4294967295 and the lower
    // bound would reject nearly every frame. Both ends are inclusive: lo 100 with hi -1 keeps
    // frame 100 and later.
    return (lo < 0 || frame >= static_cast<uint32_t>(lo)) && (hi < 0 || frame <= static_cast<uint32_t>(hi));
  }
};

// Bytes as two lower-case hex digits each, while 3 bytes of the text remain.
void hex_bytes(DebugText* t, const uint8_t* bytes, unsigned n) {
  static const char digits[] = "0123456789abcdef";
  // Going on only with more than 3 bytes left keeps the two digits and the NUL after the loop
  // inside the buffer. Longer input is cut at a whole byte.
  for (unsigned i = 0; i < n && t->cap - t->len > 3; ++i) {
    // High half first, so 0xA5 becomes "a5". The digits go straight into the buffer, so the length
    // is advanced here.
    t->buf[t->len++] = digits[bytes[i] >> 4];
    t->buf[t->len++] = digits[bytes[i] & 15];
  }
  t->buf[t->len] = '\0';
}


}  // namespace

extern "C" {

void handle_cdrom_state(int id, const char*) {
  CdromDebugSnapshot s;
  // The whole reply is printed from this one copy, so the controller is not asked again between
  // fields.
  cdrom_debug_snapshot(&s);
  // Capped at the largest signed 32-bit value: a pending delay of 0x80000000 is reported as
  // 2147483647.
  const uint32_t delay = s.pending_delay > 0x7FFFFFFFu ? 0x7FFFFFFFu : s.pending_delay;
  char buf[2048];
  // The text object is laid over the stack buffer, so there is no allocation to fail. For the same
  // reason the reply leaves through debug_server_send_line and not debug_text_send.
  DebugText t{buf, sizeof buf, 0, 0};
  buf[0] = '\0';
  t.add("{\"id\":%d,\"ok\":true,\"seq\":%llu,\"has_disc\":%u,\"index\":%u,\"stat\":\"0x%02X\",\"request\":\"0x%02X\","
        "\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param_count\":%d,\"response_read\":%d,"
        "\"response_count\":%d,\"sector_available\":%u,\"sector_read_pos\":%d,\"sector_size\":%d,\"reading\":%u,"
        "\"read_msf\":[%d,%d,%d],\"read_cmd\":\"0x%02X\",\"read_delay\":%d,",
        id, static_cast<ull>(s.seq), s.has_disc, s.index, s.stat, s.request, s.irq_enable, s.irq_flag, s.mode,
        s.param_count, s.response_read, s.response_count, s.sector_available ? 1u : 0u, s.sector_read_pos,
        s.sector_size, s.reading, s.read_min, s.read_sec, s.read_sect, s.read_cmd, s.read_delay);
  t.add("\"read_hold_cycles\":%llu,\"read_hold_events\":%llu,\"int1_pended\":%llu,\"int1_lost\":%llu,"
        "\"int1_pending_now\":%u,\"accel_consumer_waits\":%llu,\"accel_consumer_wait_cycles\":%llu,"
        "\"ring_starved\":%llu,\"ring_dropped\":%llu,\"filter_file\":%u,\"filter_channel\":%u,\"muted\":%u,"
        "\"seek_msf\":[%u,%u,%u],\"pending\":{\"cmd\":\"0x%02X\",\"active\":%u,\"delay\":%u,\"phase\":%u},"
        "\"last_sector\":{\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},"
        "\"i_stat\":\"0x%08X\"}",
        static_cast<ull>(s.read_hold_cycles), static_cast<ull>(s.read_hold_events), static_cast<ull>(s.int1_pended),
        static_cast<ull>(s.int1_lost), s.int1_pending_now, static_cast<ull>(s.accel_consumer_waits),
        static_cast<ull>(s.accel_consumer_wait_cycles), static_cast<ull>(s.ring_starved),
        static_cast<ull>(s.ring_dropped), s.filter_file, s.filter_channel, s.muted, s.seek_min, s.seek_sec,
        s.seek_sect, s.pending_cmd, s.pending_active, delay, s.pending_phase, s.last_lba, s.last_size,
        s.last_frame, s.last_mode, s.last_have_raw);
  debug_server_send_line(buf);
}

void handle_cdrom_sector_dump(int id, const char* line) {
  int offset = 0, len = 128;
  debug_field_int(line, "offset", &offset);
  debug_field_int(line, "len", &len);
  // Must come before the cast to unsigned below, which would turn -1 into an offset of 4294967295.
  if (offset < 0) offset = 0;
  // The upper limit equals the size of the local array, so the copy is not asked for more than it
  // can hold.
  len = debug_clamp(len, 1, 2340);
  uint8_t bytes[2340];
  CdromLastSectorInfo info;
  const uint32_t copied = cdrom_debug_copy_last_sector(static_cast<uint32_t>(offset), static_cast<uint32_t>(len),
                                                       bytes, &info);
  DebugText t;
  // Two digits per copied byte plus the fixed fields: 2340 bytes reserve 5192. The copied count,
  // not the requested length, also goes out as len and bounds the hex text.
  if (!debug_text_open(&t, 2 * copied + 512)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"current\":{\"available\":%u,\"read_pos\":%d,\"size\":%d},\"last\":{\"lba\":%d,"
        "\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u},\"offset\":%d,\"len\":%u,\"hex\":\"",
        id, info.available, info.read_pos, info.size, info.last_lba, info.last_size, info.last_frame,
        info.last_mode, info.last_have_raw, offset, copied);
  hex_bytes(&t, bytes, copied);
  t.add("\"}");
  debug_text_send(&t);
}

void handle_cdrom_sector_history(int id, const char* line) {
  int count = 64;
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 1, static_cast<int>(CDROM_HISTORY_SIZE));
  uint32_t lba = 0;
  // The lba is read as hex, so 10 means sector 16. The flag tells a request for sector 0 from one
  // without an lba.
  const bool by_lba = debug_field_hex(line, "lba", &lba);
  const CdromSectorHistoryEntry* ring = nullptr;
  DebugListing l;
  if (!debug_listing_open(&l, id, count, 760, 504, cdrom_debug_get_sector_history(&ring), CDROM_HISTORY_SIZE)) return;
  DebugText& t = l.text;
  // seq starts one past the newest record and is lowered in the body before use: total 10 and
  // oldest 7 visit 9, 8, 7. Records that fail the filter do not use up count, so the search goes
  // further back for matches.
  for (uint64_t seq = l.total; ring && seq > l.oldest && l.emitted < count && l.room();) {
    const CdromSectorHistoryEntry& e = ring[--seq % CDROM_HISTORY_SIZE];
    // A slot is used only if it carries the number expected there; otherwise it holds a different
    // record. The lba is cast because the recorded one is compared as signed.
    if (e.seq != seq || (by_lba && e.lba != static_cast<int32_t>(lba))) continue;
    t.add("%s{\"seq\":%llu,\"lba\":%d,\"size\":%d,\"frame\":%u,\"mode\":\"0x%02X\",\"have_raw\":%u,"
          "\"raw_mode\":\"0x%02X\",\"xa_file\":%u,\"xa_channel\":%u,\"xa_submode\":\"0x%02X\",\"xa_coding\":\"0x%02X\","
          "\"data_delivered\":%u,\"xa_audio_delivered\":%u,\"skip_reason\":%u,\"bytes_len\":%u,\"hex\":\"",
          l.next(), static_cast<ull>(e.seq), e.lba, e.size, e.frame, e.mode, e.have_raw, e.raw_mode, e.xa_file,
          e.xa_channel, e.xa_submode, e.xa_coding, e.data_delivered, e.xa_audio_delivered, e.skip_reason,
          e.bytes_len);
    // Limited to the bytes the record stores, while bytes_len above is printed as recorded and may
    // be larger than the hex shown.
    hex_bytes(&t, e.bytes, e.bytes_len < sizeof e.bytes ? e.bytes_len : sizeof e.bytes);
    t.add("\"}");
  }
  debug_listing_send(&l);
}

void handle_cdrom_sector_history_clear(int id, const char*) {
  cdrom_debug_clear_sector_history();
  send_ok(id);
}

void handle_cdrom_command_history(int id, const char* line) {
  int count = 128;
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 1, static_cast<int>(CDROM_HISTORY_SIZE));
  Frames frames;
  frames.read(line);
  const CdromCommandHistoryEntry* ring = nullptr;
  DebugListing l;
  if (!debug_listing_open(&l, id, count, 640, 384, cdrom_debug_get_command_history(&ring), CDROM_HISTORY_SIZE)) return;
  DebugText& t = l.text;
  // Text length at which the parameter loop below stops: for a count of 128 it is 128 * 640 + 160
  // = 82080.
  const size_t params_stop = static_cast<size_t>(count) * 640 + 160;
  for (uint64_t seq = l.total; ring && seq > l.oldest && l.emitted < count && l.room();) {
    const CdromCommandHistoryEntry& e = ring[--seq % CDROM_HISTORY_SIZE];
    // The frame test comes before the entry is counted, so the walk continues back until count
    // matching commands are found or the ring or the room runs out.
    if (e.seq != seq || !frames.keep(e.frame)) continue;
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"frame\":%u,\"kind\":\"%s\",\"cmd\":\"0x%02X\",\"param_count\":%u,"
          "\"params\":[",
          l.next(), static_cast<ull>(e.seq), static_cast<ull>(e.cycle), e.frame, command_kind(e.kind), e.cmd,
          e.param_count);
    // At most 16 parameters are read from the record, whatever its param_count says; the reply
    // still shows the recorded number.
    const unsigned n = e.param_count < 16 ? e.param_count : 16;
    // The first parameter takes the format without a comma, so an empty list stays valid JSON.
    for (unsigned i = 0; i < n && t.len < params_stop; ++i) t.add(i ? ",\"0x%02X\"" : "\"0x%02X\"", e.params[i]);
    t.add("],\"stat\":\"0x%02X\",\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\","
          "\"mode\":\"0x%02X\",\"seek_msf\":[%u,%u,%u],\"read_msf\":[%u,%u,%u],\"read_cmd\":\"0x%02X\","
          "\"reading\":%u,\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"queued_cmd\":\"0x%02X\",\"queued\":%u,"
          "\"func\":\"0x%08X\",\"pc\":\"0x%08X\",\"i_stat\":\"0x%08X\"}",
          e.stat, e.request, e.irq_enable, e.irq_flag, e.mode, e.seek_msf[0], e.seek_msf[1], e.seek_msf[2],
          e.read_msf[0], e.read_msf[1], e.read_msf[2], e.read_cmd, e.reading, e.pending_cmd, e.pending,
          e.queued_cmd, e.queued, e.func, e.pc, e.i_stat);
  }
  debug_listing_send(&l);
}

void handle_cdrom_command_history_clear(int id, const char*) {
  cdrom_debug_clear_command_history();
  send_ok(id);
}

void handle_cdrom_trace_dump(int id, const char* line) {
  int count = 256;
  debug_field_int(line, "count", &count);
  count = debug_clamp(count, 1, static_cast<int>(CDROM_TRACE_SIZE));
  Frames frames;
  frames.read(line);
  const CdromTraceEntry* ring = nullptr;
  DebugListing l;
  if (!debug_listing_open(&l, id, count, 360, 144, cdrom_debug_get_trace(&ring), CDROM_TRACE_SIZE)) return;
  // The window is taken before the frame filter.
  for (uint64_t seq = debug_listing_window(&l, count); ring && seq < l.total && l.room(); ++seq) {
    const CdromTraceEntry& e = ring[seq % CDROM_TRACE_SIZE];
    // Skipped records are not replaced by older ones, unlike in the command history: if 10 of the
    // 256 in the window match the frames, 10 are listed.
    if (e.seq != seq || !frames.keep(e.frame)) continue;
    l.text.add("%s{\"seq\":%llu,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"w\":%u,\"func\":\"0x%08X\","
               "\"pc\":\"0x%08X\",\"frame\":%u,\"i_stat\":\"0x%08X\",\"index\":%u,\"stat\":\"0x%02X\","
               "\"request\":\"0x%02X\",\"irq_enable\":\"0x%02X\",\"irq_flag\":\"0x%02X\",\"mode\":\"0x%02X\",\"param\":%u,"
               "\"resp_read\":%u,\"resp_count\":%u,\"sector_avail\":%u,\"sector_pos\":%d,\"sector_size\":%d,"
               "\"pending_cmd\":\"0x%02X\",\"pending\":%u,\"pending_delay\":%d,\"reading\":%u,\"read_cmd\":\"0x%02X\","
               "\"read_delay\":%d}",
               l.next(), static_cast<ull>(e.seq), trace_kind(e.kind), e.addr, e.val, e.w, e.func, e.pc, e.frame,
               e.i_stat, e.index, e.stat, e.request, e.irq_enable, e.irq_flag, e.mode, e.param, e.resp_read,
               e.resp_count, e.sector_avail, e.sector_pos, e.sector_size, e.pending_cmd, e.pending,
               static_cast<int>(e.pending_delay), e.reading, e.read_cmd, e.read_delay);
  }
  debug_listing_send(&l);
}

void handle_cdrom_trace_clear(int id, const char*) {
  // Clears the trace alone; the sector and command histories have their own clear commands.
  cdrom_debug_clear_trace();
  send_ok(id);
}

}  // extern "C"
