/*
 * Measures the throughput of SHA-1 hashing and of applying IPS and BPS patches, on inputs built in
 * memory before the timed loops. A shared generator gives the same source bytes on every run. The
 * patch benchmarks encode their patch record by record; the BPS one builds the expected target
 * alongside, because the patch must carry its checksum. Each timed pass receives a new output
 * buffer and frees it, so allocation is part of the cost. Patch rates count bytes of result, not
 * bytes of patch.
 */
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "launcher/support/riviruviri_hash.h"
#include "launcher/support/rom_patch.h"

// A linear congruential generator with a fixed seed. The top byte is used because the low bits of
// such a generator repeat after short periods.
static std::vector<uint8_t> make_buffer(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t x = 0x9E3779B9u;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

// Target: at least 1 GB/s on 64 MiB (a large cartridge image). Second
// argument 1: the portable compression even where the CPU has the SHA
// extensions.
static void BM_Sha1(benchmark::State& state) {
  riviruviri_sha1_force_portable_for_tests(static_cast<int>(state.range(1)));
  auto buf = make_buffer(static_cast<size_t>(state.range(0)));
  uint8_t out[RIVIRUVIRI_SHA1_SIZE];
  for (auto _ : state) {
    riviruviri_sha1_compute(buf.data(), buf.size(), out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
  // The switch outlives the call, so it is put back for whatever runs next.
  riviruviri_sha1_force_portable_for_tests(0);
}
BENCHMARK(BM_Sha1)->ArgsProduct({{64 << 20}, {0, 1}})->ArgNames({"bytes", "portable"})->Unit(benchmark::kMillisecond);

// Target: at least 500 MB/s of result. A 16 MiB ROM with 100,000 records
// (data and runs) spread over it.
static void BM_IpsApply(benchmark::State& state) {
  const size_t size = 16u << 20;
  auto src = make_buffer(size);
  std::vector<uint8_t> patch = {'P', 'A', 'T', 'C', 'H'};
  for (uint32_t i = 0; i < 100000; ++i) {
    // The last offset is 99,999 x 167 = 16,699,833, below size - 64, so the remainder never wraps.
    // Records lie 167 bytes apart and write at most 32, so none overlap. Nor does an offset equal
    // 0x454F46, which would read as the EOF marker: 4,542,278 is not a multiple of 167.
    const uint32_t offset = uint32_t((uint64_t(i) * 167) % (size - 64));
    patch.insert(patch.end(), {uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset)});
    // A length of zero marks a run: a two-byte count (32) and the byte to repeat follow.
    if (i % 4 == 3) {
      patch.insert(patch.end(), {0, 0, 0, 32, uint8_t(i)});
    } else {
      patch.insert(patch.end(), {0, 16});
      for (int k = 0; k < 16; ++k) patch.push_back(uint8_t(i + k));
    }
  }
  patch.insert(patch.end(), {'E', 'O', 'F'});
  for (auto _ : state) {
    uint8_t* out = nullptr;
    size_t out_size = 0;
    if (!ips_apply(src.data(), src.size(), patch.data(), patch.size(), &out, &out_size)) state.SkipWithError("ips");
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_IpsApply)->Unit(benchmark::kMillisecond);

namespace {

// Seven bits per byte, lowest first, with the top bit on the last byte. The decrement gives each
// value a single encoding: 127 is FF, and 128 is 00 80.
void bps_number(std::vector<uint8_t>& out, uint64_t v) {
  for (;;) {
    const uint8_t x = v & 0x7F;
    v >>= 7;
    if (!v) {
      out.push_back(0x80 | x);
      return;
    }
    out.push_back(x);
    --v;
  }
}

void le32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

// Target: at least 500 MB/s of result on a 32 MiB ROM: runs of source read
// with a few target reads, a source copy and a repeating target copy between
// them, every CRC-32 checked.
static void BM_BpsApply(benchmark::State& state) {
  const size_t size = 32u << 20;
  auto src = make_buffer(size);
  std::vector<uint8_t> target, patch = {'B', 'P', 'S', '1'};
  // Header: source size, target size, and a metadata length of zero.
  bps_number(patch, size);
  bps_number(patch, size);
  bps_number(patch, 0);
  // Source and target copies each keep their own position, and a patch stores the distance from
  // it, so both are moved past every copy.
  int64_t source_rel = 0, target_rel = 0;
  const size_t chunk = 64 * 1024;
  while (target.size() < size) {
    const size_t at = target.size();
    // A round makes 65,280 + 64 + 64 + 128 = 65,536 bytes, so 512 rounds end exactly at 32 MiB.
    const size_t n = std::min(chunk - 256, size - at);
    // A command holds the length minus one above a two-bit action.
    bps_number(patch, ((n - 1) << 2) | 0);  // source read
    target.insert(target.end(), src.begin() + long(at), src.begin() + long(at + n));
    if (target.size() == size) break;
    bps_number(patch, ((64 - 1) << 2) | 1);  // target read
    for (int k = 0; k < 64; ++k) {
      patch.push_back(uint8_t(at + k));
      target.push_back(uint8_t(at + k));
    }
    const int64_t from = int64_t((at * 7) % (size - 128));  // source copy
    bps_number(patch, ((64 - 1) << 2) | 2);
    const int64_t step = from - source_rel;
    // The sign goes in the lowest bit: a step of -5 is stored as 11.
    bps_number(patch, (uint64_t(step < 0 ? -step : step) << 1) | (step < 0));
    target.insert(target.end(), src.begin() + from, src.begin() + from + 64);
    source_rel = from + 64;
    const int64_t back = int64_t(target.size()) - 8;  // repeating target copy
    bps_number(patch, ((128 - 1) << 2) | 3);
    const int64_t tstep = back - target_rel;
    bps_number(patch, (uint64_t(tstep < 0 ? -tstep : tstep) << 1) | (tstep < 0));
    // The source starts 8 bytes before the end and runs into bytes this loop has just added, so it
    // must go byte by byte; the last 8 bytes are repeated 16 times.
    for (int k = 0; k < 128; ++k) target.push_back(target[size_t(back) + size_t(k)]);
    target_rel = back + 128;
  }
  if (target.size() != size) state.SkipWithError("target size");
  le32(patch, riviruviri_crc32_compute(src.data(), src.size()));
  le32(patch, riviruviri_crc32_compute(target.data(), target.size()));
  // The last checksum also covers the two before it, so it has to be appended after them.
  le32(patch, riviruviri_crc32_compute(patch.data(), patch.size()));
  for (auto _ : state) {
    uint8_t* out = nullptr;
    size_t out_size = 0;
    if (!bps_apply(src.data(), src.size(), patch.data(), patch.size(), &out, &out_size)) state.SkipWithError("bps");
    benchmark::DoNotOptimize(out);
    std::free(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * int64_t(size));
}
BENCHMARK(BM_BpsApply)->Unit(benchmark::kMillisecond);
