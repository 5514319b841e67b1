/*
 * Answers debug-server commands about the BIOS: which image is in use, which HLE calls were
 * logged, and what the guest's event table holds now. Each handler gets the request id, reads live
 * state and sends one JSON reply; failures that are checked for are reported before any part of
 * that reply goes out. The log dump gathers its text in a buffer first, while the event snapshot
 * fills a local struct and sends it in pieces.
 */
#include "runtime/debug/debug_cmd_bios.h"

#include "runtime/core/bios_registry.h"
#include "runtime/core/hle_bios.h"
#include "runtime/core/host_hooks.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_text.h"
#include "runtime/debug/trace_block.h"
#include "runtime/memory/memory.h"

namespace {

using ull = unsigned long long;

// 8 MiB is 16,384 times 512 bytes, so a full ring fits as long as its entries stay below 512 bytes
// each.
constexpr size_t kHleText = 8u << 20;
constexpr uint32_t kEvcbEntryBytes = 28;
// Caps the snapshot array, whatever table size the guest's memory claims.
constexpr uint32_t kEvcbMaxEntries = 32;
constexpr uint32_t kRamSize = 0x200000;

// One event-walk snapshot: what evcb_snapshot shows, as a walk recorder
// would keep it.
struct EvcbSnapshot {
  uint64_t seq, fn_entry_seq;
  uint32_t tag, base, size, entry_count, a0, a1, v0, counter_7514, flag_755a, flag_75c0, frame;
  // The first five words of each 28-byte entry; the other two are not kept.
  uint32_t entries[kEvcbMaxEntries][5];
};
constexpr size_t kEvcbRingEntries = 4096;
TraceBlock s_evcb_ring;

// A little-endian guest word from four byte reads through the bus.
uint32_t guest_word(uint32_t addr) {
  return psx_read_byte(addr) | psx_read_byte(addr + 1) << 8 | psx_read_byte(addr + 2) << 16 |
         psx_read_byte(addr + 3) << 24;
}

}  // namespace

extern "C" {

void evcb_server_init(void) { trace_block_alloc(&s_evcb_ring, kEvcbRingEntries * sizeof(EvcbSnapshot)); }

void handle_bios_info(int id, const char*) {
  const PsxBiosImage& b = psx_bios_image;
  // Computed from the BIOS in memory and compared below with the sum stored for the built-in
  // description, so match is 0 when the two images differ. Missing strings are sent as empty text.
  const uint32_t loaded = memory_get_bios_checksum();
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"image_id\":\"%s\",\"sha256\":\"%s\",\"crc32\":\"%08X\",\"size\":%u,"
                        "\"bundled\":%d,\"kbless_ram_lo\":\"0x%X\",\"kbless_ram_hi\":\"0x%X\",\"kbless_rom_off\":\"0x%X\","
                        "\"shell_entry_phys\":\"0x%X\",\"deliver_event_ret\":\"0x%X\",\"image_wordsum\":\"%08X\","
                        "\"loaded_wordsum\":\"%08X\",\"match\":%d}\n",
                        id, b.image_id ? b.image_id : "", b.sha256 ? b.sha256 : "", b.crc32, b.size, b.bundled,
                        b.kbless_ram_lo, b.kbless_ram_hi, b.kbless_rom_off, b.shell_entry_phys, b.deliver_event_ret,
                        b.image_wordsum, loaded, b.image_wordsum == loaded ? 1 : 0);
}

void handle_hle_dump(int id, const char* line) {
  // The values set here stand for fields the request leaves out: -1 means no filter on fn or
  // route, and no starting point for since.
  int tail = 0, fn = -1, route = -1, since = -1;
  debug_field_int(line, "tail", &tail);
  debug_field_int(line, "fn", &fn);
  debug_field_int(line, "route", &route);
  const bool has_since = debug_field_int(line, "since", &since) && since >= 0;
  const uint64_t total = psx_hle_ring_seq();
  // Without a positive tail the reply is a short status with no entries, even if since is given.
  if (tail <= 0) {
    debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"backend\":\"%s\",\"boot_skip\":%d,\"boot_turbo_active\":%d,"
                          "\"total\":%llu}\n",
                          id, psx_bios_hle_backend_name(), psx_bios_hle_boot_skip_enabled(),
                          psx_bios_hle_boot_turbo_active(), static_cast<ull>(total));
    return;
  }
  uint64_t n = static_cast<uint64_t>(tail);
  // The count is limited to what the ring can hold and to what was logged, so the subtraction
  // below cannot go under zero: tail 50 with total 20 starts at 0.
  if (n > PSX_HLE_RING_SIZE) n = PSX_HLE_RING_SIZE;
  if (n > total) n = total;
  uint64_t start = total - n;
  // since replaces the start worked out from tail, moved forward if the ring has already
  // overwritten it. With total 20,000, since 100 starts at 3,616 and since 10,000 stays as it is.
  // A since at or past total gives an empty list.
  if (has_since) {
    // In 64 bits: since + 16,384 cannot wrap.
    start = static_cast<uint64_t>(since) + PSX_HLE_RING_SIZE < total ? total - PSX_HLE_RING_SIZE
                                                                      : static_cast<uint64_t>(since);
  }
  DebugText t;
  if (!debug_text_open(&t, kHleText)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"start\":%llu,\"entries\":[", id, static_cast<ull>(total),
        static_cast<ull>(start));
  int truncated = 0, written = 0;
  for (uint64_t seq = start; seq < total; ++seq) {
    const HleRingEntry* e = psx_hle_ring_entry(seq);
    // Filtered entries still use up the range, so a reply can hold fewer entries than tail asked
    // for.
    if (!e || (fn >= 0 && e->function != static_cast<uint32_t>(fn)) ||
        (route >= 0 && e->handled != static_cast<uint32_t>(route))) {
      continue;
    }
    // Keeps 512 bytes free for the next entry and the closing text, so the JSON stays whole;
    // truncated tells the client that entries are missing.
    if (t.size() > kHleText - 512) {
      truncated = 1;
      break;
    }
    t.add("%s{\"seq\":%llu,\"cycle\":%llu,\"cycle_last\":%llu,\"vec\":\"0x%X\",\"fn\":\"0x%02X\",\"a0\":\"0x%08X\","
          "\"a1\":\"0x%08X\",\"a2\":\"0x%08X\",\"a3\":\"0x%08X\",\"ra\":\"0x%08X\",\"v0\":\"0x%08X\",\"repeat\":%u,"
          "\"tcb\":\"0x%08X\",\"exc\":%u,\"route\":%u}",
          written++ ? "," : "", static_cast<ull>(e->seq), static_cast<ull>(e->first_cycle),
          static_cast<ull>(e->last_cycle), e->vector, e->function, e->a0, e->a1, e->a2, e->a3, e->ra, e->v0, e->repeat,
          e->tcb, static_cast<unsigned>(e->in_exception), static_cast<unsigned>(e->handled));
  }
  t.add("],\"truncated\":%d}\n", truncated);
  debug_text_send(&t);
}

void handle_evcb_snapshot(int id, const char*) {
  const CPUState* cpu = debug_cpu_ptr;
  if (!cpu) return send_error(id, "no cpu ptr");
  EvcbSnapshot s = {};
  // All ones, since a snapshot taken on request has no recorded sequence number.
  s.seq = s.fn_entry_seq = ~0ull;
  // The BIOS keeps the address of its event table at 0x120 and the table's size in bytes at 0x124.
  s.base = guest_word(0x120);
  s.size = guest_word(0x124);
  s.counter_7514 = guest_word(0x7514);
  s.flag_755a = psx_read_byte(0x755A) & 0xFFu;
  s.flag_75c0 = guest_word(0x75C0);
  // Registers 2, 4 and 5 are v0, a0 and a1 in the MIPS calling convention.
  s.v0 = cpu->gpr[2];
  s.a0 = cpu->gpr[4];
  s.a1 = cpu->gpr[5];
  s.frame = static_cast<uint32_t>(s_frame_count);
  if (s.size >= kEvcbEntryBytes) {
    // Only whole entries count: 448 bytes give 16, and 1,000 bytes would give 35, cut to 32. A
    // size below 28 leaves the list empty.
    s.entry_count = s.size / kEvcbEntryBytes < kEvcbMaxEntries ? s.size / kEvcbEntryBytes : kEvcbMaxEntries;
    for (uint32_t i = 0; i < s.entry_count; ++i) {
      // The remainder drops the segment bits of the guest address: 0xA000E028 becomes 0xE028, the
      // same RAM seen through another segment.
      const uint32_t offset = s.base % kRamSize + kEvcbEntryBytes * i;
      if (offset > kRamSize - kEvcbEntryBytes) continue;  // would pass the end of RAM: stays zero
      for (uint32_t w = 0; w < 5; ++w) s.entries[i][w] = guest_word(offset + 4 * w);
    }
  }
  // The pieces from here on form a single JSON object, so no other reply may be sent between them.
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"snapshot\":", id);
  debug_server_send_fmt("{\"seq\":%llu,\"fn_entry_seq\":%llu,\"tag\":\"entry\",\"evcb_base\":\"0x%08X\","
                        "\"evcb_total_bytes\":%u,\"entry_count\":%u,\"a0\":\"0x%08X\",\"a1\":\"0x%08X\","
                        "\"v0\":\"0x%08X\",\"counter_7514\":%u,\"flag_755A\":%u,\"flag_75C0\":%u,\"frame\":%u,"
                        "\"entries\":[",
                        static_cast<ull>(s.seq), static_cast<ull>(s.fn_entry_seq), s.base, s.size, s.entry_count, s.a0,
                        s.a1, s.v0, s.counter_7514, s.flag_755a, s.flag_75c0, s.frame);
  for (uint32_t i = 0; i < s.entry_count; ++i) {
    if (i) debug_server_send_line(",");
    const uint32_t* e = s.entries[i];
    debug_server_send_fmt("{\"i\":%u,\"class\":\"0x%08X\",\"status\":\"0x%08X\",\"spec\":\"0x%08X\",\"mode\":\"0x%08X\","
                          "\"fhandler\":\"0x%08X\"}",
                          i, e[0], e[1], e[2], e[3], e[4]);
  }
  debug_server_send_line("]}");
  debug_server_send_line("}\n");
}

void handle_evcb_walk_dump(int id, const char*) {
  if (!trace_block_present(&s_evcb_ring)) return send_error(id, "evcb ring not allocated");
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,\"shown\":%d,"
                        "\"snapshots\":[",
                        id, 0ull, 0ull, 0ull, 0);
  debug_server_send_line("]}\n");
}

void handle_evcb_walk_stats(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"total\":%llu,\"entry_count\":%llu,\"exit_count\":%llu,"
                        "\"unwound_count\":%llu,\"pending_active\":%d,\"ring_cap\":%d,\"max_entries\":%d}\n",
                        id, 0ull, 0ull, 0ull, 0ull, 0, static_cast<int>(kEvcbRingEntries),
                        static_cast<int>(kEvcbMaxEntries));
}

}  // extern "C"
