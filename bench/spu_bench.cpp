// SPU: spu_render with 24 looping voices, all in the reverb with writes on,
// CD audio from the ring and the audio trace on, at the front end's vblank
// chunk (735 frames) and at the sample-event regime (1 frame per call); the
// same with the float shadow mixer on; and the showcase's music: three
// voices playing at fixed volumes, two of them in the reverb, the other 21
// keyed off long ago, no CD audio. Real time allows 22.7 us per frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "runtime/spu/audio_trace.h"
#include "runtime/spu/cd_audio_ring.h"
#include "runtime/spu/spu.h"
#include "runtime/spu/spu_shadow.h"

namespace {

void w(uint32_t addr, uint16_t v) { spu_write(addr, v); }

// A reverb set-up in the shape of the console's room presets.
const uint16_t kReverb[32] = {0x00E3, 0x00A9, 0x6F60, 0x4FA8, 0xBCE0, 0x4510, 0xBEF0, 0xB4C0,
                              0x5280, 0x4EC0, 0x0904, 0x076B, 0x0824, 0x065F, 0x07A2, 0x0616,
                              0x076C, 0x05ED, 0x05EC, 0x042E, 0x050F, 0x0305, 0x0462, 0x02B7,
                              0x042F, 0x0265, 0x03C9, 0x0218, 0x0191, 0x00D3, 0x8000, 0x8000};

void set_up_scene(int shadow, uint32_t playing = 24) {
  unsetenv("PSX_AUDIO_SHADOW");
  spu_shadow_set_enabled(shadow);
  spu_init();
  audio_trace_init();
  std::mt19937 rng(18);
  uint8_t* ram = spu_get_ram();
  for (uint32_t v = 0; v < 24; ++v) {
    // Two blocks that loop: loop start, then end + repeat.
    const uint32_t at = 0x1000 + v * 0x400;
    for (uint32_t b = 0; b < 2; ++b) {
      uint8_t* blk = ram + at + 16 * b;
      blk[0] = uint8_t((rng() % 4) << 4 | (rng() % 4 + 2));
      blk[1] = b == 0 ? 0x04 : 0x03;
      for (int i = 2; i < 16; ++i) blk[i] = uint8_t(rng());
    }
    const uint32_t base = 0x1F801C00u + 16 * v;
    w(base + 0x0, 0x1000);
    w(base + 0x2, v & 1 ? 0xC07F : 0x0C00);  // some voices sweep (slowest rate)
    w(base + 0x4, uint16_t(0x0800 + v * 0x0100));
    w(base + 0x6, uint16_t(at / 8));
    w(base + 0x8, 0x000F);
    w(base + 0xA, 0x0000);
  }
  for (uint32_t r = 0; r < 32; ++r) w(0x1F801DC0u + 2 * r, kReverb[r]);
  w(0x1F801DA2u, 0xC000);  // mBASE
  w(0x1F801D84u, 0x3000);
  w(0x1F801D86u, 0x3000);
  w(0x1F801D98u, 0xFFFF);  // every voice into the reverb
  w(0x1F801D9Au, 0x00FF);
  w(0x1F801DB0u, 0x4000);
  w(0x1F801DB2u, 0x4000);
  w(0x1F801D80u, 0x3FFF);
  w(0x1F801D82u, 0x3FFF);
  w(0x1F801DAAu, 0xC085);  // on, CD audio into the output and the reverb, reverb writes
  w(0x1F801D88u, 0xFFFF);
  w(0x1F801D8Au, 0x00FF);
  if (playing == 24) return;
  // The music: the first voices play on fixed volumes, the first two in the
  // reverb; the others have faded out.
  std::vector<SpuFrame> fade(64);
  for (uint32_t v = 0; v < 24; ++v) {
    const uint32_t base = 0x1F801C00u + 16 * v;
    w(base + 0x2, 0x1400);
  }
  w(0x1F801D8Cu, uint16_t(~0u << playing));
  w(0x1F801D8Eu, 0x00FF);
  for (int i = 0; i < 4; ++i) spu_render(fade.data(), 64);
  w(0x1F801D98u, 0x0003);
  w(0x1F801D9Au, 0x0000);
  w(0x1F801DAAu, 0xC080);  // on, reverb writes, no CD audio
}

// Keeps the CD audio ring fed, a second at a time.
void feed_cd() {
  static std::vector<int16_t> cd;
  if (cd.empty()) {
    cd.resize(2 * 44100);
    for (size_t i = 0; i < cd.size(); ++i) cd[i] = int16_t((i * 37) & 0x3FFF);
  }
  SpuCdAudioStats s;
  spu_cd_audio_get_stats(&s);
  if (s.frame_count < 44100) spu_cd_audio_push(cd.data(), 44100);
}

void render_bench(benchmark::State& state, int shadow, uint32_t playing = 24) {
  const int32_t frames = int32_t(state.range(0));
  set_up_scene(shadow, playing);
  std::vector<SpuFrame> out(static_cast<size_t>(frames));
  for (auto _ : state) {
    feed_cd();
    spu_render(out.data(), frames);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["per_frame"] =
      benchmark::Counter(double(frames), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SpuRender(benchmark::State& state) { render_bench(state, 0); }
void BM_SpuRenderShadow(benchmark::State& state) { render_bench(state, 1); }
void BM_SpuRenderThreeVoices(benchmark::State& state) { render_bench(state, 0, 3); }

BENCHMARK(BM_SpuRender)->Arg(735)->Arg(1);
BENCHMARK(BM_SpuRenderShadow)->Arg(735);
BENCHMARK(BM_SpuRenderThreeVoices)->Arg(735);

}  // namespace
