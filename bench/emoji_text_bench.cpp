#include <benchmark/benchmark.h>

#include <string>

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
