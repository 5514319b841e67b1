// The recorders' ring memory: pages faulted in by the service thread ahead of
// the writer (so the writer's own thread takes no faults for them), and the
// bench switch that leaves every recorder without a ring. The recorders keep
// their rings for the whole process, so the switch is tried in a child
// process of this binary.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/cdrom/cdrom.h"
#include "runtime/cdrom/cdrom_diag.h"
#include "runtime/debug/recorder_pages.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/ws_census.h"
#include "runtime/spu/audio_trace.h"
#include "support/test_support.h"

namespace {

constexpr uint64_t kChunk = RECORDER_PAGES_CHUNK;

// Bytes of [from, from + bytes) of a ring that are resident.
uint64_t resident(const uint8_t* ring, uint64_t from, uint64_t bytes) {
  const long page = sysconf(_SC_PAGESIZE);
  std::vector<unsigned char> vec(bytes / page);
  if (mincore(const_cast<uint8_t*>(ring + from), bytes, vec.data()) != 0) return ~0ull;
  uint64_t n = 0;
  for (unsigned char v : vec) n += (v & 1) ? (uint64_t)page : 0;
  return n;
}

long thread_minor_faults() {
  rusage u{};
  getrusage(RUSAGE_THREAD, &u);
  return u.ru_minflt;
}

TEST(RecorderPages, PagesAheadOfTheWriterAreFaultedInOffItsThread) {
  // Records of the GP0 ring's size, eight chunks of them.
  constexpr uint32_t kElem = 104;
  constexpr uint64_t kCount = 8 * kChunk / kElem;
  RecorderAhead ahead;
  auto* ring = static_cast<uint8_t*>(recorder_pages_alloc(&ahead, kCount, kElem));
  ASSERT_NE(ring, nullptr);
  ASSERT_TRUE(recorder_pages_settle_for_tests());
  EXPECT_EQ(resident(ring, 0, kChunk), kChunk) << "the first chunk at once";
  EXPECT_EQ(resident(ring, 2 * kChunk, 6 * kChunk), 0u) << "the rest as the writer gets there";

  // The writer reports every record; at each half-chunk boundary the
  // chunk's worth after it is asked for, and is in place by the time the
  // writer reaches it.
  const long before = thread_minor_faults();
  int reports = 0;
  for (uint64_t i = 0; i < kCount; ++i) {
    const bool report = i >= ahead.next;
    recorder_pages_note(&ahead, i);
    if (report) {
      ++reports;
      ASSERT_TRUE(recorder_pages_settle_for_tests());
    }
    std::memset(ring + i * kElem, 0xA5, kElem);
  }
  const long faults = thread_minor_faults() - before;
  EXPECT_EQ(reports, 15) << "one report per half-chunk boundary";
  EXPECT_EQ(ahead.next, UINT64_MAX) << "a ring asked for whole reports no more";
  const long pages = (long)(8 * kChunk / sysconf(_SC_PAGESIZE));
  // (the sanitizers' shadow of the ring still faults on this thread: an
  // eighth of its pages)
  EXPECT_LT(faults, pages / 4) << "the writer took the ring's faults itself";
  recorder_pages_note(&ahead, 0);
  EXPECT_EQ(ahead.next, UINT64_MAX) << "after a lap nothing is asked again";
}

std::string self_exe() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, (size_t)n) : std::string();
}

// The CD-ROM register trace tells the page service where it writes: past
// half a chunk of entries, the chunk after the writer is faulted in before
// the writer gets there. (In a child: the trace's ring must be fresh.)
TEST(RecorderPages, CdromTraceIsFaultedInAheadOfItsWriter) {
  if (!std::getenv("RECORDER_PAGES_FRESH_RING")) {
    const auto r = psx_test::run_process(self_exe(), {"--gtest_filter=RecorderPages.CdromTrace*"},
                                         {{"RECORDER_PAGES_FRESH_RING", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    return;
  }
  cdrom_init(nullptr);
  const uint64_t half = kChunk / 2 / sizeof(CdromTraceEntry);
  const CdromTraceEntry* trace = nullptr;
  while (cdrom_debug_get_trace(&trace) <= half) cdrom_read(0x1F801800u);
  ASSERT_NE(trace, nullptr);
  ASSERT_TRUE(recorder_pages_settle_for_tests());
  EXPECT_EQ(resident(reinterpret_cast<const uint8_t*>(trace), kChunk, kChunk / 2), kChunk / 2)
      << "the writer is half a chunk in: the second chunk is asked for";
}

TEST(RecorderPages, BenchSwitchLeavesEveryRecorderWithoutARing) {
  if (!std::getenv("PSX_BENCH_NO_RECORDERS")) {
    const auto r = psx_test::run_process(self_exe(), {"--gtest_filter=RecorderPages.BenchSwitch*"},
                                         {{"PSX_BENCH_NO_RECORDERS", "1"}});
    EXPECT_EQ(r.exit_code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("[  PASSED  ] 1 test"), std::string::npos) << r.out;
    return;
  }
  EXPECT_EQ(recorder_pages_off(), 1);
  RecorderAhead ahead;
  EXPECT_EQ(recorder_pages_alloc(&ahead, 1024, 64), nullptr);

  gpu_init();
  gpu_ws_census_set(1);
  for (uint32_t w : {0x20123456u, 0x00400040u, 0x00400050u, 0x00500040u}) gpu_write_gp0(w);
  EXPECT_EQ(gpu_gp0_ring_total(), 0u);
  EXPECT_EQ(gpu_ws_census_seq(), 0u);

  cdrom_init(nullptr);
  cdrom_read(0x1F801800u);
  const CdromTraceEntry* trace = nullptr;
  EXPECT_EQ(cdrom_debug_get_trace(&trace), 0u);
  EXPECT_EQ(trace, nullptr);

  audio_trace_init();
  const int16_t frame[2] = {1000, -1000};
  audio_trace_pcm(AUDIO_TAP_SPU_OUT, frame, 1);
  audio_trace_silence(AUDIO_TAP_VOICE_MIX, 16);
  EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_SPU_OUT), 0u);
  EXPECT_EQ(audio_trace_tap_total(AUDIO_TAP_VOICE_MIX), 0u);
}

}  // namespace
