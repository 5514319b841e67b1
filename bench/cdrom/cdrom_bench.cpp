// CD-ROM controller throughput through its own entry points: ReadN at
// instant speed with every sector taken through cdrom_dma_read, and XA
// audio decoded into the CD audio ring in its worst case (18,900 Hz mono,
// 9,408 output frames a sector). The console needs 150 sectors a second.
#include <benchmark/benchmark.h>

#include <fstream>
#include <vector>

#include "bench_disc_fixtures.h"
#include "psx_runtime.h"
#include "runtime/cdrom/cdrom.h"
#include "runtime/spu/cd_audio_ring.h"

namespace {

constexpr uint32_t kBase = 0x1F801800u;

void wr(uint32_t off, uint8_t v) { cdrom_write(kBase + off, v); }

void step(uint32_t n) {
  psx_cycle_count += n;
  cdrom_advance(n);
}

void ack() {
  wr(0, 1);
  wr(3, 0x1F);
  wr(0, 0);
}

// A command and its first interrupt, acknowledged.
void command(uint8_t cmd, std::initializer_list<uint8_t> params) {
  for (uint8_t p : params) wr(2, p);
  wr(1, cmd);
  ack();
}

void setloc(uint32_t lba) {
  const uint32_t f = lba + 150;
  auto bcd = [](uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); };
  command(0x02, {bcd(f / 4500), bcd(f / 75 % 60), bcd(f % 75)});
}

void readn_instant(benchmark::State& state, const char* image) {
  psx_cycle_count = 1000000;
  cdrom_init((bench_disc::fixtures() + "/" + image).c_str());
  if (!cdrom_has_disc()) {
    state.SkipWithError("image does not open");
    return;
  }
  cdrom_set_speed(0);
  cdrom_set_instant_rate(4096);
  command(0x0E, {0x80});
  uint32_t lba = 0;
  uint32_t sink = 0;
  for (auto _ : state) {
    if (lba % 480 == 0) {  // the data track, again and again
      setloc(0);
      command(0x06, {});
      lba = 0;
    }
    step(500);
    wr(3, 0x80);
    const uint32_t words = cdrom_dma_sector_word_count();
    for (uint32_t i = 0; i < words; ++i) sink += cdrom_dma_read();
    wr(3, 0x00);
    ack();
    ++lba;
  }
  benchmark::DoNotOptimize(sink);
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("sectors/s = items/s");
}

void BM_ReadNInstant_CueBin(benchmark::State& s) { readn_instant(s, "game.cue"); }
void BM_ReadNInstant_Cdzl(benchmark::State& s) { readn_instant(s, "game_cdzl.chd"); }

// A raw image of 64 copies of the fixture's 18,900 Hz mono sector (LBA 8).
std::string xa_mono_image() {
  const std::string path = bench_disc::fixtures() + "/xa_mono_bench.bin";
  const std::string xa = bench_disc::read_text(bench_disc::fixtures() + "/xa.bin");
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  for (int i = 0; i < 64; ++i) f.write(xa.data() + 8 * 2352, 2352);
  return path;
}

void BM_XaToRing_18900Mono(benchmark::State& state) {
  psx_cycle_count = 1000000;
  cdrom_init(xa_mono_image().c_str());
  if (!cdrom_has_disc()) {
    state.SkipWithError("image does not open");
    return;
  }
  command(0x0E, {0xC8});
  command(0x0D, {0x01, 0x01});
  uint32_t n = 0;
  for (auto _ : state) {
    if (n % 60 == 0) {
      setloc(0);
      command(0x1B, {});
      step(451584 - 225792);
    }
    step(225792);  // one sector decoded into the ring
    ++n;
  }
  SpuCdAudioStats st;
  spu_cd_audio_get_stats(&st);
  if (st.push_frames == 0) state.SkipWithError("no XA audio reached the ring");
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("sectors/s = items/s");
}

BENCHMARK(BM_ReadNInstant_CueBin);
BENCHMARK(BM_ReadNInstant_Cdzl);
BENCHMARK(BM_XaToRing_18900Mono);

}  // namespace
