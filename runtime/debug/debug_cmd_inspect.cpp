#include "runtime/debug/debug_cmd_inspect.h"

#include <cstdio>
#include <cstdlib>

#include "runtime/core/host_hooks.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/debug_text.h"
#include "runtime/debug/frame_recorder.h"
#include "runtime/memory/memory.h"

namespace {

// The "offset" (0 or more, default 0) and "count" (1..4,000, default
// 1,500) of the record dumps.
void record_window(const char* line, int* offset, int* count) {
  *offset = 0;
  *count = 1500;
  debug_field_int(line, "offset", offset);
  debug_field_int(line, "count", count);
  if (*offset < 0) *offset = 0;
  *count = debug_clamp(*count, 1, 4000);
}

}  // namespace

extern "C" {

void handle_frame(int id, const char*) {
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"frame\":%llu}", id, static_cast<unsigned long long>(s_frame_count));
}

void handle_frame_fingerprint(int id, const char* line) {
  int count = 1024, lo = -1, hi = -1;
  debug_field_int(line, "count", &count);
  debug_field_int(line, "frame_lo", &lo);
  debug_field_int(line, "frame_hi", &hi);
  count = debug_clamp(count, 1, static_cast<int>(FP_RING_SIZE));
  DebugText t;
  if (!debug_text_open(&t, static_cast<size_t>(count) * 224 + 512)) return send_error(id, "oom");
  const uint64_t total = fp_ring_total();
  const uint32_t available = total < FP_RING_SIZE ? static_cast<uint32_t>(total) : FP_RING_SIZE;
  t.add("{\"id\":%d,\"ok\":true,\"total\":%llu,\"available\":%u,\"entries\":[", id,
        static_cast<unsigned long long>(total), available);
  const uint32_t start = total < FP_RING_SIZE ? 0 : fp_ring_head();
  int printed = 0;
  for (uint32_t k = 0; k < available && printed < count; ++k) {
    const FpEntry* e = fp_ring_entry(start + k);
    if ((lo >= 0 && e->frame < static_cast<uint32_t>(lo)) || (hi >= 0 && e->frame > static_cast<uint32_t>(hi))) continue;
    t.add("%s{\"frame\":%u,\"wr\":\"0x%016llx\",\"pc\":\"0x%016llx\",\"wc\":%llu,\"mmio\":\"0x%016llx\",\"mc\":%llu,"
          "\"sp\":\"0x%016llx\",\"sc\":%llu,\"cyc\":%llu}",
          printed ? "," : "", e->frame, static_cast<unsigned long long>(e->wr_hash),
          static_cast<unsigned long long>(e->pc_hash), static_cast<unsigned long long>(e->wr_count),
          static_cast<unsigned long long>(e->mmio_hash), static_cast<unsigned long long>(e->mmio_count),
          static_cast<unsigned long long>(e->sp_hash), static_cast<unsigned long long>(e->sp_count),
          static_cast<unsigned long long>(e->cycle));
    ++printed;
  }
  t.add("]}\n");
  debug_text_send(&t);
}

void handle_record_frame(int id, const char* line) {
  int frame = -1;
  debug_field_int(line, "frame", &frame);
  debug_rec_arm_frame(frame < 0 ? -1 : frame);
  debug_server_send_fmt("{\"id\":%d,\"ok\":true,\"armed_frame\":%lld,\"cur_frame\":%llu}", id,
                        static_cast<long long>(debug_rec_frame()), static_cast<unsigned long long>(s_frame_count));
}

void handle_record_frame_dump(int id, const char* line) {
  int offset, count, kind = -1;
  record_window(line, &offset, &count);
  debug_field_int(line, "kind", &kind);
  DebugText t;
  if (!debug_text_open(&t, static_cast<size_t>(count) * 160 + 512)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"overflow\":%u,\"offset\":%d,\"entries\":[", id,
        static_cast<long long>(debug_rec_frame()), debug_rec_count(), debug_rec_overflow(), offset);
  int printed = 0;
  for (uint32_t i = static_cast<uint32_t>(offset); i < debug_rec_count() && printed < count; ++i) {
    const DebugRecEntry* e = debug_rec_entry(i);
    if (kind >= 0 && e->kind != static_cast<unsigned>(kind)) continue;
    t.add("%s{\"i\":%d,\"kind\":\"%s\",\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\",\"ra\":\"0x%08X\","
          "\"cyc\":%llu}",
          printed ? "," : "", static_cast<int>(i), debug_rec_kind_name(e->kind), e->addr, e->value, e->pc, e->ra,
          static_cast<unsigned long long>(e->cycle));
    ++printed;
  }
  t.add("]}\n");
  debug_text_send(&t);
}

void handle_record_reads_dump(int id, const char* line) {
  int offset, count;
  record_window(line, &offset, &count);
  DebugText t;
  if (!debug_text_open(&t, static_cast<size_t>(count) * 112 + 512)) return send_error(id, "oom");
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%lld,\"total\":%u,\"offset\":%d,\"entries\":[", id,
        static_cast<long long>(debug_rec_frame()), debug_rec_count(), offset);
  int skipped = 0, printed = 0;
  for (uint32_t i = 0; i < debug_rec_count() && printed < count; ++i) {
    const DebugRecEntry* e = debug_rec_entry(i);
    if (e->kind != 3) continue;
    if (skipped < offset) {
      ++skipped;
      continue;
    }
    t.add("%s{\"i\":%d,\"addr\":\"0x%08X\",\"val\":\"0x%08X\",\"pc\":\"0x%08X\"}", printed ? "," : "",
          static_cast<int>(i), e->addr, e->value, e->pc);
    ++printed;
  }
  t.add("]}\n");
  debug_text_send(&t);
}

void handle_get_registers(int id, const char*) {
  const CPUState* cpu = debug_cpu_ptr;
  if (!cpu) return send_error(id, "no cpu");
  DebugText t;
  if (!debug_text_open(&t, 4096)) return send_error(id, "alloc failed");
  t.add("{\"id\":%d,\"ok\":true,\"frame\":%llu,\"gpr\":[", id, static_cast<unsigned long long>(s_frame_count));
  for (int i = 0; i < 32; ++i) t.add(i ? ",\"0x%08X\"" : "\"0x%08X\"", cpu->gpr[i]);
  t.add("],\"hi\":\"0x%08X\",\"lo\":\"0x%08X\",\"cop0_sr\":\"0x%08X\",\"cop0_cause\":\"0x%08X\","
        "\"cop0_epc\":\"0x%08X\",\"i_stat\":\"0x%08X\",\"i_mask\":\"0x%08X\",\"pc\":\"0x%08X\"}",
        cpu->hi, cpu->lo, cpu->cop0[PSX_COP0_SR], cpu->cop0[PSX_COP0_CAUSE], cpu->cop0[PSX_COP0_EPC], i_stat, i_mask,
        cpu->pc);
  debug_text_send(&t);
}

void handle_read_ram(int id, const char* line) {
  uint32_t addr;
  if (!debug_field_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  int len = 1;
  debug_field_int(line, "len", &len);
  len = debug_clamp(len, 1, 2097152);
  const size_t cap = static_cast<size_t>(len) * 2 + 256;
  char* buf = static_cast<char*>(std::malloc(cap));
  if (!buf) return send_error(id, "alloc failed");
  int n = std::snprintf(buf, cap, "{\"id\":%d,\"ok\":true,\"addr\":\"0x%08X\",\"len\":%d,\"hex\":\"", id, addr, len);
  static const char digits[] = "0123456789abcdef";
  char* p = buf + n;
  for (int i = 0; i < len; ++i) {
    const uint32_t b = psx_read_byte(addr + static_cast<uint32_t>(i)) & 0xFFu;
    *p++ = digits[b >> 4];
    *p++ = digits[b & 15];
  }
  *p++ = '"';
  *p++ = '}';
  *p = '\0';
  debug_server_send_line(buf);
  std::free(buf);
}

void handle_write_ram(int id, const char* line) {
  uint32_t addr, value;
  if (!debug_field_hex(line, "addr", &addr)) return send_error(id, "missing addr");
  if (!debug_field_hex(line, "val", &value)) return send_error(id, "missing val");
  psx_write_byte(addr, value & 0xFFu);
  send_ok(id);
}

}  // extern "C"
