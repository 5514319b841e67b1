#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "runtime/core/timebase.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/memory/memory.h"

namespace {

constexpr uint32_t kData = 0x1F801040u;
constexpr uint32_t kStat = 0x1F801044u;
constexpr uint32_t kCtrl = 0x1F80104Au;

// One byte as the guest's pad driver sees it: TX, the shift, RX, the
// acknowledge and its interrupt, the handler's acknowledge. The port's own
// entry points with every trace live.
inline void pad_byte(uint8_t byte) {
  sio_write(kData, byte);
  sio_advance(1088);
  benchmark::DoNotOptimize(sio_read(kData));
  sio_advance(170);
  benchmark::DoNotOptimize(sio_read(kStat));
  sio_write(kCtrl, 0x1013);
  i_stat = 0;
}

}  // namespace

// Items are bytes of a 01 42 00 00 00 poll (the console takes 37 us a byte).
static void BM_SioPadByte(benchmark::State& state) {
  psx_cycles_reset_for_boot();
  sio_init();
  sio_set_pad_connected(0, 1);
  static const uint8_t kPoll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
  for (auto _ : state) {
    sio_write(kCtrl, 0x1003);
    for (uint8_t b : kPoll) pad_byte(b);
    sio_write(kCtrl, 0);
  }
  state.SetItemsProcessed(state.iterations() * 5);
}
BENCHMARK(BM_SioPadByte);

static void BM_SioStatRead(benchmark::State& state) {
  psx_cycles_reset_for_boot();
  sio_init();
  for (auto _ : state) benchmark::DoNotOptimize(sio_read(kStat));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SioStatRead);

// An accepted sector write through the card protocol in the build's own
// folder: what the emulation thread pays. The write-back of the whole card
// file (temporary file, fsync, rename) is asked of the card writer, which
// runs it on its own thread while the next sectors arrive.
static void BM_CardSectorWrite(benchmark::State& state) {
  const std::string dir = std::string(PSX_BENCH_TMP_DIR) + "/sio_bench_cards";
  memcard_ensure_dir(dir.c_str());
  MemcardSlotConfig cfg = {nullptr, 1, nullptr, 0};
  memcard_init_slots(dir.c_str(), &cfg);
  psx_cycles_reset_for_boot();
  sio_init();
  uint8_t bytes[138] = {0x81, 0x57, 0x00, 0x00, 0x00, 0x3F};
  uint8_t x = 0x3F;
  for (int i = 0; i < 128; ++i) x ^= bytes[6 + i] = uint8_t(i * 13);
  bytes[134] = x;
  for (auto _ : state) {
    sio_write(kCtrl, 0x1003);
    for (uint8_t b : bytes) pad_byte(b);
    sio_write(kCtrl, 0);
  }
  if (sio_peek_rx_data() != 0x47) state.SkipWithError("the write was not accepted");
  memcard_init_slots(nullptr, nullptr);
  std::remove((dir + "/card1.mcd").c_str());
  ::rmdir(dir.c_str());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CardSectorWrite)->Unit(benchmark::kMicrosecond);

namespace {

// Sector n of a save: the write exchange's 138 bytes with its checksum.
void save_sector_bytes(uint16_t sector, uint8_t seed, uint8_t* bytes) {
  bytes[0] = 0x81, bytes[1] = 0x57, bytes[2] = 0x00, bytes[3] = 0x00;
  bytes[4] = uint8_t(sector >> 8), bytes[5] = uint8_t(sector);
  uint8_t x = bytes[4] ^ bytes[5];
  for (int i = 0; i < 128; ++i) x ^= bytes[6 + i] = uint8_t(seed + i * 13);
  bytes[134] = x;
  bytes[135] = bytes[136] = bytes[137] = 0;
}

}  // namespace

// A one-block save as a game writes it: 64 write exchanges (sectors 64-127)
// back to back, starting with the card writer idle. The time is the
// emulation thread's for the whole save; the target is at most 1 ms. The
// writer's disk work runs beside it and is waited for outside the timing.
static void BM_CardSaveOneBlock(benchmark::State& state) {
  const std::string dir = std::string(PSX_BENCH_TMP_DIR) + "/sio_bench_save";
  memcard_ensure_dir(dir.c_str());
  MemcardSlotConfig cfg = {nullptr, 1, nullptr, 0};
  memcard_init_slots(dir.c_str(), &cfg);
  psx_cycles_reset_for_boot();
  sio_init();
  static uint8_t bytes[64][138];
  uint8_t seed = 0;
  bool accepted = true;
  for (auto _ : state) {
    state.PauseTiming();
    memcard_flush(0);
    ++seed;
    for (int n = 0; n < 64; ++n) save_sector_bytes(uint16_t(64 + n), uint8_t(seed + n), bytes[n]);
    state.ResumeTiming();
    for (int n = 0; n < 64; ++n) {
      sio_write(kCtrl, 0x1003);
      for (uint8_t b : bytes[n]) pad_byte(b);
      sio_write(kCtrl, 0);
      accepted = accepted && sio_peek_rx_data() == 0x47;
    }
  }
  if (!accepted) state.SkipWithError("a write was not accepted");
  memcard_init_slots(nullptr, nullptr);
  std::remove((dir + "/card1.mcd").c_str());
  ::rmdir(dir.c_str());
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_CardSaveOneBlock)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The same save without the port's byte path: the 64 accepted sectors as the
// card protocol hands them over (the sector into the image, the write-back
// asked for), the card writer at work beside them. What the save adds to
// the emulation thread beyond the exchange's bytes.
static void BM_CardSaveHandOver(benchmark::State& state) {
  const std::string dir = std::string(PSX_BENCH_TMP_DIR) + "/sio_bench_handover";
  memcard_ensure_dir(dir.c_str());
  MemcardSlotConfig cfg = {nullptr, 1, nullptr, 0};
  memcard_init_slots(dir.c_str(), &cfg);
  uint8_t data[128];
  uint8_t seed = 0;
  for (auto _ : state) {
    state.PauseTiming();
    memcard_flush(0);
    ++seed;
    state.ResumeTiming();
    for (int n = 0; n < 64; ++n) {
      std::memset(data, seed + n, sizeof data);
      memcard_write_sector(0, 64 + n, data);
      memcard_flush_later(0);
    }
  }
  memcard_init_slots(nullptr, nullptr);
  std::remove((dir + "/card1.mcd").c_str());
  ::rmdir(dir.c_str());
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_CardSaveHandOver)->Unit(benchmark::kMicrosecond)->UseRealTime();
