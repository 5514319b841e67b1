#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "mods/mod_disc_image.h"
#include "mods/mod_runtime.h"
#include "mods/mod_runtime_state.h"

// The mod runtime's per-event hooks and the image digest. Targets: the
// dispatch hook at most 2 ns without a plan or while waiting; sector patching
// at least 10 M sectors/s on unlisted sectors with 10,000 indexed and 1 M/s
// through a 2,048-byte overlay; sha256_file at least 200 MB/s.

namespace {

namespace fs = std::filesystem;
using namespace PSXBrenmarkV4;

// A mods folder of its own for the process, removed at exit.
const fs::path& scratch() {
  static const struct Dir {
    Dir() : path(fs::temp_directory_path() / ("mod_runtime_bench." + std::to_string(::getpid()))) {
      fs::create_directories(path / "mods");
    }
    ~Dir() {
      std::error_code ec;
      fs::remove_all(path, ec);
    }
    fs::path path;
  } dir;
  return dir.path;
}

void commit_plan(ModResolution plan) {
  std::string error;
  mod_runtime_initialize(scratch() / "mods", "BENCH", 0x80010000u, "", &error);
  mod_runtime_commit_plan_for_tests("", std::move(plan), &error);
  mod_runtime_enable_disc_patches();
}

ModResolution empty_plan() {
  ModResolution plan;
  plan.ok = true;
  plan.plan_id = "bench";
  return plan;
}

void BM_OnDispatchWaiting(benchmark::State& state) {
  commit_plan(empty_plan());
  uint32_t address = 0x80020000u;
  for (auto _ : state) {
    mod_runtime_on_dispatch(address);
    address += 4;
    benchmark::DoNotOptimize(address);
  }
}
BENCHMARK(BM_OnDispatchWaiting);

void BM_OnDispatchApplied(benchmark::State& state) {
  commit_plan(empty_plan());
  mod_runtime_on_dispatch(0x80010000u);  // handled: no plan left to wait for
  uint32_t address = 0x80010000u;
  for (auto _ : state) {
    mod_runtime_on_dispatch(address);
    benchmark::DoNotOptimize(address);
  }
}
BENCHMARK(BM_OnDispatchApplied);

// 10,000 disc_user writes on the even sectors; reads of the odd ones.
void BM_PatchUnlistedSector(benchmark::State& state) {
  ModResolution plan = empty_plan();
  for (uint64_t i = 0; i < 10000; ++i) {
    ModResolution::Write w;
    w.target = ModPatchTarget::disc_user;
    w.address = i * 2 * 2048 + 16;
    w.guard = {0, 0};
    w.replacement = {1, 1};
    plan.writes.push_back(w);
  }
  commit_plan(std::move(plan));
  std::vector<uint8_t> sector(2048);
  uint32_t lba = 1;
  for (auto _ : state) {
    mod_runtime_patch_disc_sector(lba, 0, sector.data(), 2048);
    lba = lba + 2 < 20000 ? lba + 2 : 1;
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PatchUnlistedSector);

void BM_PatchOverlaySector(benchmark::State& state) {
  ModResolution plan = empty_plan();
  ModResolution::Overlay o;
  o.target = ModPatchTarget::disc_user;
  o.offset = 16 * 2048;
  o.payload.assign(2048, 0x5A);
  plan.overlays.push_back(o);
  commit_plan(std::move(plan));
  std::vector<uint8_t> sector(2048);
  for (auto _ : state) {
    mod_runtime_patch_disc_sector(16, 0, sector.data(), 2048);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PatchOverlaySector);

void BM_Sha256File(benchmark::State& state) {
  const fs::path file = scratch() / "image.bin";
  const std::string chunk(1 << 20, '\x3C');
  {
    std::ofstream out(file, std::ios::binary);
    for (int i = 0; i < 32; ++i) out << chunk;
  }
  std::string digest;
  for (auto _ : state) {
    sha256_file(file, digest, nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(state.iterations() * int64_t{32} * chunk.size());
}
BENCHMARK(BM_Sha256File)->Unit(benchmark::kMillisecond);

}  // namespace
