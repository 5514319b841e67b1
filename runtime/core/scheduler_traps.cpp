// Traps that stop the program (BREAK, overflow, misaligned access, dispatch
// to an address nothing can run), the call-bail ledger and the return-address
// tripwire.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

#include "platform/fileio.h"
#include "platform/native_fault.h"
#include "runtime/core/host_hooks.h"
#include "runtime/core/irq_poll.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/crash_report.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/debug/debug_rings.h"
#include "runtime/debug/psx_fatal.h"
#include "runtime/interp/dirty_dispatch.h"

namespace {

constexpr const char* kCrashFile = "psx_crash.txt";
constexpr uint32_t kCallbackTable = 0x800DFEE0u;
constexpr uint32_t kCallbackMask = 0x800DFF0Cu;
constexpr uint32_t kRamWords = 0x200000u / 4;
constexpr uint32_t kIgnoredKey = 0xE10u;
constexpr int kMaxRamHits = 16;
constexpr int kDispatchTailLines = 32;

int s_fail_fast = -1;

struct BailEntry {
  uint32_t function;
  uint32_t target;
  uint32_t site_sp;
  uint32_t guest_sp;
  uint64_t count;
  uint32_t frame;
  uint8_t used;
};
constexpr uint32_t kBailSlots = 1024;
constexpr uint32_t kBailProbe = 16;
BailEntry* s_bail = nullptr;  // allocated on first use
uint32_t s_bail_unique = 0;
bool s_bail_first_latched = false;

// Bounded appends into a fixed report buffer.
struct Report {
  char* buf;
  size_t cap;
  size_t len;
  void add(const char* fmt, ...) __attribute__((format(printf, 2, 3))) {
    if (len + 1 >= cap) return;
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf + len, cap - len, fmt, ap);
    va_end(ap);
    if (n > 0) len += static_cast<size_t>(n) < cap - len ? static_cast<size_t>(n) : cap - len - 1;
  }
};

inline uint32_t sext16(uint32_t w) {
  return static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w & 0xFFFFu)));
}
inline uint32_t op(uint32_t w) { return w >> 26; }
inline uint32_t rs(uint32_t w) { return (w >> 21) & 31u; }
inline uint32_t rt(uint32_t w) { return (w >> 16) & 31u; }
inline uint32_t rd(uint32_t w) { return (w >> 11) & 31u; }
inline uint32_t sa(uint32_t w) { return (w >> 6) & 31u; }
inline uint32_t funct(uint32_t w) { return w & 63u; }

constexpr uint32_t kOpJ = 2, kOpAddiu = 9, kOpOri = 13, kOpLui = 15, kOpLw = 35;
constexpr uint32_t kFnSll = 0, kFnJr = 8, kFnAdd = 32, kFnAddu = 33;

inline bool is_jr(uint32_t w, uint32_t reg) {
  return op(w) == 0 && funct(w) == kFnJr && rs(w) == reg && (w & 0x001FFFC0u) == 0;
}
inline bool is_jr_any(uint32_t w) { return op(w) == 0 && funct(w) == kFnJr && (w & 0x001FFFC0u) == 0; }

// The next pc of a small stub at addr (a jump, a constant jump or a jump
// table), or false when the words are none of them.
bool follow_stub(CPUState* ctx, uint32_t addr, uint32_t* next) {
  auto word = [ctx, addr](uint32_t i) { return ctx->read_word(addr + 4 * i); };
  const uint32_t w0 = word(0);
  if (is_jr_any(w0)) {
    *next = ctx->gpr[rs(w0)];
    return true;
  }
  if (op(w0) == kOpJ) {
    *next = (addr & 0xF0000000u) + (w0 & 0x03FFFFFFu) * 4;
    return true;
  }
  const uint32_t w1 = word(1);
  if (op(w0) == kOpAddiu && rs(w0) == 0 && rt(w0) != 0 && is_jr(w1, rt(w0))) {
    *next = sext16(w0);
    const uint32_t w2 = word(2);
    if (op(w2) == kOpAddiu && rs(w2) == 0 && rt(w2) != 0) ctx->gpr[rt(w2)] = sext16(w2);
    return true;
  }
  if (op(w0) != kOpLui || rs(w0) != 0 || rt(w0) == 0) return false;
  const uint32_t r = rt(w0);
  if ((op(w1) != kOpOri && op(w1) != kOpAddiu) || rs(w1) != r || rt(w1) != r) return false;
  const uint32_t hi = (w0 & 0xFFFFu) << 16;
  const uint32_t value = op(w1) == kOpOri ? (hi | (w1 & 0xFFFFu)) : hi + sext16(w1);
  const uint32_t w2 = word(2);
  if (is_jr(w2, r)) {
    *next = value;
    return true;
  }
  // Jump table: sll rd, rx, 2; addu r, r, rd; lw r, d(r); [nop;] jr r.
  if (!(op(w2) == 0 && funct(w2) == kFnSll && rs(w2) == 0 && sa(w2) == 2 && rd(w2) != 0)) return false;
  const uint32_t index_reg = rt(w2);
  const uint32_t scaled = rd(w2);
  const uint32_t w3 = word(3);
  const bool add_ok = op(w3) == 0 && (funct(w3) == kFnAddu || funct(w3) == kFnAdd) &&
                      rd(w3) == r && sa(w3) == 0 &&
                      ((rs(w3) == r && rt(w3) == scaled) || (rs(w3) == scaled && rt(w3) == r));
  if (!add_ok) return false;
  const uint32_t w4 = word(4);
  if (!(op(w4) == kOpLw && rs(w4) == r && rt(w4) == r)) return false;
  const uint32_t w5 = word(5);
  if (!(is_jr(w5, r) || (w5 == 0 && is_jr(word(6), r)))) return false;
  *next = ctx->read_word(value + 4 * ctx->gpr[index_reg]);
  return true;
}

void ram_scan(CPUState* ctx, Report& rep, uint32_t value) {
  rep.add("\n  RAM scan for 0x%08X:\n", value);
  int hits = 0;
  for (uint32_t i = 0; i < kRamWords && hits < kMaxRamHits; ++i) {
    const uint32_t a = 0x80000000u + 4 * i;
    if (ctx->read_word(a) == value) {
      rep.add("    RAM[0x%08X] = 0x%08X\n", a, value);
      ++hits;
    }
  }
  if (hits == 0) rep.add("    (not found in 2MB PSX RAM)\n");
}

__attribute__((noreturn)) void misaligned_dispatch(CPUState* ctx, uint32_t addr) {
  static char buf[16384];
  Report rep{buf, sizeof buf, 0};
  buf[0] = '\0';
  const uint32_t aligned = addr & ~3u;
  const uint32_t* g = ctx->gpr;
  rep.add("DISPATCH FATAL: misaligned target 0x%08X\n  aligned form: 0x%08X\n  physical:     0x%08X\n"
          "  cpu->pc:      0x%08X\n  $ra:          0x%08X\n  $t9:          0x%08X\n"
          "  $v0:          0x%08X\n  $a0:          0x%08X\n  $a1:          0x%08X\n"
          "  $a2:          0x%08X\n  $a3:          0x%08X\n  COP0_EPC:     0x%08X\n"
          "  COP0_SR:      0x%08X\n  COP0_Cause:   0x%08X\n",
          addr, aligned, addr & 0x1FFFFFFFu, ctx->pc, g[31], g[25], g[2], g[4], g[5], g[6], g[7],
          ctx->cop0[PSX_COP0_EPC], ctx->cop0[PSX_COP0_SR], ctx->cop0[PSX_COP0_CAUSE]);
  const uint64_t seq = crash_trace_dispatch_seq_get();
  const uint32_t* ring = static_cast<const uint32_t*>(crash_trace_dispatch_ring_get());
  const int lines = ring ? static_cast<int>(seq < kDispatchTailLines ? seq : kDispatchTailLines) : 0;
  rep.add("\n  dispatch_tail (last %d of %llu):\n", lines, static_cast<unsigned long long>(seq));
  for (int i = 0; i < lines; ++i) {
    rep.add("    [%3d] 0x%08X", i, ring[i]);
  }
  ram_scan(ctx, rep, addr);
  if (aligned != addr) ram_scan(ctx, rep, aligned);
  std::fputs(buf, stderr);
  trap_crash(buf);
}

}  // namespace

extern "C" {

uint32_t g_bail_first_site_ra = 0;
uint32_t g_bail_first_wild_pc = 0;
uint32_t g_bail_first_site_sp = 0;
uint32_t g_bail_first_guest_sp = 0;
uint32_t g_bail_first_frame = 0;
uint32_t g_bail_first_in_exc = 0;

int32_t g_ra_tw_latched = 0;
uint32_t g_ra_tw_site = 0;
uint32_t g_ra_tw_pc = 0;
uint32_t g_ra_tw_prev_ra = 0;
uint32_t g_ra_tw_frame = 0;
uint32_t g_ra_tw_in_exc = 0;
uint32_t g_ra_tw_sp = 0;

void trap_crash(const char* message) {
  if (!message) message = "(fatal)";
  // The working folder may be one others write to: a link or a FIFO planted
  // at the name is replaced, never followed.
  char tmp[256];
  const int fd = platform_replace_begin(kCrashFile, tmp, sizeof tmp);
  if (fd >= 0) {
    bool ok = platform::write_all(fd, message, std::strlen(message)) && platform::write_all(fd, "\n", 1);
    ok = close(fd) == 0 && ok;
    platform_replace_finish(tmp, kCrashFile, ok);
  }
  psx_fatal_halt(message);
}

void trap_crashf(const char* fmt, ...) {
  char buf[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  va_end(ap);
  trap_crash(buf);
}

void psx_break(CPUState* /*ctx*/, uint32_t code, uint32_t pc) {
  trap_crashf("BREAK @ PC=0x%08X, code=0x%05X", pc, code & 0xFFFFFu);
}

void psx_arith_overflow(CPUState* ctx) { trap_crashf("OVERFLOW @ PC=0x%08X", ctx->pc); }

void psx_unaligned_access(CPUState* ctx, uint32_t addr, uint32_t pc) {
  char buf[1024];
  Report rep{buf, sizeof buf, 0};
  buf[0] = '\0';
  const uint32_t* g = ctx->gpr;
  rep.add("ADEL: addr=0x%08X PC=0x%08X ra=0x%08X v0=0x%08X a0=0x%08X t9=0x%08X (hit #%d)\n"
          "  Callback table at 0x800DFEE0:",
          addr, pc, g[31], g[2], g[4], g[25], 1);
  for (uint32_t i = 0; i <= 10; ++i) {
    rep.add(" [%u]=0x%08X", i, ctx->read_word(kCallbackTable + 4 * i));
  }
  rep.add("\n  Mask=0x%08X s0=0x%08X s1=0x%08X s2=0x%08X", ctx->read_word(kCallbackMask), g[16],
          g[17], g[18]);
  trap_crash(buf);
}

void psx_unknown_dispatch(CPUState* ctx, uint32_t addr, uint32_t key) {
  if (addr == PSX_EXC_SENTINEL) {
    if (psx_get_in_exception()) {
      // The handler's frame returned to the sentinel: its run is over.
      ctx->pc = 0;
      psx_exception_longjmp();
    }
    ++g_sentinel_reach_traps;
    g_sentinel_reach_async = g_async_rfe_resume_pc;
    if (g_async_rfe_resume_pc != 0) {
      ++g_async_rfe_fire_count;
      ctx->pc = g_async_rfe_resume_pc;
      return;
    }
  }
  if (addr == 0) {
    g_pc0_reason = PSX_PC0_UNKNOWN_DISPATCH;
    ctx->pc = 0;
    return;
  }
  if (key == kIgnoredKey) {
    ctx->pc = 0;
    return;
  }
  if (addr & 3u) misaligned_dispatch(ctx, addr);
  uint32_t next = 0;
  if (follow_stub(ctx, addr, &next)) {
    ctx->pc = next;
    return;
  }
  const uint32_t ra = ctx->gpr[31], a0 = ctx->gpr[4], a1 = ctx->gpr[5];
  psx_unknown_dispatch_record(addr, key, ra, a0, a1);
  if (psx_switch(&s_fail_fast, PSX_SW_DEFAULT_ON, "PSX_FAIL_FAST_UNKNOWN_DISPATCH")) {
    psx_crash_trace_dump("fail_fast_unknown_dispatch", nullptr);
    trap_crashf("FAIL-FAST unknown dispatch: addr=0x%08X phys=0x%08X ra=0x%08X a0=0x%08X "
                "a1=0x%08X \xE2\x80\x94 see psx_last_run_report.json\n(recompiler discovery gap: "
                "if addr is BIOS ROM, seed it \xE2\x80\x94 recompiler/seeds/ \xE2\x80\x94 and regen; "
                "PSX_FAIL_FAST_UNKNOWN_DISPATCH=0 to survive-and-log instead)\n",
                addr, addr & 0x1FFFFFFFu, ra, a0, a1);
  }
  g_pc0_reason = PSX_PC0_UNKNOWN_DISPATCH;
  ctx->pc = 0;
}

void psx_bail_record(uint32_t function, uint32_t site_sp, uint32_t target, uint32_t guest_sp) {
  if (!s_bail_first_latched) {
    s_bail_first_latched = true;
    g_bail_first_site_ra = function;
    g_bail_first_wild_pc = target;
    g_bail_first_site_sp = site_sp;
    g_bail_first_guest_sp = guest_sp;
    g_bail_first_frame = static_cast<uint32_t>(s_frame_count);
    g_bail_first_in_exc = static_cast<uint32_t>(psx_get_in_exception());
  }
  if (!s_bail) {
    s_bail = static_cast<BailEntry*>(std::calloc(kBailSlots, sizeof(BailEntry)));
    if (!s_bail) return;
  }
  const uint32_t h = (function * 433u) ^ (target * 567u);
  for (uint32_t i = 0; i < kBailProbe; ++i) {
    BailEntry& e = s_bail[(h + i) % kBailSlots];
    if (e.used && e.function == function && e.target == target) {
      ++e.count;
      return;
    }
    if (!e.used) {
      e = BailEntry{function, target, site_sp, guest_sp, 1, static_cast<uint32_t>(s_frame_count), 1};
      ++s_bail_unique;
      return;
    }
  }
  ++s_bail[h % kBailSlots].count;  // all probed slots taken by other keys
}

void psx_bail_ledger_top(uint32_t* function, uint32_t* site_sp, uint32_t* target, uint32_t* guest_sp,
                         uint64_t* count, uint32_t* distinct) {
  const BailEntry* top = nullptr;
  for (uint32_t i = 0; s_bail && i < kBailSlots; ++i) {
    if (s_bail[i].used && (!top || s_bail[i].count > top->count)) top = &s_bail[i];
  }
  if (function) *function = top ? top->function : 0;
  if (site_sp) *site_sp = top ? top->site_sp : 0;
  if (target) *target = top ? top->target : 0;
  if (guest_sp) *guest_sp = top ? top->guest_sp : 0;
  if (count) *count = top ? top->count : 0;
  if (distinct) *distinct = s_bail_unique;
}

void psx_ra_tripwire(CPUState* ctx, uint32_t prev_ra, uint32_t pc, uint32_t site) {
  if (g_ra_tw_latched || ctx->gpr[31] != 1 || prev_ra == 1) return;
  g_ra_tw_latched = 1;
  g_ra_tw_site = site;
  g_ra_tw_pc = pc;
  g_ra_tw_prev_ra = prev_ra;
  g_ra_tw_frame = static_cast<uint32_t>(s_frame_count);
  g_ra_tw_in_exc = static_cast<uint32_t>(psx_get_in_exception());
  g_ra_tw_sp = ctx->gpr[29];
}

uint32_t traps_parity_rw(void* ctx, uint32_t address) {
  return static_cast<CPUState*>(ctx)->read_word(address);
}

}  // extern "C"
