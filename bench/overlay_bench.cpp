// Overlay machinery on its hot paths, default switches: a native call of a
// loaded library function through overlay_loader_dispatch (the fast path a
// game takes some 100,000 times a second; target 40 ns), a repeated miss of
// an address nothing serves (target 10 ns), and the capture snapshot taken
// on the emulation thread (2 MiB of RAM and its marks; target 1 ms).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/machine_setup.h"
#include "platform/process.h"
#include "psx_runtime.h"
#include "platform/hash.h"
#include "runtime/interp/interp.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/memory.h"
#include "runtime/overlay/overlay_capture.h"
#include "runtime/overlay/overlay_loader.h"
#include "tests/interp/mips_asm.h"

namespace {

constexpr uint32_t kCode = 0x80100000;  // above the overlay region floor
constexpr uint32_t kMiss = 0x80140000;
constexpr uint32_t kReturn = 0x80180000;

// A cache with one gcc-built library standing for "addu v0, a0, a1; jr ra;
// nop" at kCode; empty when it cannot be built.
std::string make_cache() {
  using namespace mips;
  const uint32_t words[] = {addu(v0, a0, a1), jr(ra), nop()};
  std::memcpy(memory_get_ram_ptr() + (kCode & 0x1FFFFF), words, sizeof words);
  char root[] = "/tmp/psx_overlay_bench.XXXXXX";
  if (mkdtemp(root) == nullptr) return "";
  const std::string dir = std::string(root) + "/cache/BENCH/gcc/linux-x64/cg10_ea3d3259_gc00000000_f0";
  platform::run_process({"mkdir", "-p", dir}, true);
  const std::string c = dir + "/lib.c";
  FILE* f = std::fopen(c.c_str(), "w");
  if (f == nullptr) return "";
  std::fputs("#include \"psx_overlay_abi.h\"\n"
             "static const OverlayRuntimeServices* S;\n"
             "int32_t overlay_abi(void) { return 22; }\n"
             "void overlay_init(const OverlayRuntimeServices* s) { S = s; }\n"
             "void overlay_flush_cycles(void) {}\n"
             "void func_80100000(CPUState* ctx) { ctx->gpr[2] = ctx->gpr[4] + ctx->gpr[5]; "
             "ctx->pc = ctx->gpr[31]; }\n",
             f);
  std::fclose(f);
  const platform::ProcessResult r = platform::run_process(
      {"gcc", "-std=c99", "-O2", "-shared", "-fPIC", "-I" PSX_INCLUDE_DIR, "-o", dir + "/00100000_00000000.so", c},
      true);
  std::remove(c.c_str());
  if (r.exit_code != 0) return "";
  f = std::fopen((dir + "/00100000_00000000.ranges").c_str(), "w");
  std::fprintf(f, "F 80100000 %08X\nR 80100000 0000000C\n", crc32_compute(words, sizeof words));
  std::fclose(f);
  return std::string(root) + "/cache";
}

struct Loaded {
  CPUState cpu{};
  bool ok = false;
  Loaded() {
    machine_cpu_prepare(&cpu);
    const std::string cache = make_cache();
    if (cache.empty()) return;
    overlay_loader_init(cache.c_str(), "BENCH", 0);
    cpu.gpr[31] = kReturn;
    ok = overlay_loader_dispatch(&cpu, kCode) == 1;
  }
};

Loaded& loaded() {
  static Loaded l;
  return l;
}

void BM_NativeCallFastPath(benchmark::State& state) {
  Loaded& l = loaded();
  if (!l.ok) {
    state.SkipWithError("the library could not be built or loaded");
    return;
  }
  for (auto _ : state) {
    l.cpu.pc = 0;
    l.cpu.gpr[4] = 1;
    benchmark::DoNotOptimize(overlay_loader_dispatch(&l.cpu, kCode));
  }
}
BENCHMARK(BM_NativeCallFastPath);

void BM_RepeatedMiss(benchmark::State& state) {
  Loaded& l = loaded();
  overlay_loader_dispatch(&l.cpu, kMiss);  // the first miss looks at the cache
  for (auto _ : state) benchmark::DoNotOptimize(overlay_loader_dispatch(&l.cpu, kMiss));
}
BENCHMARK(BM_RepeatedMiss);

void BM_CaptureSnapshot(benchmark::State& state) {
  // Every other page holds executed code.
  for (uint32_t page = 0; page < 512; page += 2) g_dirty_ram_exec_pc_bitmap[page * 32] = 1;
  for (auto _ : state) {
    psx_overlay::CaptureSnapshot* s = psx_overlay::capture_snapshot_create(0, 0x200000);
    benchmark::DoNotOptimize(s);
    psx_overlay::capture_snapshot_free(s);
  }
}
BENCHMARK(BM_CaptureSnapshot)->Unit(benchmark::kMicrosecond);

}  // namespace
