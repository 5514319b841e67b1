// The always-on recorders on their hot paths, each ring already past its
// first lap (its pages mapped, as in a game that has run a while): a CD-ROM
// status read (one register-trace entry), a GP0 packet (one ring record and
// one census record), and the SPU output tap at the vblank chunk (735
// frames) and at one frame per call. The recorders' share of a whole frame
// is the showcase benchmark's RecordersShare.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/ws_census.h"
#include "runtime/spu/audio_trace.h"

namespace {

void BM_CdromStatusRead(benchmark::State& state) {
  cdrom_init(nullptr);
  for (uint32_t i = 0; i < CDROM_TRACE_SIZE; ++i) benchmark::DoNotOptimize(cdrom_read(0x1F801800u));
  for (auto _ : state) benchmark::DoNotOptimize(cdrom_read(0x1F801800u));
  const CdromTraceEntry* ring = nullptr;
  if (cdrom_debug_get_trace(&ring) < CDROM_TRACE_SIZE || !ring) state.SkipWithError("the trace did not record");
}
BENCHMARK(BM_CdromStatusRead);

// A flat triangle outside the drawing area: recorded, then rejected.
void BM_Gp0PacketRecorded(benchmark::State& state) {
  gpu_init();
  gpu_ws_census_set(1);
  gpu_write_gp0(0xE3000000u);
  gpu_write_gp0(0xE4000000u | 10u << 10 | 10u);
  const uint32_t packet[4] = {0x20123456u, 0x00400040u, 0x00400050u, 0x00500040u};
  for (uint32_t i = 0; i < WS_CENSUS_RECORDS; ++i)  // the census is the longer ring
    for (uint32_t w : packet) gpu_write_gp0(w);
  for (auto _ : state)
    for (uint32_t w : packet) gpu_write_gp0(w);
  if (gpu_ws_census_seq() < WS_CENSUS_RECORDS) state.SkipWithError("the census did not record");
}
BENCHMARK(BM_Gp0PacketRecorded);

void BM_AudioTapAppend(benchmark::State& state) {
  const int frames = (int)state.range(0);
  audio_trace_init();
  std::vector<int16_t> pcm(2 * (size_t)frames);
  for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = (int16_t)((i * 7919u) & 0x7FF) - 1024;
  for (uint64_t n = 0; n < AUDIO_TRACE_TAP_FRAMES; n += (uint64_t)frames)
    audio_trace_pcm(AUDIO_TAP_SPU_OUT, pcm.data(), frames);
  for (auto _ : state) audio_trace_pcm(AUDIO_TAP_SPU_OUT, pcm.data(), frames);
  state.SetItemsProcessed(state.iterations() * frames);
}
BENCHMARK(BM_AudioTapAppend)->Arg(735)->Arg(1);

}  // namespace
