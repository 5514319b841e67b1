// The router's straight runs against the interpreter taken one instruction
// at a time (with the interrupt poll the router makes at each transfer):
// the same registers, load-stall state, cycles, device service mark,
// executed-code marks and memory, for plain, load/store, GTE and branchy
// code, across pages and service marks, stores into the running page and
// uncached code, with the instruction cache, the idle-loop skip and the
// widescreen and precision hooks on and off.
#include <cstring>
#include <functional>
#include <vector>

#include "interp_fixture.h"
#include "runtime/core/irq_poll.h"
#include "runtime/devices/pgxp.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/gpu/ws_cull.h"

using namespace mips;

namespace {

constexpr uint32_t kCode = 0x80100000;     // marked as code: interpreted
constexpr uint32_t kSub = 0x80102000;      // a callee, interpreted too
constexpr uint32_t kEdge = 0x80103FF0;     // four words before a page end
constexpr uint32_t kData = 0x80140000;
constexpr uint32_t kScratch = 0x1F800100;  // scratchpad: the bus's load path
constexpr uint32_t kTimer0 = 0x1F801100;   // root counter 0: count, mode, target
constexpr uint32_t kReturn = 0x80180000;   // the caller's return address

struct Machine {
  CPUState cpu;
  uint64_t cycles, next_service, insns;
  uint32_t irq_lines;
  uint64_t polls_masked, polls_idle;  // polls that saw a raised line, and none
  std::vector<uint8_t> ram, scratch;
  std::vector<uint32_t> pc_marks, page_marks;
};

class StraightRun;

struct Case {
  const char* name;
  std::function<void(StraightRun*)> place;
  bool hooks;          // widescreen culling and PGXP in CPU mode
  int icache;          // g_psx_icache_active: 1 tags, 0 off
  bool idle = false;   // the idle-loop skip on (its watch notes every branch's poll)
};

class StraightRun : public InterpTest {
 public:
  void code(uint32_t addr, std::initializer_list<uint32_t> words) { place(addr, words); }

 protected:
  void TearDown() override {
    hooks(false);
    g_idle_skip_enabled = idle_skip_before_;
    InterpTest::TearDown();
  }

  static void hooks(bool on) {
    gpu_ws_set_auto_hooks(on, 0);
    gpu_ws_configure(on ? 16 : 4, on ? 9 : 3, 0, 0, on ? 1 : 0);
    pgxp_set_enabled(on);
    pgxp_set_cpu_mode(on);
  }

  // The machine of a fresh boot with the case's code and data in place.
  void boot(const Case& c) {
    InterpTest::SetUp();
    machine_devices_init();
    psx_cycles_reset_for_boot();
    i_mask = 0x10;  // root counter 0: polls see its line (SR keeps it from being taken)
    dirty_ram_mark_executable_range(kCode & 0x1FFFFF, 0x10000);
    std::memset(memory_get_scratchpad_ptr(), 0, 1024);
    for (uint32_t i = 0; i < 64; ++i) {
      poke(kData + 4 * i, 0x01234567u * (i + 1) ^ (i << 29));
      const uint32_t s = 0x89ABCDEFu * (i + 3);
      std::memcpy(memory_get_scratchpad_ptr() + 0x100 + 4 * i, &s, 4);
    }
    c.place(this);
    hooks(c.hooks);
    g_psx_icache_active = c.icache;
    g_idle_skip_enabled = c.idle ? 1 : 0;
    cpu.gpr[a0] = kData;
    cpu.gpr[a1] = kScratch;
    cpu.gpr[a3] = kTimer0;
    cpu.gpr[s0] = 2000;
    cpu.gpr[s1] = 0xFFFF8001u;
    cpu.gpr[ra] = kReturn;
    cpu.gpr[s2] = kReturn;  // for code that links through ra
    cpu.pc = 0;
    insns_before_ = g_dirty_ram_insns_run;
    psx_interrupt_check_path_diag(nullptr, &masked_before_, &idle_before_, nullptr, nullptr, nullptr);
  }

  Machine snapshot() const {
    Machine m;
    m.cpu = cpu;
    m.cycles = psx_get_cycle_count();
    m.next_service = psx_next_service_cycle;
    m.insns = g_dirty_ram_insns_run - insns_before_;
    m.irq_lines = i_stat;
    uint64_t masked = 0, idle = 0;
    psx_interrupt_check_path_diag(nullptr, &masked, &idle, nullptr, nullptr, nullptr);
    m.polls_masked = masked - masked_before_;
    m.polls_idle = idle - idle_before_;
    const uint8_t* ram = memory_get_ram_ptr();
    m.ram.assign(ram, ram + PSX_RAM_SIZE);
    const uint8_t* sp = memory_get_scratchpad_ptr();
    m.scratch.assign(sp, sp + 1024);
    m.pc_marks.assign(g_dirty_ram_exec_pc_bitmap, g_dirty_ram_exec_pc_bitmap + DIRTY_RAM_EXEC_PC_BITMAP_WORDS);
    m.page_marks.assign(g_dirty_ram_exec_page_bitmap,
                        g_dirty_ram_exec_page_bitmap + DIRTY_RAM_EXEC_PAGE_BITMAP_WORDS);
    return m;
  }

  // Routed calls until the code returns to its caller.
  Machine routed(const Case& c) {
    boot(c);
    uint32_t pc = kCode;
    for (int calls = 0; calls < 100000; ++calls) {
      if (!dirty_ram_dispatch(&cpu, pc, kReturn) || cpu.pc == kReturn || cpu.pc == 0) break;
      pc = cpu.pc;
    }
    EXPECT_EQ(cpu.pc, kReturn) << c.name;
    return snapshot();
  }

  // One instruction at a time, polling where the router polls: at every
  // transfer, and on reaching the return address sequentially.
  Machine stepped(const Case& c) {
    boot(c);
    uint32_t pc = kCode;
    for (int i = 0; i < 1000000 && pc != kReturn; ++i) {
      uint32_t next = 0;
      const int transferred = exec_one_fetched(&cpu, pc, peek(pc), &next);
      ++g_dirty_ram_insns_run;
      if (transferred || next == kReturn) {
        const uint32_t at = transferred ? cpu.pc : next;
        if (!psx_interrupts_checked_at_current_cycle(at)) psx_check_interrupts(&cpu);
        pc = at;
      } else {
        pc = next;
      }
    }
    EXPECT_EQ(pc, kReturn) << c.name;
    cpu.pc = kReturn;
    return snapshot();
  }

  uint64_t insns_before_ = 0, masked_before_ = 0, idle_before_ = 0;
  const int32_t idle_skip_before_ = g_idle_skip_enabled;
};

void expect_same(const Machine& a, const Machine& b, const char* name) {
  SCOPED_TRACE(name);
  for (int r = 0; r < 32; ++r) EXPECT_EQ(a.cpu.gpr[r], b.cpu.gpr[r]) << "r" << r;
  EXPECT_EQ(a.cpu.hi, b.cpu.hi);
  EXPECT_EQ(a.cpu.lo, b.cpu.lo);
  EXPECT_EQ(std::memcmp(a.cpu.cop0, b.cpu.cop0, sizeof a.cpu.cop0), 0);
  for (int k = 0; k < 33; ++k) EXPECT_EQ(a.cpu.load_stall[k], b.cpu.load_stall[k]) << "countdown " << k;
  EXPECT_EQ(a.cpu.stall_reg, b.cpu.stall_reg);
  EXPECT_EQ(a.cpu.last_load_reg, b.cpu.last_load_reg);
  EXPECT_EQ(a.cpu.pending_load_reg, b.cpu.pending_load_reg);
  EXPECT_EQ(a.cpu.pending_load_latency, b.cpu.pending_load_latency);
  EXPECT_EQ(a.cycles, b.cycles);
  EXPECT_EQ(a.next_service, b.next_service);
  EXPECT_EQ(a.insns, b.insns);
  EXPECT_EQ(a.irq_lines, b.irq_lines);
  EXPECT_EQ(a.polls_masked, b.polls_masked);
  EXPECT_EQ(a.polls_idle, b.polls_idle);
  EXPECT_TRUE(a.ram == b.ram);
  EXPECT_TRUE(a.scratch == b.scratch);
  EXPECT_TRUE(a.pc_marks == b.pc_marks);
  EXPECT_TRUE(a.page_marks == b.page_marks);
}

// An ALU mix with a multiply and a divide and one load, 2,000 times round.
void alu(StraightRun* t) {
  t->code(kCode, {
                     addu(t0, t0, t1), xor_(t2, t2, t0), sll(t3, t0, 3),  subu(t4, t3, t2),
                     or_(t5, t4, t1),  slt(t6, t5, t0),  sltu(t7, t6, t5), addiu(t1, t1, 7),
                     andi(t7, t5, 0xFF), sra(t8, t4, 2), srlv(t9, t4, t1), nor(v1, t9, t2),
                     lui(v0, 0x1234), ori(v0, v0, 0x5678), lw(at, 0, a0), slti(v1, t4, -3), sltiu(v1, t4, 9),
                     mult(t0, t1), mflo(t3), divu(t4, t1), mfhi(t5), mthi(t2), mtlo(t3),
                     addu(t0, t0, at), addiu(s0, s0, -1), bne(s0, zero, -26), nop(),
                     jr(ra), nop(),
                 });
}

// Loads and stores of every width, in RAM and in the scratchpad, with the
// countdowns of back-to-back loads.
void loads_stores(StraightRun* t) {
  t->code(kCode, {
                     lw(t0, 0, a0),  lw(t1, 4, a0),  addu(t2, t0, t1), sw(t2, 8, a0),
                     lh(t3, 2, a0),  sb(t3, 12, a0), lbu(t4, 13, a0),  sh(t4, 14, a0),
                     lb(t5, 15, a0), lhu(t6, 6, a0), lwl(t7, 17, a0),  lwr(t7, 20, a0),
                     swl(t6, 25, a0), swr(t5, 30, a0), lw(t8, 0, a1),  lw(t8, 4, a1),
                     sw(t8, 8, a1),  lbu(t9, 9, a1), sb(t9, 40, a0),   lw(t0, 0, a0),
                     lw(t0, 4, a0),  addiu(a0, a0, 4), andi(a0, a0, 0xFF),
                     lui(at, 0x8014), or_(a0, a0, at),
                     addiu(s0, s0, -1), bne(s0, zero, -27), sw(s0, 0, a0),
                     jr(ra), nop(),
                 });
}

// Branches of every kind and a call, their delay slots loading and storing.
void branches(StraightRun* t) {
  t->code(kCode, {
                     andi(t0, s0, 1),        // 0: loop
                     beq(t0, zero, 4),       // 1: to 6
                     lw(t2, 0, a0),          // 2
                     addiu(t1, t1, 3),       // 3
                     beq(zero, zero, 2),     // 4: to 7
                     sw(t1, 4, a0),          // 5
                     addiu(t1, t1, -1),      // 6
                     slti(t2, t1, 100),      // 7
                     bne(t2, zero, 2),       // 8: to 11
                     nop(),                  // 9
                     addiu(t1, zero, 0),     // 10
                     bltz(s1, 2),            // 11: to 14
                     lw(t3, 8, a0),          // 12
                     addiu(t3, t3, 1),       // 13
                     bgez(t1, 1),            // 14: to 16
                     nop(),                  // 15
                     blez(t1, 1),            // 16: to 18
                     nop(),                  // 17
                     bgtz(t1, 1),            // 18: to 20
                     nop(),                  // 19
                     bltzal(t1, 1),          // 20: links, to 22 when taken
                     nop(),                  // 21
                     jal(kSub),              // 22
                     addiu(a2, a2, 1),       // 23
                     j(kCode + 4 * 27),      // 24
                     nop(),                  // 25
                     nop(),                  // 26
                     lui(t4, kEdge >> 16),   // 27
                     ori(t4, t4, kEdge & 0xFFFF),
                     jalr(t5, t4),           // 29: to the page edge, back through t5
                     nop(),                  // 30
                     addiu(s0, s0, -1),      // 31
                     bne(s0, zero, -33),     // 32: to 0
                     lbu(t6, 3, a0),         // 33
                     jr(s2),
                     nop(),
                 });
  t->code(kSub, {addiu(v0, v0, 1), jr(ra), sh(v0, 16, a0)});
  // Sequential flow into the next page; a branch to its last word, which
  // branches with the delay slot in the page after; back through t5.
  t->code(kEdge, {addiu(v1, v1, 2), addiu(v1, v1, 3), nop(), nop()});
  t->code(kEdge + 0x10, {addiu(v1, v1, 5), beq(zero, zero, 0x3FD), nop()});
  t->code(kEdge + 0x100C, {beq(zero, zero, 2), addiu(v1, v1, 7)});
  t->code(kEdge + 0x1018, {jr(t5), sw(v1, 20, a0)});
}

// Stores to a root counter that bring its interrupt, and so the next device
// service, closer than the mark last set: polls see its line when raised in
// time.
void io_stores(StraightRun* t) {
  t->code(kCode, {
                     ori(t1, zero, 0x18),    // reset and interrupt at the target, once
                     ori(t0, zero, 12),
                     ori(t8, zero, 0x10),
                     nor(t8, t8, zero),      // acknowledges the counter's line
                     sw(t8, -0x90, a3),      // 4: loop; I_STAT
                     sw(t1, 4, a3),          // mode: restarts the count
                     sw(t0, 8, a3),          // target: 12 cycles on
                     addu(t2, t2, t0), xor_(t3, t3, t2), sll(t4, t3, 1), addiu(t5, t5, 1),
                     addu(t2, t2, t0), xor_(t3, t3, t2), sll(t4, t3, 1), addiu(t5, t5, 1),
                     addu(t2, t2, t0), xor_(t3, t3, t2), sll(t4, t3, 1), addiu(t5, t5, 1),
                     addiu(s0, s0, -1),
                     bne(s0, zero, -17),     // to 4
                     nop(),
                     lw(t6, 0, a3),          // the count
                     jr(ra),
                     nop(),
                 });
}

// GTE transfers and commands between loads, their waits charged out of line.
void gte(StraightRun* t) {
  t->code(kCode, {
                     lw(t0, 0, a0), mtc2(t0, 0), lw(t1, 4, a0), mtc2(t1, 1),   // VXY0, VZ0
                     ctc2(t1, 5), ctc2(t0, 26),                                // TRX, H
                     cop2(0x0180001),                                          // RTPS
                     mfc2(t2, 14), cfc2(t3, 31), addu(t4, t2, t3), sw(t4, 16, a0),
                     cop2(0x1400006), mfc2(t5, 24), addu(t0, t0, t5),         // NCLIP, MAC0
                     sw(t0, 0, a0), addiu(s0, s0, -1), bne(s0, zero, -17), nop(),
                     jr(ra), nop(),
                 });
}

// Stores into the loop's own page, which make the bus forget its executed
// code: the run marks again what it takes next.
void stores_own_page(StraightRun* t) {
  t->code(kCode, {
                     lui(t9, kCode >> 16), addiu(t0, t0, 3), sw(t0, 0x800, t9), addu(t1, t1, t0),
                     sh(t1, 0x808, t9), xor_(t2, t2, t1), sb(t2, 0x805, t9), sll(t3, t2, 2),
                     addu(t4, t3, t1), addiu(s0, s0, -1), bne(s0, zero, -10), nop(),
                     jr(ra), nop(),
                 });
}

// A store into the loop's own page every other time round, into data
// otherwise: a span found marked can hold a store that makes the bus forget
// the marks of the instructions after it.
void stores_own_page_at_times(StraightRun* t) {
  t->code(kCode, {
                     lui(t9, kCode >> 16), ori(t9, t9, 0x800), xor_(t9, t9, a0),
                     andi(t8, s0, 1),      // 3: loop
                     subu(t8, zero, t8),
                     and_(t7, t9, t8), xor_(t7, t7, a0),   // the own page when s0 is odd
                     addiu(t0, t0, 3), sw(t0, 0, t7),
                     addu(t1, t1, t0), xor_(t2, t2, t1), sll(t3, t2, 2), addu(t4, t3, t1),
                     addiu(s0, s0, -1), bne(s0, zero, -12), nop(),   // to 3
                     jr(ra), nop(),
                 });
}

// A loop in the uncached segment (every fetch pays, none fills the cache).
void uncached(StraightRun* t) {
  constexpr uint32_t kLoop = 0xA0100100;
  t->code(kCode, {lui(t9, kLoop >> 16), ori(t9, t9, kLoop & 0xFFFF), jr(t9), nop()});
  t->code(kLoop, {
                     addu(t0, t0, t1), lw(t2, 0, a0), addiu(t1, t1, 5), xor_(t3, t2, t0),
                     addiu(s0, s0, -1), bne(s0, zero, -6), nop(),
                     jr(ra), nop(),
                 });
}

// Spans entered with the load-stall state quiet and not, their first
// instructions of other kinds than the last span's: after a load and an
// instruction out of line, and after a load through the bus that services
// devices past the mark.
void span_entries(StraightRun* t) {
  t->code(kCode, {
                     addiu(t1, t1, 7),     // 0: loop
                     lw(at, 0, a0),
                     mult(t0, t1),         // the next span starts with the load's countdown running
                     lui(v0, 0x1234),
                     ori(v0, v0, 0x5678),
                     lbu(t2, 0, a3),       // the root counter's count
                     nop(),
                     andi(t3, t2, 7),
                     addu(t0, t0, at),
                     addiu(s0, s0, -1),
                     bne(s0, zero, -11),   // to 0
                     nop(),
                     jr(ra), nop(),
                 });
}

const Case kCases[] = {
    {"alu", alu, false, 1},
    {"alu, icache off", alu, false, 0},
    {"alu, hooks", alu, true, 1},
    {"loads and stores", loads_stores, false, 1},
    {"loads and stores, hooks", loads_stores, true, 1},
    {"branches", branches, false, 1},
    {"branches, icache off", branches, false, 0},
    {"branches, hooks", branches, true, 1},
    {"I/O stores", io_stores, false, 1},
    {"GTE", gte, false, 1},
    {"GTE, hooks", gte, true, 1},
    {"stores to its own page", stores_own_page, false, 1},
    {"stores to its own page at times", stores_own_page_at_times, false, 1},
    {"uncached", uncached, false, 1},
    {"spans entered quiet and not", span_entries, false, 1},
    {"spans entered quiet and not, icache off", span_entries, false, 0},
    {"alu, idle skip", alu, false, 1, true},
    {"branches, idle skip", branches, false, 1, true},
};

TEST_F(StraightRun, MatchesOneInstructionAtATime) {
  for (const Case& c : kCases) {
    const Machine reference = stepped(c);
    const Machine run = routed(c);
    expect_same(run, reference, c.name);
    EXPECT_GT(reference.insns, 3000u) << c.name;
  }
}

}  // namespace
