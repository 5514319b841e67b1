/*
 * Notes calls to watched guest addresses in a ring of details, sums them up per frame, and halts
 * the program when a threshold is passed. dirty_ram_xprobe_call_note does the recording: the first
 * crossing in a new frame files the totals of the frame before it, then the detail is stored, and
 * only then are the thresholds tested, so the crossing that trips is already on record.
 * dirty_ram_xprobe_json reads both rings back. The watch list comes from the environment at first
 * use unless a call has set it before.
 */
#include "runtime/interp/xprobe.h"

#include <cstdlib>
#include <cstring>

#include "runtime/core/host_hooks.h"
#include "runtime/debug/psx_fatal.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/interp_internal.h"
#include "runtime/interp/text_append.h"
#include "runtime/memory/memory.h"

extern "C" {
int32_t g_xprobe_frame_trip = 0;
int32_t g_xprobe_stk_kb = 0;
int32_t g_xprobe_warmup = 0;
}

namespace {

constexpr uint32_t kWatchCap = 32;
constexpr uint64_t kDetailRing = 16384;
constexpr uint64_t kSummaryRing = 512;
constexpr uint32_t kNoFrame = 0xFFFFFFFFu;
constexpr uint32_t kA954 = 0x8001A954u;
constexpr uint8_t kOpRes = 6;

struct Detail {
  uint32_t frame;
  uint64_t cycle;
  uint32_t source, target, data, sp, ra, stk, istat, imask;
  uint16_t depth;
  uint8_t op, site;
};

struct Summary {
  uint32_t frame, crossings, a954;
  int32_t dmax;
  uint32_t stk;
  uint64_t cycles;
};

uint8_t s_tripped = 0;
uint32_t s_watch[kWatchCap];
uint32_t s_watch_count = 0;
bool s_watch_set = false;
bool s_env_read = false;

uint32_t s_frame = kNoFrame;
uint32_t s_crossings = 0, s_a954 = 0, s_stk_max = 0;
int32_t s_dmax = 0;
uint64_t s_frame_cycle = 0;
uint32_t s_first_depth_frame = kNoFrame;
uint64_t s_first_depth_cycle = 0;

Detail* s_detail = nullptr;  // allocated with the first record
uint64_t s_detail_seq = 0;
Summary s_summary[kSummaryRing];
uint64_t s_summary_seq = 0;

const char* const kOpNames[] = {"JAL", "JALR", "JR", "J", "DD", "BR", "RES"};

bool is_sep(char c) { return c == ' ' || c == '\t' || c == ',' || c == ';'; }

// Takes numbers split by blanks, commas or semicolons in C notation: 0x for hex, a leading 0 for
// octal, else decimal. Reading ends at the first token that is not wholly a number, and the
// entries before it stay: "0x8001A954,zz,16" gives the single entry 0x0001A954. Beyond 32 entries
// the rest is ignored.
void parse_watch(const char* text) {
  s_watch_count = 0;
  if (text == nullptr) return;
  const char* p = text;
  while (s_watch_count < kWatchCap) {
    while (*p && is_sep(*p)) ++p;
    if (!*p) break;
    const char* end = p;
    while (*end && !is_sep(*end)) ++end;
    char* stop = nullptr;
    unsigned long long v = std::strtoull(p, &stop, 0);
    // strtoull accepts a sign and would turn -1 into a huge value, so signed tokens are refused.
    if (stop != end || *p == '-' || *p == '+') break;
    s_watch[s_watch_count++] = static_cast<uint32_t>(v) & 0x1FFFFFFFu;
    p = end;
  }
}

void ensure_watch() {
  if (s_watch_set) return;
  s_watch_set = true;
  parse_watch(std::getenv("PSX_XPROBE_WATCH"));
}

void read_env_thresholds() {
  struct Item {
    const char* name;
    int32_t* target;
  };
  const Item items[] = {{"PSX_XPROBE_FRAME_TRIP", &g_xprobe_frame_trip},
                        {"PSX_XPROBE_STK_KB", &g_xprobe_stk_kb},
                        {"PSX_XPROBE_WARMUP", &g_xprobe_warmup}};
  for (const Item& it : items) {
    const char* v = std::getenv(it.name);
    if (v && *v) *it.target = static_cast<int32_t>(std::strtol(v, nullptr, 10));
  }
}

// The cycle span starts at the frame's first crossing and ends at this call, which for a finished
// frame is the first crossing of a later one, so it also covers frames in between without
// crossings. Has to run before the totals are reset.
void push_summary() {
  Summary& s = s_summary[s_summary_seq % kSummaryRing];
  s = {s_frame, s_crossings, s_a954, s_dmax, s_stk_max, psx_get_cycle_count() - s_frame_cycle};
  ++s_summary_seq;
}

bool push_detail(const Detail& d) {
  // If the allocation fails, s_detail_seq does not move. It is 0 for as long as there is no ring,
  // so the report's loops never touch the null pointer.
  if (s_detail == nullptr) {
    s_detail = static_cast<Detail*>(std::calloc(kDetailRing, sizeof(Detail)));
    if (s_detail == nullptr) return false;
  }
  s_detail[s_detail_seq % kDetailRing] = d;
  ++s_detail_seq;
  return true;
}

uint64_t oldest_kept() { return s_detail_seq > kDetailRing ? s_detail_seq - kDetailRing : 0; }

}  // namespace

extern "C" void dirty_ram_xprobe_arm(int32_t frame_trip, int32_t stk_kb, int32_t warmup) {
  g_xprobe_frame_trip = frame_trip;
  g_xprobe_stk_kb = stk_kb;
  g_xprobe_warmup = warmup;
  s_tripped = 0;
}

extern "C" void dirty_ram_xprobe_watch_set(const char* text) {
  s_watch_set = true;
  parse_watch(text);
}

extern "C" int dirty_ram_xprobe_watch_get(int index, uint32_t* out) {
  ensure_watch();
  if (index < 0 || static_cast<uint32_t>(index) >= s_watch_count) return 0;
  if (out) *out = s_watch[index];
  return 1;
}

extern "C" int dirty_ram_xprobe_watch_count(void) {
  ensure_watch();
  return static_cast<int>(s_watch_count);
}

extern "C" int g_xprobe_watch(uint32_t addr) {
  ensure_watch();
  uint32_t phys = addr & 0x1FFFFFFFu;
  for (uint32_t i = 0; i < s_watch_count; ++i) {
    if (s_watch[i] == phys) return 1;
  }
  return 0;
}

extern "C" int dirty_ram_xprobe_call_note(CPUState* cpu, uint32_t target, uint32_t source,
                                          int after) {
  if (cpu == nullptr || !g_xprobe_watch(target)) return 0;
  // The first argument register before the call, the result register after it.
  uint32_t data = after ? cpu->gpr[2] : cpu->gpr[4];
  uint32_t frame = static_cast<uint32_t>(s_frame_count);
  uint64_t now = psx_get_cycle_count();
  if (frame == s_frame) {
    // A call noted both before and after counts as two crossings.
    ++s_crossings;
  } else {
    if (s_frame != kNoFrame) push_summary();
    s_frame = frame;
    s_crossings = 1;
    s_a954 = 0;
    s_dmax = 0;
    s_stk_max = 0;
    s_frame_cycle = now;
    // Starts the new frame at depth 0, so a count left over from the last frame does not enter its
    // maximum.
    g_mixed_depth = 0;
  }
  if (target == kA954) ++s_a954;
  int32_t depth = g_mixed_depth;
  if (depth > s_dmax) s_dmax = depth;
  if (depth > 0 && s_first_depth_frame == kNoFrame) {
    s_first_depth_frame = frame;
    s_first_depth_cycle = now;
  }
  uint32_t stk = static_cast<uint32_t>(psx_interp::host_stack_in_use() / 1024);
  if (stk > s_stk_max) s_stk_max = stk;

  Detail d;
  d.frame = frame;
  d.cycle = now;
  d.source = source;
  d.target = target;
  d.data = data;
  d.sp = cpu->gpr[29];
  d.ra = cpu->gpr[31];
  d.stk = stk;
  d.istat = i_stat;
  d.imask = i_mask;
  d.depth = depth >= 65535 ? 65535 : static_cast<uint16_t>(depth < 0 ? 0 : depth);
  d.op = kOpRes;
  d.site = static_cast<uint8_t>(20 + (after ? 1 : 0));
  push_detail(d);

  // Read once, at the first watched crossing: a variable that is set replaces a value armed
  // earlier, while a later arm call wins.
  if (!s_env_read) {
    s_env_read = true;
    read_env_thresholds();
  }
  // A limit has to be exceeded, not just reached: a frame trip of 100 fires on crossing 101.
  // s_tripped is set before the halt, so one arming halts at most once.
  if (!s_tripped && static_cast<int64_t>(frame) >= g_xprobe_warmup) {
    bool over = (g_xprobe_frame_trip > 0 && s_crossings > static_cast<uint32_t>(g_xprobe_frame_trip)) ||
                (g_xprobe_stk_kb > 0 && stk > static_cast<uint32_t>(g_xprobe_stk_kb));
    if (over) {
      s_tripped = 1;
      psx_fatal_halt(
          "xprobe: interp<->compiled boundary onset trip (per-frame crossings/host-stack over armed "
          "threshold \xE2\x80\x94 see xprobe rings)");
    }
  }
  return 0;
}

extern "C" int dirty_ram_xprobe_json(char* buf, int size) {
  // Files the running frame without closing it: its totals go on growing, and a second report adds
  // another entry for the same frame.
  if (s_frame != kNoFrame) push_summary();
  psx_interp::TextAppender out(buf, size);
  out.add("{\n    \"tripped\": %d, \"trip_frame\": %u, \"mixed_depth_now\": %d,\n"
          "    \"first_depth_frame\": %u, \"first_depth_cycle\": %llu,\n"
          "    \"frame_trip\": %d, \"stk_kb_trip\": %d, \"warmup\": %d,\n",
          s_tripped, s_frame, g_mixed_depth, s_first_depth_frame,
          static_cast<unsigned long long>(s_first_depth_cycle), g_xprobe_frame_trip,
          g_xprobe_stk_kb, g_xprobe_warmup);

  const uint64_t first = oldest_kept();
  out.add("    \"watched\": [");
  bool any = false;
  // The margin leaves room for one more record. The three lists fill the buffer in turn, oldest
  // record first, so a long watched list leaves little or nothing for the summary and detail after
  // it.
  for (uint64_t s = first; s < s_detail_seq && out.length() < size - 240; ++s) {
    const Detail& d = s_detail[s % kDetailRing];
    if (d.op != kOpRes && !g_xprobe_watch(d.target)) continue;
    out.add("%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\","
            "\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,"
            "\"stk\":%u}",
            any ? "," : "", d.frame, static_cast<unsigned long long>(d.cycle),
            d.op < 7 ? kOpNames[d.op] : "?", d.site, d.source, d.target, d.data, d.sp, d.ra,
            d.depth, d.stk);
    any = true;
  }
  out.add("],\n");

  out.add("    \"summary\": [");
  uint64_t sfirst = s_summary_seq > kSummaryRing ? s_summary_seq - kSummaryRing : 0;
  for (uint64_t s = sfirst; s < s_summary_seq && out.length() < size - 160; ++s) {
    const Summary& m = s_summary[s % kSummaryRing];
    out.add("%s{\"f\":%u,\"cr\":%u,\"a954\":%u,\"dmax\":%d,\"stk\":%u,\"cyc\":%llu}",
            s == sfirst ? "" : ",", m.frame, m.crossings, m.a954, m.dmax, m.stk,
            static_cast<unsigned long long>(m.cycles));
  }
  out.add("],\n");

  // From 24 records before the current frame's oldest kept record.
  uint64_t from = s_detail_seq > 24 ? s_detail_seq - 24 : 0;
  if (from < first) from = first;
  // With nothing overwritten yet and the frame's oldest record at 100, the list starts at 76; with
  // that record at 10 it starts at 0.
  for (uint64_t s = first; s < s_detail_seq; ++s) {
    if (s_detail[s % kDetailRing].frame == s_frame) {
      from = s >= first + 24 ? s - 24 : first;
      break;
    }
  }
  out.add("    \"detail\": [");
  for (uint64_t s = from; s < s_detail_seq && out.length() < size - 240; ++s) {
    const Detail& d = s_detail[s % kDetailRing];
    out.add("%s{\"f\":%u,\"cyc\":%llu,\"op\":\"%s\",\"site\":%u,\"src\":\"0x%08X\","
            "\"tgt\":\"0x%08X\",\"ds\":\"0x%08X\",\"sp\":\"0x%08X\",\"ra\":\"0x%08X\",\"d\":%u,"
            "\"stk\":%u,\"ist\":\"0x%X\",\"imk\":\"0x%X\"}",
            s == from ? "" : ",", d.frame, static_cast<unsigned long long>(d.cycle),
            d.op < 6 ? kOpNames[d.op] : "?", d.site, d.source, d.target, d.data, d.sp, d.ra,
            d.depth, d.stk, d.istat, d.imask);
  }
  out.add("]\n  }");
  return out.length();
}
