#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench_cpu.h"
#include "psx_runtime.h"
#include "runtime/debug/debug_commands.h"
#include "runtime/debug/debug_reply.h"
#include "runtime/debug/traces.h"
#include "runtime/memory/memory.h"

// The parity and device traces with their hooks live, as a console runs
// them: millions of guest stores, hundreds of thousands of dispatches and
// thousands of interrupts a second. Targets: a store with the parity trace
// armed (six watches) 10 ns, a parity record 150 ns, a device record 5 ns,
// a full parity dump 80 ms (a frame is 16.7 ms).

namespace {

constexpr uint32_t kTcb = 0x8000E35Cu;
const uint32_t kWatch[6] = {0x801FEB78u, 0x8006D9ACu, 0x800CD3F8u, 0x800CD3FCu, 0x800CD404u, 0x800200F4u};

struct Cpu : BenchCpu {
  Cpu() {
    // The current thread: the word at 0x108 points at a word naming kTcb.
    psx_write_word(0x80000108u, 0x80000120u);
    psx_write_word(0x80000120u, kTcb);
  }
};

uint32_t read_guest(void* user, uint32_t address) { return static_cast<CPUState*>(user)->read_word(address); }

void arm_parity() {
  parity_trace_config(kTcb, 0, 136, 0, kWatch, 6);
  parity_trace_arm(1);
  parity_trace_reset();
}

// Word stores across a 4 KiB window with the trace live.
void store_loop(benchmark::State& state, uint32_t base) {
  Cpu cpu;
  arm_parity();
  CPUState* volatile ctx = &cpu.ctx;
  uint32_t i = 0;
  for (auto _ : state) {
    i += 4;
    ctx->write_word(base + (i & 0xFFC), i);
  }
  parity_trace_arm(0);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_GuestStoreParityArmed(benchmark::State& state) { store_loop(state, 0x80100000u); }
// A store to a page holding a watched word: the slow store path and the
// overlap test of the six watches.
void BM_GuestStoreWatchedPage(benchmark::State& state) { store_loop(state, 0x801FE000u); }

void BM_ParityRecordArmed(benchmark::State& state) {
  Cpu cpu;
  arm_parity();
  uint32_t target = 0x80010000u;
  for (auto _ : state) {
    target += 4;
    parity_trace_record(0, target, 0x80020000u, 0x801FFF00u, target, read_guest, &cpu.ctx);
  }
  parity_trace_arm(0);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

void BM_DeviceTraceNoteArmed(benchmark::State& state) {
  device_trace_arm(1);
  int detail = 0;
  for (auto _ : state) device_trace_note(7, ++detail);
  device_trace_arm(0);
  state.SetItemsProcessed(int64_t(state.iterations()));
}

// A full ring of records with six watched words, dumped whole.
void BM_ParityDumpFull(benchmark::State& state) {
  Cpu cpu;
  arm_parity();
  for (uint32_t i = 0; i < PARITY_TRACE_RECORDS; ++i) {
    parity_trace_record(0, 0x80010000u + i, 0x80020000u, 0x801FFF00u, 0x80010000u + i, read_guest, &cpu.ctx);
  }
  const DebugCommand* dump = debug_command_find("parity_dump");
  debug_reply_reserve();
  for (auto _ : state) {
    debug_reply_begin();
    dump->handler(1, "{\"cmd\":\"parity_dump\"}");
    debug_reply_end();
  }
  size_t len = 0;
  debug_reply_data(&len);
  state.counters["bytes"] = static_cast<double>(len);
  parity_trace_arm(0);
}

}  // namespace

BENCHMARK(BM_GuestStoreParityArmed);
BENCHMARK(BM_GuestStoreWatchedPage);
BENCHMARK(BM_ParityRecordArmed);
BENCHMARK(BM_DeviceTraceNoteArmed);
BENCHMARK(BM_ParityDumpFull)->Unit(benchmark::kMillisecond);
