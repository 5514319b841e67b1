// The memory services' quick paths against the rules they stand for: the
// timed loads against the bus path's rules at every address class and size,
// in every shape of the time base's state, with the load-delay model on and
// off and under the recorders and watches; the inline RAM load of the
// runtime header against its charge-by-charge form; the overlay libraries'
// cycle slot against the time base's advance. Each case runs both from the
// same state and compares the value, the load-delay bookkeeping, the time
// base and the device services it caused.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fake_devices.h"
#include "runtime/core/psx_switch.h"
#include "runtime/core/timebase.h"
#include "runtime/debug/traces.h"
#include "runtime/devices/dma.h"
#include "runtime/memory/io_router.h"
#include "runtime/memory/load_timing.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_loader.h"
#include "psx_overlay_abi.h"

namespace {

// The bus path's rules: what psx_cyc_load_word_slow, psx_cyc_load_half_slow
// and psx_cyc_load_byte do, spelled out from the load-timing pieces.
uint32_t reference_load(CPUState* ctx, uint32_t addr, uint32_t size, uint32_t rt, uint32_t mask) {
  if ((addr & (size - 1)) == 0 && psx_cyc_ram_read_direct(addr) && psx_cyc_poll_proof_cycles() == 0) {
    if (psx_load_delay_enabled()) psx_cyc_ram_load_delay_by(ctx, rt, mask, psx_cyc_charge_ram_load);
    uint32_t v = 0;
    std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFFu), size);
    return v;
  }
  psx_cyc_load_timing(ctx, addr, size, rt, mask);
  return size == 4 ? psx_read_word(addr) : size == 2 ? psx_read_half(addr) : psx_read_byte(addr);
}

uint32_t entry_load(CPUState* ctx, uint32_t addr, uint32_t size, uint32_t rt, uint32_t mask) {
  return size == 4 ? psx_cyc_load_word_slow(ctx, addr, rt, mask)
         : size == 2 ? psx_cyc_load_half_slow(ctx, addr, rt, mask)
                     : psx_cyc_load_byte(ctx, addr, rt, mask);
}

// The load-delay fields of the CPU context: load_stall up to its end.
constexpr size_t kTimingFrom = offsetof(CPUState, load_stall);
constexpr size_t kTimingBytes = sizeof(CPUState) - kTimingFrom;

// What a load leaves behind.
struct Outcome {
  uint32_t value;
  CPUState cpu;  // its load-delay fields
  uint64_t count, next_service;
  uint32_t batch, batch_limit, local_acc;
  uint64_t mmio_accesses, kseg2_reads, openbus_reads, probe_advances, probe_cycles;
  std::vector<std::string> device_log;
};

bool operator==(const Outcome& a, const Outcome& b) {
  return a.value == b.value &&
         std::memcmp(reinterpret_cast<const uint8_t*>(&a.cpu) + kTimingFrom,
                     reinterpret_cast<const uint8_t*>(&b.cpu) + kTimingFrom, kTimingBytes) == 0 &&
         a.count == b.count && a.next_service == b.next_service && a.batch == b.batch &&
         a.batch_limit == b.batch_limit && a.local_acc == b.local_acc && a.mmio_accesses == b.mmio_accesses &&
         a.kseg2_reads == b.kseg2_reads && a.openbus_reads == b.openbus_reads &&
         a.probe_advances == b.probe_advances && a.probe_cycles == b.probe_cycles && a.device_log == b.device_log;
}

std::string describe(const Outcome& o) {
  std::ostringstream s;
  s << std::hex << "value " << o.value << std::dec << " stall_reg " << int(o.cpu.stall_reg) << " last "
    << int(o.cpu.last_load_reg) << " pending " << int(o.cpu.pending_load_reg) << "/" << o.cpu.pending_load_latency
    << " count " << o.count << " next " << o.next_service << " batch " << o.batch << "/" << o.batch_limit
    << " acc " << o.local_acc << " mmio " << o.mmio_accesses << " kseg2 " << o.kseg2_reads << " openbus "
    << o.openbus_reads << " services " << o.device_log.size() << " stalls";
  for (uint8_t b : o.cpu.load_stall) s << ' ' << int(b);
  return s.str();
}

// The time base's state before a load.
struct TimeCase {
  const char* what;
  int bb_defer;
  uint32_t batch, batch_limit;
  uint64_t next_in;  // mark distance from the count; 0 = service at the next fold
  bool conservative, in_service, local_acc;
  uint64_t fast_limit_in;  // 0 = none
};

const TimeCase kTimeCases[] = {
    {"plain", 0, 0, 0, 5000, false, false, false, 0},
    {"inside generated code", 1, 0, 0, 5000, false, false, false, 0},
    {"open batch", 0, 5, 64, 5000, false, false, false, 0},
    {"open batch, generated code", 1, 5, 64, 5000, false, false, false, 0},
    {"batch at its limit", 0, 5, 6, 5000, false, false, false, 0},
    {"batch closed, its limit left, mark 6 cycles ahead", 0, 0, 64, 6, false, false, false, 0},
    {"mark 2 cycles ahead", 0, 0, 0, 2, false, false, false, 0},
    {"mark 6 cycles ahead", 0, 0, 0, 6, false, false, false, 0},
    {"mark 8 cycles ahead, generated code", 1, 0, 0, 8, false, false, false, 0},
    {"mark 7 cycles ahead, open batch", 1, 3, 0, 7, false, false, false, 0},
    {"service at the next fold", 0, 0, 0, 0, false, false, false, 0},
    {"conservative stepping", 0, 0, 0, 5000, true, false, false, 0},
    {"devices being stepped", 0, 0, 0, 5000, false, true, false, 0},
    {"local accumulator", 1, 0, 0, 5000, false, false, true, 0},
    {"fast limit", 0, 0, 0, 5000, false, false, false, 100},
};

// The load-delay state of the CPU context before a load.
struct CpuCase {
  const char* what;
  uint8_t pending;   // pending_load_reg (32 = none)
  uint32_t latency;  // pending_load_latency
  uint8_t last;      // last_load_reg
  uint8_t stall_reg, countdown;
  uint32_t mask;
};

const CpuCase kCpuCases[] = {
    {"nothing pending", 32, 0, 32, 0, 0, 1u << 4},
    {"a load pending", 9, 5, 32, 0, 0, 1u << 29},
    {"a countdown running", 32, 0, 9, 9, 3, 1u << 4},
    {"the destination pending, its countdown named", 2, 5, 2, 2, 4, (1u << 2) | (1u << 4) | 1u},
    {"no register named", 7, 2, 32, 7, 1, 0},
};

// Switches and recorders around the load.
struct ModeCase {
  const char* what;
  const char* env_name;  // null: none
  const char* env_value;
  std::function<void()> arm, disarm;
};

uint32_t s_acc = 0;  // the local accumulator of the cases that attach one

class ServicePaths : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* v : kSwitches) unsetenv(v);
    psx_switch_reset_for_tests();
    // Known words: RAM, both ends of the scratchpad, a word of each mod area.
    for (uint32_t off = 0; off < 0x40; off += 4) put(g_psx_ram + 0x1000 + off, 0xA1B2C3D4u ^ (off * 0x01010101u));
    put(g_psx_ram + 0x1FFFFC, 0xE5F60718u);
    put(memory_get_scratchpad_ptr() + 0x10, 0x55667788u);
    put(memory_get_scratchpad_ptr() + 0x3FC, 0x99AABBCCu);
    if (mod_ == 0) mod_ = psx_mod_memory_alloc(16, 4);
    if (mod_dma_ == 0) mod_dma_ = psx_mod_gpu_dma_memory_alloc(16, 4);
    i_mask = 0x45;
  }
  void TearDown() override {
    for (const char* v : kSwitches) unsetenv(v);
    psx_switch_reset_for_tests();
    i_mask = 0;
    psx_cycles_reset_for_boot();
    fake_devices::uninstall();
  }

  static void put(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

  // The same starting state for every run of a case.
  static CPUState arrange(const TimeCase& t, const CpuCase& c) {
    fake_devices::install();
    fake_devices::schedule(fake_devices::kTimers, 1003, 1000);
    psx_cycles_reset_for_boot();
    psx_advance_cycles(500);
    fake_devices::state().log.clear();
    g_psx_cyc_bb_defer = t.bb_defer;
    g_psx_cyc_batch = t.batch;
    g_psx_cyc_batch_limit = t.batch_limit;
    psx_next_service_cycle = t.next_in ? psx_cycle_count + t.next_in : 0;
    g_event_step_conservative = t.conservative;
    psx_in_device_service = t.in_service;
    s_acc = 0;
    g_psx_cyc_local_acc = t.local_acc ? &s_acc : nullptr;
    g_psx_cycle_fast_limit = t.fast_limit_in ? psx_cycle_count + t.fast_limit_in : 0;
    CPUState ctx = {};
    ctx.pending_load_reg = c.pending;
    ctx.pending_load_latency = c.latency;
    ctx.last_load_reg = c.last;
    ctx.stall_reg = c.stall_reg;
    ctx.load_stall[c.stall_reg] = c.countdown;
    return ctx;
  }

  // The bus counters an outcome counts from.
  struct Counters {
    uint64_t mmio = g_mmio_access_count, kseg2 = g_kseg2_ignored_reads, openbus = g_io_openbus_reads;
    uint64_t probe_advances = g_plp_adv_calls, probe_cycles = g_plp_adv_sum;
  };

  static Outcome outcome(const CPUState& ctx, uint32_t value, const Counters& from) {
    return Outcome{value,
                   ctx,
                   psx_cycle_count,
                   psx_next_service_cycle,
                   g_psx_cyc_batch,
                   g_psx_cyc_batch_limit,
                   s_acc,
                   g_mmio_access_count - from.mmio,
                   g_kseg2_ignored_reads - from.kseg2,
                   g_io_openbus_reads - from.openbus,
                   g_plp_adv_calls - from.probe_advances,
                   g_plp_adv_sum - from.probe_cycles,
                   fake_devices::state().log};
  }

  // Leaves nothing attached or raised for the next arrangement.
  static void release() {
    g_psx_cyc_local_acc = nullptr;
    g_event_step_conservative = 0;
    psx_in_device_service = 0;
    g_psx_cyc_bb_defer = 0;
  }

  using Load = uint32_t (*)(CPUState*, uint32_t, uint32_t, uint32_t, uint32_t);

  static Outcome run(Load load, const TimeCase& t, const CpuCase& c, uint32_t addr, uint32_t size) {
    const Counters from;
    CPUState ctx = arrange(t, c);
    const uint32_t v = load(&ctx, addr, size, 2, c.mask);
    const Outcome o = outcome(ctx, v, from);
    release();
    return o;
  }

  // Every address class at every size, in every time and CPU state, under
  // the current mode: the entry point against the rules.
  void compare_all(const char* mode) {
    for (uint32_t addr : kAddresses()) {
      for (uint32_t size : {4u, 2u, 1u}) {
        for (const TimeCase& t : kTimeCases) {
          for (const CpuCase& c : kCpuCases) {
            const Outcome want = run(reference_load, t, c, addr, size);
            const Outcome got = run(entry_load, t, c, addr, size);
            ASSERT_TRUE(got == want) << mode << ", address 0x" << std::hex << addr << std::dec << " size " << size
                                     << ", " << t.what << ", " << c.what << "\n  want " << describe(want)
                                     << "\n  got  " << describe(got);
          }
        }
      }
    }
  }

  std::vector<uint32_t> kAddresses() const {
    return {
        0x00001000, 0x80001004, 0xA0001008, 0x00601000, 0x80201010, 0x40001000,  // RAM, segments, mirrors
        0x801FFFFC, 0x80001001, 0x80001002, 0x80001003,                          // its end; unaligned
        0x00800000,                                                              // past the mirrors
        0x1F800010, 0x9F800012, 0xBF8003FC, 0x1F800011, 0x1F800400,              // scratchpad, past it
        0x1F801074, 0xBF801074, 0x1F801075, 0x1F801070, 0x1F801020, 0x1F801060,  // interrupt, memory control
        0x1F801C00, 0x1F801DAE, 0x1F801800, 0x1F801803, 0x1F801814,              // SPU, CD-ROM, GPU
        0x1F801100, 0x1F8010F4, 0x1F801044, 0x1F802000, 0x1F803000,              // timers, DMA, SIO, no device
        0xBFC00000, 0x9FC00102, 0x1F000000,                                      // BIOS ROM, expansion 1
        mod_, mod_ + 6, mod_dma_, mod_dma_ + 9,                                  // the mod areas
        0xFFFE0130, 0xC0000000, 0xDF800010,                                      // KSEG2
    };
  }

  static constexpr const char* kSwitches[] = {"PSX_LOAD_DELAY", "PSX_MMIO_WAIT", "PSX_POLL_PROOF"};
  static uint32_t mod_, mod_dma_;
};

uint32_t ServicePaths::mod_ = 0;
uint32_t ServicePaths::mod_dma_ = 0;

void set_env(const char* name, const char* value) {
  setenv(name, value, 1);
  psx_switch_reset_for_tests();
}

TEST_F(ServicePaths, EntryPointsFollowTheBusRules) {
  const ModeCase modes[] = {
      {"default switches", nullptr, nullptr, [] {}, [] {}},
      {"load delay off", "PSX_LOAD_DELAY", "0", [] {}, [] {}},
      {"device waits off", "PSX_MMIO_WAIT", "0", [] {}, [] {}},
      {"poll-proof cycles", "PSX_POLL_PROOF", "100", [] {}, [] {}},
      {"poll-proof switch present, 0", "PSX_POLL_PROOF", "0", [] {}, [] {}},
      {"data-shard recorder", nullptr, nullptr, [] { g_ds_recording = 1; }, [] { g_ds_recording = 0; }},
      {"lockstep record", nullptr, nullptr, [] { g_ls_mode = 1; }, [] { g_ls_mode = 0; }},
      {"lockstep replay", nullptr, nullptr,
       [] {
         g_ls_mode = 2;
         g_ls_replay_active = 1;
       },
       [] {
         g_ls_mode = 0;
         g_ls_replay_active = 0;
       }},
      {"RAM read watch", nullptr, nullptr, [] { g_ram_read_watch_active = 1; }, [] { g_ram_read_watch_active = 0; }},
      {"DMA transfer running", nullptr, nullptr, [] { g_dma_exec_depth = 1; }, [] { g_dma_exec_depth = 0; }},
  };
  for (const ModeCase& m : modes) {
    if (m.env_name) set_env(m.env_name, m.env_value);
    m.arm();
    compare_all(m.what);
    m.disarm();
    if (m.env_name) {
      unsetenv(m.env_name);
      psx_switch_reset_for_tests();
    }
    if (HasFatalFailure()) return;
  }
}

// Before any switch is read, the first load reads them (each of the three
// entry points, and the load-delay switch's first read inside a quick path).
TEST_F(ServicePaths, FirstLoadReadsTheSwitches) {
  for (uint32_t addr : {0x80001000u, 0x1F801074u, 0x1F800010u}) {
    for (uint32_t size : {4u, 2u, 1u}) {
      psx_switch_reset_for_tests();
      const Outcome want = run(reference_load, kTimeCases[1], kCpuCases[0], addr, size);
      psx_switch_reset_for_tests();
      const Outcome got = run(entry_load, kTimeCases[1], kCpuCases[0], addr, size);
      EXPECT_TRUE(got == want) << std::hex << addr << " size " << size << "\n  want " << describe(want)
                               << "\n  got  " << describe(got);
    }
  }
}

// A run of mixed loads and instruction steps carries the same state along.
TEST_F(ServicePaths, MixedRunsMatchStepByStep) {
  struct Step {
    uint32_t addr, size, rt, mask;  // size 0: an instruction step with mask
  };
  const Step program[] = {
      {0x80001000, 4, 2, 1u << 29}, {0, 0, 0, 1u << 2},           {0x1F801074, 4, 3, 1u << 4},
      {0x80001004, 2, 3, 1u << 3},  {0x80001008, 1, 4, 1u << 3},  {0, 0, 0, 1u << 9},
      {0x1F800010, 4, 5, 1u << 29}, {0x1F801DAE, 2, 6, 1u << 5},  {0x80001010, 4, 6, 1u << 6},
      {0, 0, 0, 0},                 {0x1F801803, 1, 7, 1u << 6},  {0x80001014, 4, 7, 1u << 7},
      {0, 0, 0, 1u << 7},           {0xBFC00000, 4, 8, 1u << 29}, {0x8000100C, 4, 8, 1u << 8},
  };
  for (const TimeCase& t : kTimeCases) {
    std::vector<Outcome> want, got;
    for (int pass = 0; pass < 2; ++pass) {
      const Load load = pass == 0 ? Load(reference_load) : Load(entry_load);
      std::vector<Outcome>& out = pass == 0 ? want : got;
      const Counters from;
      CPUState ctx = arrange(t, kCpuCases[0]);
      for (const Step& s : program) {
        uint32_t v = 0;
        if (s.size == 0) {
          psx_cyc_step(&ctx, s.mask);
        } else {
          v = load(&ctx, s.addr, s.size, s.rt, s.mask);
        }
        out.push_back(outcome(ctx, v, from));
      }
      release();
    }
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_TRUE(got[i] == want[i]) << t.what << ", step " << i << "\n  want " << describe(want[i])
                                     << "\n  got  " << describe(got[i]);
  }
}

// The runtime header's inline RAM load against its charge-by-charge form
// (the instruction step, the commit, then the load's charge).
void reference_ram_load_delay(CPUState* ctx, uint32_t rt, uint32_t mask) {
  psx_cyc_step_issue(ctx, mask);
  const uint8_t index = ctx->pending_load_reg == rt ? 0 : ctx->pending_load_reg;
  ctx->load_stall[index] = static_cast<uint8_t>(ctx->pending_load_latency);
  ctx->last_load_reg = index;
  ctx->load_stall[(index & 0x1F) | ctx->stall_reg] = 0;
  ctx->stall_reg = 0;
  ctx->pending_load_latency = 5;
  psx_cyc_charge((ctx->last_load_reg & 0x20) ? 7 : 5);
  ctx->pending_load_reg = static_cast<uint8_t>(rt);
}

uint32_t reference_inline_load(CPUState* ctx, uint32_t addr, uint32_t size, uint32_t rt, uint32_t mask) {
  if ((g_ls_mode | g_ds_recording) != 0 || (addr & 0x1F800000u) != 0)
    return size == 4 ? psx_cyc_load_word_slow(ctx, addr, rt, mask) : psx_cyc_load_half_slow(ctx, addr, rt, mask);
  if (psx_cyc_load_delay_on()) reference_ram_load_delay(ctx, rt, mask);
  uint32_t v = 0;
  std::memcpy(&v, g_psx_ram + (addr & 0x1FFFFFu), size);
  return v;
}

uint32_t inline_load(CPUState* ctx, uint32_t addr, uint32_t size, uint32_t rt, uint32_t mask) {
  return size == 4 ? psx_cyc_load_word(ctx, addr, rt, mask) : psx_cyc_load_half(ctx, addr, rt, mask);
}

TEST_F(ServicePaths, HeaderRamLoadChargesAsStepThenLoad) {
  for (bool delay : {true, false}) {
    if (!delay) set_env("PSX_LOAD_DELAY", "0");
    for (uint32_t addr : {0x80001000u, 0x00201004u, 0xA0001008u, 0x1F800010u, 0x1F801074u}) {
      for (uint32_t size : {4u, 2u}) {
        for (const TimeCase& t : kTimeCases) {
          for (const CpuCase& c : kCpuCases) {
            const Outcome want = run(reference_inline_load, t, c, addr, size);
            const Outcome got = run(inline_load, t, c, addr, size);
            ASSERT_TRUE(got == want) << "delay " << delay << ", address 0x" << std::hex << addr << std::dec
                                     << " size " << size << ", " << t.what << ", " << c.what << "\n  want "
                                     << describe(want) << "\n  got  " << describe(got);
          }
        }
      }
    }
  }
}

uint32_t advance_reference(CPUState*, uint32_t cycles, uint32_t, uint32_t, uint32_t) {
  psx_advance_cycles(cycles);
  return 0;
}

uint32_t advance_slot(CPUState*, uint32_t cycles, uint32_t, uint32_t, uint32_t) {
  overlay_loader_services()->advance_cycles(cycles);
  return 0;
}

TEST_F(ServicePaths, CycleSlotAdvancesAsTheTimeBase) {
  std::vector<TimeCase> times(std::begin(kTimeCases), std::end(kTimeCases));
  times.push_back({"a batch about to wrap", 1, 0xFFFFFFF0u, 0, 0xFFFFFFFFull * 4, false, false, false, 0});
  for (bool probe : {false, true}) {
    g_plp_cycle_diag = probe;
    for (const TimeCase& t : times) {
      for (uint32_t cycles : {0u, 1u, 7u, 20u, 4000u}) {
        const Outcome want = run(advance_reference, t, kCpuCases[0], cycles, 0);
        const Outcome got = run(advance_slot, t, kCpuCases[0], cycles, 0);
        ASSERT_TRUE(got == want) << t.what << ", " << cycles << " cycles, probe " << probe << "\n  want "
                                 << describe(want) << "\n  got  " << describe(got);
      }
    }
    g_plp_cycle_diag = 0;
  }
}

}  // namespace
