// MDEC: a 320x240 24-bit movie frame through the DMA entry points (input by
// runs as channel 0 hands them over, output one word at a time as channel 1
// reads it), with the usual DCT scale table and about 12 AC codes per block.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/devices/mdec.h"

namespace {

// One command word and 64 signed 16-bit factors, two to a word: 1 + 128 / 4 = 33 words.
std::vector<uint32_t> scale_command() {
  std::vector<uint16_t> p(64);
  for (int u = 0; u < 8; ++u)
    for (int n = 0; n < 8; ++n) {
      const double c = u == 0 ? std::sqrt(0.5) : 1.0;
      // Row u = 0 is 32768 x 0.7071, rounded to 23170. The largest magnitude is 32138 (u = 1, n =
      // 0), so the clamp below does not change a value here.
      const double v = std::round(32768.0 * c * std::cos((2 * n + 1) * u * M_PI / 16.0));
      p[8 * u + n] = static_cast<uint16_t>(static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, v))));
    }
  std::vector<uint32_t> w(33);
  w[0] = 0x60000000;
  std::memcpy(w.data() + 1, p.data(), 128);
  return w;
}

// Bit 0 of the command says that a colour table follows the luminance table, hence 128 bytes.
// Entries start at 2, so none is zero, and rise to 33 and 23.
std::vector<uint32_t> quant_command() {
  std::vector<uint32_t> w(33);
  w[0] = 0x40000001;
  uint8_t q[128];
  for (int i = 0; i < 64; ++i) q[i] = static_cast<uint8_t>(2 + i / 2);
  for (int i = 0; i < 64; ++i) q[64 + i] = static_cast<uint8_t>(2 + i / 3);
  std::memcpy(w.data() + 1, q, 128);
  return w;
}

// 20 x 15 macroblocks, six blocks each: DC, ~12 AC codes, end of block.
std::vector<uint32_t> frame_command(uint32_t depth) {
  std::mt19937 rng(2024);
  std::vector<uint16_t> hw;
  for (int mb = 0; mb < 20 * 15; ++mb) {
    for (int b = 0; b < 6; ++b) {
      // Quantiser scale 8 in the top six bits, a DC level of 0 to 511 in the low ten.
      hw.push_back(static_cast<uint16_t>(8 << 10 | (rng() & 0x1FF)));
      int k = 0;
      for (int i = 0; i < 12; ++i) {
        const int run = static_cast<int>(rng() % 4);
        // k is the coefficient position. Twelve codes advance it by at most 4 each, to 48, so this
        // guard matters only if the counts are raised.
        if (k + run + 1 > 63) break;
        k += run + 1;
        // The mask keeps a negative level as ten-bit two's complement: -1 becomes 0x3FF.
        hw.push_back(static_cast<uint16_t>(run << 10 | ((static_cast<int>(rng() % 32) - 16) & 0x3FF)));
      }
      hw.push_back(0xFE00);
    }
  }
  // The command counts whole 32-bit words, so an odd halfword count is padded with one more
  // end-of-block code.
  if (hw.size() & 1) hw.push_back(0xFE00);
  std::vector<uint32_t> w(1 + hw.size() / 2);
  w[0] = 0x20000000u | depth << 27 | static_cast<uint32_t>(hw.size() / 2);
  std::memcpy(w.data() + 1, hw.data(), hw.size() * 2);
  return w;
}

// depth 2: 24-bit, 3: 15-bit.
void BM_MdecFrame320x240(benchmark::State& state, uint32_t depth) {
  // 57,600 words for 24-bit output, 38,400 for 15-bit.
  const size_t out_words = 320 * 240 * (depth == 2 ? 3 : 2) / 4;
  mdec_init();
  const std::vector<uint32_t> setup_scale = scale_command(), setup_quant = quant_command();
  // Both tables go in before any frame, as decoding depends on them, and stay loaded for all
  // iterations.
  mdec_dma_write_words(setup_scale.data(), static_cast<uint32_t>(setup_scale.size()));
  mdec_dma_write_words(setup_quant.data(), static_cast<uint32_t>(setup_quant.size()));
  const std::vector<uint32_t> frame = frame_command(depth);
  std::vector<uint32_t> ram(320 * 240 * 3 / 4 + 16);
  for (auto _ : state) {
    const uint32_t* src = frame.data();
    uint32_t left = static_cast<uint32_t>(frame.size());
    // A call may take fewer words than offered, so the loop moves on by the number accepted.
    while (left && mdec_dma_write_ready()) {
      const uint32_t n = mdec_dma_write_words(src, left);
      src += n;
      left -= n;
    }
    size_t out = 0;
    while (mdec_dma_read_ready()) ram[out++] = mdec_dma_read_word();
    if (out != out_words) state.SkipWithError("unexpected output size");
    benchmark::DoNotOptimize(ram.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.counters["input_words"] = static_cast<double>(frame.size());
}
// Registered by hand during static initialisation because the function takes a depth besides the
// state.
const bool kRegistered = [] {
  benchmark::RegisterBenchmark("BM_MdecFrame320x240Rgb24", BM_MdecFrame320x240, 2u)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("BM_MdecFrame320x240Rgb15", BM_MdecFrame320x240, 3u)->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace
