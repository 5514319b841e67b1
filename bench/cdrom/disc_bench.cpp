// Sectors per second through iso_read_raw_sector, read in order as the
// CD-ROM controller streams them: a cue sheet with its BIN files and CHDs
// made by chdman with one CD codec each.
#include "runtime/cdrom/iso_reader.h"
#include "runtime/devices/hash.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

extern char** environ;

namespace {

std::string read_text(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The fixture folder, made once (and again when the scripts change).
const std::string& fixtures() {
  static const std::string dir = [] {
    const std::string scripts = std::string(PSX_SOURCE_DIR) + "/scripts/";
    const std::string text = read_text(scripts + "make_disc_fixtures.py") + read_text(scripts + "cdsector.py");
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%08x", crc32_compute(text.data(), text.size()));
    const std::string folder = std::string(PSX_BENCH_FIXTURE_DIR) + "/" + stamp;
    struct stat st;
    if (stat((folder + "/done").c_str(), &st) == 0) return folder;
    const std::string script = scripts + "make_disc_fixtures.py";
    const char* argv[] = {"python3", script.c_str(), folder.c_str(), nullptr};
    pid_t pid;
    int status = 0;
    if (posix_spawnp(&pid, "python3", nullptr, nullptr, const_cast<char**>(argv), environ) != 0 ||
        waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "disc_bench: make_disc_fixtures.py failed (xorriso, chdman, python3: scripts/setup)\n");
      std::exit(1);
    }
    return folder;
  }();
  return dir;
}

// Reads sectors [first, first + count) over and over.
void read_raw(benchmark::State& state, const char* image, uint32_t first, uint32_t count) {
  PS1::ISOReader* h = iso_open((fixtures() + "/" + image).c_str());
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
