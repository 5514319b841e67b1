// The text-translation hook runs before every dispatched guest function: off,
// it must cost two flag reads; armed, a register that is no string must be
// turned away at its first byte; a translated string is built below the stack.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/fileio.h"
#include "runtime/memory/memory.h"
#include "runtime/state/text_xlate.h"

namespace {

constexpr uint32_t kSp = 0x801FFF00u;
constexpr uint32_t kString = 0x80100001u;

// A game root whose translations folder holds one file of `entries` rows; the
// first translates the 40-byte string the benchmarks place at kString.
class Tables {
 public:
  explicit Tables(int entries) {
    char tmpl[] = "/tmp/xlate_bench.XXXXXX";
    root_ = ::mkdtemp(tmpl) ? tmpl : "";
    std::filesystem::create_directory(root_ + "/translations");
    std::string rows;
    for (int i = 0; i < entries; ++i) {
      char src[96];
      if (i == 0) {
        std::string hex;
        for (int k = 0; k < 20; ++k) hex += "82a0";  // 40 bytes of Shift-JIS
        std::snprintf(src, sizeof src, "%s", hex.c_str());
      } else {
        std::snprintf(src, sizeof src, "%08x%08x", 0x41414141u + i, 0x42424242u + i);
      }
      rows += "[[entry]]\nsrc_hex = \"" + std::string(src) + "\"\nen = \"Twenty letters here!\"\n\n";
    }
    platform::write_file_atomic(root_ + "/translations/bench.toml", rows);
    text_xlate_reset_for_tests();
    text_xlate_init(root_.c_str(), "en");
  }
  ~Tables() {
    text_xlate_reset_for_tests();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }

 private:
  std::string root_;
};

CPUState cpu_with(uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
  CPUState c{};
  c.gpr[4] = a0;
  c.gpr[5] = a1;
  c.gpr[6] = a2;
  c.gpr[7] = a3;
  c.gpr[29] = kSp;
  c.gpr[31] = 0x80010100u;
  return c;
}

void BM_XlateDispatchOff(benchmark::State& state) {
  text_xlate_reset_for_tests();
  CPUState c = cpu_with(kString, 1, 2, 3);
  for (auto _ : state) {
    text_xlate_on_dispatch(&c, 0x80012340u);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_XlateDispatchOff);

// Counters, small integers, a zeroed buffer and an I/O address.
void BM_XlateDispatchArmedNoStrings(benchmark::State& state) {
  Tables tables(1000);
  std::memset(memory_get_ram_ptr() + 0x100000, 0, 0x100);
  CPUState c = cpu_with(0, 5, 0x80100000u, 0x1F801810u);
  for (auto _ : state) {
    text_xlate_on_dispatch(&c, 0x80012340u);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_XlateDispatchArmedNoStrings);

void BM_XlateDispatchTranslate40(benchmark::State& state) {
  Tables tables(1000);
  uint8_t* ram = memory_get_ram_ptr();
  ram[0x100000] = 0;
  for (int k = 0; k < 20; ++k) {
    ram[0x100001 + 2 * k] = 0x82;
    ram[0x100002 + 2 * k] = 0xA0;
  }
  ram[0x100029] = 0;
  for (auto _ : state) {
    CPUState c = cpu_with(kString, 0, 0, 0);
    text_xlate_on_dispatch(&c, 0x80012340u);
    if (c.gpr[4] == kString) state.SkipWithError("not translated");
    benchmark::DoNotOptimize(c.gpr[4]);
  }
}
BENCHMARK(BM_XlateDispatchTranslate40);

}  // namespace
