#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "platform/hash.h"

static std::vector<uint8_t> make_buffer(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 0x12345678u;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

// Target: at least 1.5 GB/s on one core.
static void BM_Crc32(benchmark::State& state) {
  auto buf = make_buffer(static_cast<size_t>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(crc32_compute(buf.data(), buf.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc32)->Arg(2352)->Arg(1 << 20);

// Target: at least 200 MB/s on one core. Second argument 1: the portable
// compression even where the CPU has the SHA extensions.
static void BM_Sha256(benchmark::State& state) {
  psx_sha256_force_portable_for_tests(static_cast<int>(state.range(1)));
  auto buf = make_buffer(static_cast<size_t>(state.range(0)));
  uint8_t out[PSX_SHA256_DIGEST_SIZE];
  for (auto _ : state) {
    psx_sha256_compute(buf.data(), buf.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  psx_sha256_force_portable_for_tests(0);
}
BENCHMARK(BM_Sha256)->ArgsProduct({{2352, 1 << 20}, {0, 1}})->ArgNames({"bytes", "portable"});
