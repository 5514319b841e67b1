#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <vector>

#include "mods/mod_inflate.h"

// ZIP entries of mod packages. Targets: at least 200 MiB/s of output on
// mixed data deflated at level 6, 1 GiB/s on stored blocks, and 10 MiB/s of
// input on back-to-back empty blocks (work per block stays bounded).

namespace {

using Bytes = std::vector<uint8_t>;

// Text, runs and noise in turn, as a package's files mix them.
Bytes mixed_data(size_t size) {
  std::mt19937 rng(7);
  const char* words[] = {"sector ", "overlay ", "patch ", "feature\n", "0x8001f2a0 ", "option = 3\n", "the "};
  Bytes out;
  while (out.size() < size) {
    const unsigned kind = rng() % 3;
    const size_t n = 256 + rng() % 4096;
    for (size_t i = 0; i < n; ++i) {
      if (kind == 0) {
        for (const char* c = words[rng() % 7]; *c; ++c) out.push_back(static_cast<uint8_t>(*c));
      } else if (kind == 1) {
        out.insert(out.end(), 1 + rng() % 64, static_cast<uint8_t>(rng()));
      } else {
        out.push_back(static_cast<uint8_t>(rng() & 0x3F));
      }
    }
  }
  out.resize(size);
  return out;
}

Bytes deflate_raw(const Bytes& in, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, in.size()));
  z.next_in = const_cast<uint8_t*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

class BitWriter {
 public:
  void bits(uint32_t value, unsigned n) {
    for (unsigned i = 0; i < n; ++i) {
      if (used_ % 8 == 0) out.push_back(0);
      out.back() |= static_cast<uint8_t>(((value >> i) & 1) << (used_ % 8));
      ++used_;
    }
  }
  Bytes out;

 private:
  size_t used_ = 0;
};

void run(benchmark::State& state, const Bytes& stream, size_t expected, size_t counted) {
  Bytes out;
  for (auto _ : state) {
    if (!PSXBrenmarkV4::inflate_deflate(stream.data(), stream.size(), expected, out)) {
      state.SkipWithError("stream refused");
      break;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * counted));
}

void BM_InflateMixedLevel6(benchmark::State& state) {
  const Bytes data = mixed_data(8 << 20);
  const Bytes stream = deflate_raw(data, 6);
  run(state, stream, data.size(), data.size());
}
BENCHMARK(BM_InflateMixedLevel6)->Unit(benchmark::kMillisecond);

void BM_InflateStored(benchmark::State& state) {
  const Bytes data = mixed_data(16 << 20);
  const Bytes stream = deflate_raw(data, 0);
  run(state, stream, data.size(), data.size());
}
BENCHMARK(BM_InflateStored)->Unit(benchmark::kMillisecond);

// Bytes processed: input.
void BM_InflateEmptyFixedBlocks(benchmark::State& state) {
  BitWriter w;
  for (int i = 0; i < 1000000; ++i) {
    w.bits(0, 1);  // not final
    w.bits(1, 2);  // fixed codes
    w.bits(0, 7);  // end of block
  }
  w.bits(1, 1);
  w.bits(1, 2);
  w.bits(0, 7);
  run(state, w.out, 0, w.out.size());
}
BENCHMARK(BM_InflateEmptyFixedBlocks)->Unit(benchmark::kMillisecond);

// The smallest dynamic header: a two-symbol code-length code (18 and 8),
// 256 zeros by two 18s, then end of block and one distance of 8 bits.
void BM_InflateMinimalDynamicBlocks(benchmark::State& state) {
  BitWriter w;
  for (int i = 0; i <= 200000; ++i) {
    w.bits(i == 200000, 1);
    w.bits(2, 2);
    w.bits(0, 5);  // HLIT 257
    w.bits(0, 5);  // HDIST 1
    w.bits(1, 4);  // HCLEN 5: 16, 17, 18, 0, 8
    for (const unsigned len : {0u, 0u, 1u, 0u, 1u}) w.bits(len, 3);
    // Code-length codes: 8 -> "0", 18 -> "1".
    w.bits(1, 1), w.bits(127, 7);  // 138 zeros
    w.bits(1, 1), w.bits(107, 7);  // 118 zeros
    w.bits(0, 1);                  // symbol 256: 8 bits
    w.bits(0, 1);                  // distance 0: 8 bits
    w.bits(0, 8);                  // end of block
  }
  run(state, w.out, 0, w.out.size());
}
BENCHMARK(BM_InflateMinimalDynamicBlocks)->Unit(benchmark::kMillisecond);

}  // namespace
