// The main road's own cost: the real executable (its test flavour) spawned
// headless on a fixture ROM whose program returns at once, to its exit; and
// a disc boot on the disc-boot ROM with the BIOS boot skip (no intro), from
// the reset vector through SYSTEM.CNF and the EXE's load to the EXE's
// return, which comes at once.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "config/ps1_exe.h"
#include "frontend/machine_setup.h"
#include "platform/process.h"
#include "runtime/core/fntrace.h"
#include "runtime/core/hle_bios.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/timebase.h"
#include "runtime/interp/dirty_dispatch.h"
#include "testbios_for_rom.h"

namespace {

std::string read_all(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void BM_SpawnHeadlessToExit(benchmark::State& state) {
  char dir_template[] = "/tmp/psxbench.XXXXXX";
  const char* dir = mkdtemp(dir_template);
  if (!dir || chdir(dir) != 0) {
    state.SkipWithError("no working folder");
    return;
  }
  const std::string rom = std::string(PSX_GUEST_ROM_DIR) + "/canonical.rom";
  for (auto _ : state) {
    if (platform::run_process({PSX_TESTBIOS_EXE, "--headless", "--bios", rom}, true).exit_code != 0) {
      state.SkipWithError("the run failed");
      break;
    }
  }
  std::remove("psx_cps_exit_trace.json");
  rmdir(dir);
}
BENCHMARK(BM_SpawnHeadlessToExit)->Unit(benchmark::kMillisecond);

void BM_DiscBootToExe(benchmark::State& state) {
  const std::string rom_path = std::string(PSX_GUEST_ROM_DIR) + "/discboot.rom";
  const std::string rom = read_all(rom_path);
  static TestBiosForRom bios;
  std::string error;
  const auto exe = PSXBrenmark::PS1ExeParser::parse_file(PSX_QUICK_EXE, error);
  if (!testbios_for_rom(rom.data(), rom.size(), &bios) || !exe) {
    state.SkipWithError("fixtures missing");
    return;
  }
  static CPUState cpu;
  uint64_t cycles = 0, insns = 0;
  for (auto _ : state) {
    if (!machine_setup(&bios.backend, rom_path.c_str(), PSX_QUICK_DISC, &cpu)) {
      state.SkipWithError("the disc does not mount");
      break;
    }
    fntrace_set_game_range(exe->header.pc0);
    psx_bios_hle_configure(0, 1);
    const uint64_t insns_before = g_dirty_ram_insns_run;
    const auto start = std::chrono::steady_clock::now();
    psx_scheduler_run(&cpu);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    cycles = psx_get_cycle_count();
    insns = g_dirty_ram_insns_run - insns_before;
  }
  machine_cpu_unbind();
  // Console time of the boot, and the guest instructions it took.
  state.counters["guest_ms"] = static_cast<double>(cycles) / 33868.8;
  state.counters["guest_insns"] = static_cast<double>(insns);
}
BENCHMARK(BM_DiscBootToExe)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
