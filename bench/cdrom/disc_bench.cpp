// Sectors per second through iso_read_raw_sector, read in order as the
// CD-ROM controller streams them: a cue sheet with its BIN files and CHDs
// made by chdman with one CD codec each. Then disc identification of a
// full-size disc, with and without its whole-image CRC.
#include "runtime/cdrom/disc_identity.h"
#include "runtime/cdrom/iso_reader.h"
#include "bench_disc_fixtures.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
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

// The fixture volume in raw sectors, extended sparse to a full 650 MiB disc.
const std::string& full_disc() {
  static const std::string path = [] {
    const std::string p = bench_disc::fixtures() + "/full650.bin";
    std::filesystem::copy_file(bench_disc::fixtures() + "/mode2.bin", p, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(p, 650ull << 20);
    return p;
  }();
  return path;
}

// What machine set-up asks: TOC, header, serial and region (target <= 20 ms).
void BM_IdentifyDisc_650MiB(benchmark::State& state) {
  const std::string& image = full_disc();
  for (auto _ : state) {
    PSXBrenmarkV4::DiscIdentity id = PSXBrenmarkV4::identify_disc(image, "SLUS-00001", 0, false, false, nullptr);
    if (!id.serial_match) state.SkipWithError("not identified");
    benchmark::DoNotOptimize(id);
  }
  state.SetLabel("target: <= 20 ms per call");
}
BENCHMARK(BM_IdentifyDisc_650MiB)->Unit(benchmark::kMillisecond);

// The launcher's explicit check adds the whole-image CRC (target >= 1 GB/s).
void BM_IdentifyDisc_650MiB_Crc(benchmark::State& state) {
  const std::string& image = full_disc();
  for (auto _ : state) {
    PSXBrenmarkV4::DiscIdentity id = PSXBrenmarkV4::identify_disc(image, "SLUS-00001", 0, true, true, nullptr);
    if (!id.crc_computed) state.SkipWithError("no CRC");
    benchmark::DoNotOptimize(id);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * (650ll << 20));
  state.SetLabel("target: >= 1 GB/s");
}
BENCHMARK(BM_IdentifyDisc_650MiB_Crc)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
