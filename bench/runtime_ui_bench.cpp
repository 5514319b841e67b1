/*
 * Times the drawing of a settings panel into a plain 32-bit pixel buffer at two sizes. Twelve
 * items are described to the UI and one section is opened before the timed loop starts, so the
 * loop covers only the drawing, again and again into the same buffer. A stub callback supplies the
 * values. The strings and items live in local vectors that outlast the UI.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "launcher/support/runtime_ui.h"

namespace {

int get_value(void*, const BrenmarkRuntimeUiItem*, int* out) {
  *out = 42;
  return 1;
}

}  // namespace

// Target: a 640 x 480 frame under 0.3 ms, 2560 x 1920 under 4 ms (one
// core): the whole frame dimmed, the panel blended, twelve rows of text.
static void BM_RuntimeUiArgb(benchmark::State& state) {
  const int w = static_cast<int>(state.range(0));
  const int h = w * 3 / 4;
  std::vector<std::string> names;
  std::vector<BrenmarkRuntimeUiItem> items(12);
  for (size_t i = 0; i < items.size(); ++i) {
    names.push_back("Setting number " + std::to_string(i));
    items[i] = BrenmarkRuntimeUiItem{};
  }
  // Pointers are taken in a second loop, once names has stopped growing: a push_back can move the
  // strings and leave earlier c_str pointers dangling.
  for (size_t i = 0; i < items.size(); ++i) {
    items[i].id = names[i].c_str();
    items[i].section = "Graphics";
    items[i].label = names[i].c_str();
    items[i].help = "Set the internal rendering resolution.";
    items[i].kind = 1;
    items[i].max = 100;
  }
  BrenmarkRuntimeUiDesc desc{};
  desc.title = "Settings";
  desc.subtitle = "Disc 1";
  desc.items = items.data();
  desc.item_count = items.size();
  desc.get = get_value;
  BrenmarkRuntimeUi* ui = brenmark_runtime_ui_create(&desc);
  brenmark_runtime_ui_open(ui);
  brenmark_runtime_ui_enter_section(ui, 0);
  std::vector<uint32_t> frame(static_cast<size_t>(w) * h, 0xFF336699u);
  for (auto _ : state) {
    brenmark_runtime_ui_render_argb8888(ui, frame.data(), w, h, w * 4);
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * w * h);
  brenmark_runtime_ui_destroy(ui);
}
BENCHMARK(BM_RuntimeUiArgb)->Arg(640)->Arg(2560)->Unit(benchmark::kMicrosecond);
