// Savestates on the state the walk guest program leaves (every device used,
// RAM, VRAM and SPU RAM written): a compressed save and load (a frame lasts
// 16.7 ms), the self-check's raw save and load, and the digests the
// self-check takes every frame of its window.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "frontend/machine_setup.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/scheduler.h"
#include "runtime/state/boot_state.h"
#include "runtime/state/state_digest.h"
#include "testbios_for_rom.h"

namespace {

CPUState s_cpu;

// The walk, once per process; false when its fixtures are missing.
bool walk_state() {
  static int ready = -1;
  if (ready >= 0) return ready == 1;
  ready = 0;
  std::ifstream f(PSX_STATE_WALK_ROM, std::ios::binary);
  const std::string rom((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  static TestBiosForRom bios;
  if (rom.empty() || !testbios_for_rom(rom.data(), rom.size(), &bios)) return false;
  if (!machine_setup(&bios.backend, PSX_STATE_WALK_ROM, PSX_QUICK_DISC, &s_cpu)) return false;
  psx_set_midframe_audio_pump(nullptr);
  psx_scheduler_run(&s_cpu);
  s_cpu.pc = 0x80010000u;  // a resumable pc for the loads
  ready = 1;
  return true;
}

// Loads print their timing line: keep it off the table.
struct QuietStderr {
  QuietStderr() {
    std::fflush(stderr);
    saved = dup(2);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
  }
  int saved;
};

template <bool kRaw>
void BM_Save(benchmark::State& state) {
  if (!walk_state()) return state.SkipWithError("fixtures missing");
  size_t bytes = 0;
  for (auto _ : state) {
    uint8_t* blob = nullptr;
    const int ok = kRaw ? boot_state_save_buffer_raw(&s_cpu, 0, 0x80010000u, &blob, &bytes)
                        : boot_state_save_buffer(&s_cpu, 0, 0x80010000u, &blob, &bytes);
    if (!ok) return state.SkipWithError("save failed");
    std::free(blob);
  }
  state.counters["blob_kib"] = static_cast<double>(bytes) / 1024.0;
}
BENCHMARK_TEMPLATE(BM_Save, false)->Name("BM_SaveCompressed")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Save, true)->Name("BM_SaveRaw")->Unit(benchmark::kMillisecond);

template <bool kRaw>
void BM_Load(benchmark::State& state) {
  if (!walk_state()) return state.SkipWithError("fixtures missing");
  uint8_t* blob = nullptr;
  size_t len = 0;
  if (!(kRaw ? boot_state_save_buffer_raw(&s_cpu, 0, 0x80010000u, &blob, &len)
             : boot_state_save_buffer(&s_cpu, 0, 0x80010000u, &blob, &len)))
    return state.SkipWithError("save failed");
  {
    QuietStderr quiet;
    for (auto _ : state) {
      if (!boot_state_load_buffer(blob, len, 0, 0x80010000u, &s_cpu)) {
        state.SkipWithError("load failed");
        break;
      }
    }
  }
  std::free(blob);
}
BENCHMARK_TEMPLATE(BM_Load, false)->Name("BM_LoadCompressed")->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Load, true)->Name("BM_LoadRaw")->Unit(benchmark::kMillisecond);

// One row of the self-check: the core parts (CPU with pc 0), av, aux,
// CD-ROM, scratchpad, DMA and the SIO parts.
void BM_FrameDigests(benchmark::State& state) {
  if (!walk_state()) return state.SkipWithError("fixtures missing");
  uint32_t d[DIGEST_CORE_PARTS + 5 + DIGEST_SIO_PARTS];
  CPUState copy = s_cpu;
  copy.pc = 0;
  for (auto _ : state) {
    netplay_core_digest_parts(&copy, d);
    d[6] = netplay_av_digest();
    d[7] = netplay_aux_digest();
    d[8] = netplay_cdrom_digest();
    d[9] = netplay_spad_digest();
    d[10] = netplay_dma_digest();
    netplay_sio_digest_parts(d + 11);
    benchmark::DoNotOptimize(d);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (2097152 + 1048576 + 524288));
}
BENCHMARK(BM_FrameDigests)->Unit(benchmark::kMillisecond);

}  // namespace
