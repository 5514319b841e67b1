#include <benchmark/benchmark.h>

#include <string>

#include "launcher/support/emoji.h"
#include "launcher/support/emoji_text.h"

// Target: a 640-byte chat line with four emoji already rendered under 2 us
// (one core): the line is scanned and each run found by its bytes.
static void BM_EmojiDisplay(benchmark::State& state) {
  g_emoji_px = 16;
  const std::string emoji[4] = {"\xF0\x9F\x98\x80", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD", "\xE2\x9A\xA1",
                                "\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5"};
  std::string line;
  for (int i = 0; line.size() < 640; ++i) {
    line += "the quick brown fox jumps over the lazy dog; ";
    if (i % 3 == 0) line += emoji[(i / 3) % 4] + " ";
  }
  line.resize(640);
  char out[1024];
  emoji_display(line.c_str(), out, sizeof out);  // renders the sprites once
  state.counters["sprites"] = static_cast<double>(g_emoji_sprites.size());
  for (auto _ : state) {
    emoji_display(line.c_str(), out, sizeof out);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 640);
}
BENCHMARK(BM_EmojiDisplay);

// Target: a 417-byte chain of faces the font cannot join, too wide at 32
// rows, refused under 1 ms (one core): it is measured, never decoded.
static void BM_EmojiRefuseTooWideChain(benchmark::State& state) {
  const std::string grin = "\xF0\x9F\x98\x80", zwj = "\xE2\x80\x8D";
  std::string chain = grin;
  while (chain.size() + zwj.size() + grin.size() <= 417) chain += zwj + grin;
  BrenmarkEmojiImage im{};
  for (auto _ : state) {
    const int ok = brenmark_emoji_render(chain.data(), chain.size(), 32, &im);
    benchmark::DoNotOptimize(ok);
  }
  state.counters["bytes"] = static_cast<double>(chain.size());
}
BENCHMARK(BM_EmojiRefuseTooWideChain)->Unit(benchmark::kMicrosecond);
