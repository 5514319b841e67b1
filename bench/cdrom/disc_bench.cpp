// Sectors per second through iso_read_raw_sector, read in order as the
// CD-ROM controller streams them: a cue sheet with its BIN files and CHDs
// made by chdman with one CD codec each.
#include "runtime/cdrom/iso_reader.h"
#include "bench_disc_fixtures.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

// Reads sectors [first, first + count) over and over.
void read_raw(benchmark::State& state, const char* image, uint32_t first, uint32_t count) {
  PS1::ISOReader* h = iso_open((bench_disc::fixtures() + "/" + image).c_str());
  if (!h) {
    state.SkipWithError("image does not open");
    return;
  }
  if (count == 0) count = iso_sector_count(h) - first;
  std::vector<uint8_t> buf(2352);
  uint32_t i = 0;
  for (auto _ : state) {
    if (!iso_read_raw_sector(h, static_cast<int>(first + i), buf.data(), 2352)) {
      state.SkipWithError("read failed");
      break;
    }
    benchmark::DoNotOptimize(buf.data());
    if (++i == count) i = 0;
  }
  state.SetItemsProcessed(state.iterations());
  state.SetLabel("sectors/s = items/s");
  iso_close(h);
}

// The whole disc: 490 data sectors (Mode 2) and 300 audio sectors.
void BM_RawSector_CueBin(benchmark::State& s) { read_raw(s, "game.cue", 0, 0); }
void BM_RawSector_Cdzl(benchmark::State& s) { read_raw(s, "game_cdzl.chd", 0, 0); }
void BM_RawSector_Cdfl(benchmark::State& s) { read_raw(s, "game_cdfl.chd", 0, 0); }
// cdlz is what chdman chooses for data tracks: the data track alone. The
// whole disc (audio forced through LZMA too) is the slow extreme.
void BM_RawSector_CdlzDataTrack(benchmark::State& s) { read_raw(s, "game_cdlz.chd", 0, 490); }
void BM_RawSector_CdlzWholeDisc(benchmark::State& s) { read_raw(s, "game_cdlz.chd", 0, 0); }

BENCHMARK(BM_RawSector_CueBin);
BENCHMARK(BM_RawSector_Cdzl);
BENCHMARK(BM_RawSector_Cdfl);
BENCHMARK(BM_RawSector_CdlzDataTrack);
BENCHMARK(BM_RawSector_CdlzWholeDisc);

}  // namespace
