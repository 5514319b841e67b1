#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "frontend/audio_ring.h"

// The audio output ring as the front end runs it: 44,100 Hz stereo in,
// 48,000 Hz out. Targets: rab_pull at most 30 ns per output frame (33 M
// frames/s; the device needs 48,000/s), rab_push at most 5 ns per frame.

namespace {

struct FrontEndRing {
  RabState s{};
  std::vector<int16_t> source;
  FrontEndRing() {
    RabConfig c;
    rab_config_defaults(&c);
    c.source_rate = 44100.0;
    c.output_rate = 48000.0;
    rab_init(&s, &c);
    for (int i = 0; i < 4096; ++i) {
      const int16_t v = int16_t(12000 * std::sin(i * 0.1425));
      source.push_back(v);
      source.push_back(int16_t(-v));
    }
  }
  ~FrontEndRing() { rab_free(&s); }
};

void BM_RabPull(benchmark::State& state) {
  FrontEndRing r;
  std::vector<int16_t> out(2 * 1024);
  while (rab_fill_ms(&r.s) < 180.0) rab_push(&r.s, r.source.data(), 735);
  for (auto _ : state) {
    // One device buffer out and its worth of source in, as the pump keeps
    // the ring near its target (the push is a few percent of the time).
    rab_push(&r.s, r.source.data(), 941);
    rab_pull(&r.s, out.data(), 1024);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * 1024);
}
BENCHMARK(BM_RabPull);

void BM_RabPush(benchmark::State& state) {
  FrontEndRing r;
  for (auto _ : state) {
    rab_push(&r.s, r.source.data(), 735);
    benchmark::DoNotOptimize(r.s.ring);
  }
  state.SetItemsProcessed(state.iterations() * 735);
}
BENCHMARK(BM_RabPush);

}  // namespace
