// Linked-list walker: its cycle timing against a recording consumer, and the
// walk of channel 2 into the GPU (end marker, node limit, mod memory, rank,
// cancellation, refused starts, statistics).
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "dma_fixture.h"
#include "runtime/devices/dma_diag.h"
#include "runtime/devices/dma_ll.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/widescreen.h"
#include "runtime/memory/memory.h"

namespace dmatest {
namespace {

// A consumer over a word map that logs every call with the cycle it fell in.
struct Recorder {
  // Looked up with operator[], so an address the test did not fill reads as 0: a node without
  // words that links to address 0.
  std::map<uint32_t, uint32_t> mem;
  std::vector<std::string> log;
  // Moved by run() only. A direct dma_gpu_ll_advance leaves it alone, so entries logged that way
  // carry the count from before the call.
  uint32_t cycle = 0;
  int completions = 0;
  int stopped_at_limit = -1;

  void note(const std::string& s) { log.push_back(std::to_string(cycle) + " " + s); }
  static Recorder& of(void* u) { return *static_cast<Recorder*>(u); }
  static uint32_t read(void* u, uint32_t a) { return of(u).mem[a]; }
  static void header(void* u, uint32_t a, uint32_t) { of(u).note("header " + std::to_string(a)); }
  static int begin(void* u, uint32_t a, uint32_t n) {
    of(u).note("begin " + std::to_string(a) + "/" + std::to_string(n));
    return 1;
  }
  static void emit(void* u, uint32_t a, uint32_t w) { of(u).note("word " + std::to_string(a) + "=" + std::to_string(w)); }
  static void complete(void* u, int limit) {
    of(u).note("complete");
    ++of(u).completions;
    of(u).stopped_at_limit = limit;
  }
};

const GpuLlOps kOps = {nullptr, Recorder::read, Recorder::header, Recorder::begin, Recorder::emit, Recorder::complete};

// Runs the walk one cycle at a time.
void run(GpuLinkedList* s, Recorder* r, uint32_t cycles) {
  // Stopping once the walk is inactive leaves r->cycle at the cycle of the end, which the node
  // limit test reads.
  for (uint32_t i = 0; i < cycles && s->active; ++i) {
    ++r->cycle;
    dma_gpu_ll_advance(s, 1, &kOps, r);
  }
}

TEST(DmaWalker, WordsShortOfTheEndAreTheOnesBeforeAHeaderOrTheLastStep) {
  // Node 0x100: 3 words linking to 0x200; node 0x200: 2 words, the end.
  Recorder r;
  // The top byte of a header is the word count and the low 24 bits the link, so 0x03000200 means
  // three words, then the node at 0x200.
  r.mem = {{0x100, 0x03000200u}, {0x104, 11}, {0x108, 12}, {0x10C, 13},
           {0x200, 0x02FFFFFFu}, {0x204, 21}, {0x208, 22}};
  GpuLinkedList s;
  dma_gpu_ll_start(&s, 0x100, 0x40000);
  // Cycle 1 reads a header, cycles 2 to 4 take its words and cycle 5 reads the next header. Before
  // cycle 6 only one word is left short of the end, because the second word, in cycle 7, also
  // completes the walk.
  const uint32_t want[] = {0, 3, 2, 1, 0, 1, 0};  // before cycles 1 to 7
  for (uint32_t c = 0; c < 7 && s.active; ++c) {
    EXPECT_EQ(dma_gpu_ll_words_short_of_end(&s), want[c]) << "before cycle " << c + 1;
    run(&s, &r, 1);
  }
  EXPECT_EQ(r.completions, 1);
  EXPECT_EQ(dma_gpu_ll_words_short_of_end(&s), 0u) << "ended";

  // Advanced by that many at once, the walk delivers the same words and
  // stands where the single cycles leave it.
  Recorder one, run_of;
  one.mem = run_of.mem = r.mem;
  GpuLinkedList a, b;
  dma_gpu_ll_start(&a, 0x100, 0x40000);
  dma_gpu_ll_start(&b, 0x100, 0x40000);
  run(&a, &one, 1);
  dma_gpu_ll_advance(&b, 1, &kOps, &run_of);
  // The first header is in, so n is 3: the words 11, 12 and 13. The next cycle would read the
  // header at 0x200.
  const uint32_t n = dma_gpu_ll_words_short_of_end(&b);
  run(&a, &one, n);
  dma_gpu_ll_advance(&b, n, &kOps, &run_of);
  // The whole state is compared, so a difference that no callback shows still fails.
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  ASSERT_EQ(run_of.log.size(), one.log.size());
  // The cycle prefix differs by design, since run_of never counts. Dropping two characters removes
  // one digit and the space, which holds while the cycles stay below 10.
  for (size_t i = 0; i < one.log.size(); ++i) EXPECT_EQ(run_of.log[i].substr(2), one.log[i].substr(2)) << i;
  EXPECT_EQ(run_of.completions, 0);
}

TEST(DmaWalker, NodeTimingOneStepPerCycle) {
  Recorder r;
  r.mem = {{0x100, 0x03000200u}, {0x104, 11}, {0x108, 12}, {0x10C, 13}, {0x200, 0x00FFFFFFu}};
  GpuLinkedList s;
  dma_gpu_ll_start(&s, 0x100, 0x40000);
  EXPECT_EQ(dma_gpu_ll_cycles_to_event(&s), 1u);
  dma_gpu_ll_advance(&s, 0, &kOps, &r);
  EXPECT_EQ(s.wait, 1u) << "0 cycles change nothing";
  run(&s, &r, 100);
  // A header and its begin share a cycle, each word takes one, and an empty end node completes in
  // the cycle of its header. Two headers and three words make the five steps.
  const std::vector<std::string> want = {
      "1 header 256", "1 begin 256/3", "2 word 260=11", "3 word 264=12", "4 word 268=13",
      "5 header 512", "5 begin 512/0", "5 complete"};
  EXPECT_EQ(r.log, want);
  EXPECT_EQ(s.nodes, 2u);
  EXPECT_EQ(s.steps, 5u);
  EXPECT_EQ(s.empty_nodes, 0) << "from -1";
  EXPECT_FALSE(s.active);
  EXPECT_EQ(dma_gpu_ll_cycles_to_event(&s), 0xFFFFFFFFu);
}

TEST(DmaWalker, LastWordCompletesInItsCycleAndBigAdvancesMatchSingleSteps) {
  Recorder a, b;
  a.mem = b.mem = {{0x40, 0x03FFFFFFu}, {0x44, 1}, {0x48, 2}, {0x4C, 3}};
  GpuLinkedList s1, s2;
  dma_gpu_ll_start(&s1, 0x40, 16);
  run(&s1, &a, 100);
  EXPECT_EQ(a.log.back(), "4 complete");
  dma_gpu_ll_start(&s2, 0x40, 16);
  // Three cycles cover the header and two of the three words, so the walk must still be active.
  // The fourth brings the last word and the completion together.
  dma_gpu_ll_advance(&s2, 3, &kOps, &b);
  EXPECT_TRUE(s2.active);
  dma_gpu_ll_advance(&s2, 1, &kOps, &b);
  EXPECT_FALSE(s2.active);
  EXPECT_EQ(b.completions, 1);
  EXPECT_EQ(a.stopped_at_limit, 0);
}

TEST(DmaWalker, NodeLimitStopsALoop) {
  Recorder r;
  r.mem = {{0x80, 0x00000080u}};  // an empty node linking to itself
  GpuLinkedList s;
  dma_gpu_ll_start(&s, 0x80, 5);
  run(&s, &r, 100);
  // run() may spend 100 cycles, but the limit ends the walk first. Finding it takes a cycle of its
  // own, after the fifth header.
  EXPECT_EQ(r.cycle, 6u) << "five headers, the limit found in the sixth cycle";
  EXPECT_EQ(r.stopped_at_limit, 1);
  EXPECT_EQ(s.limit_hit, 1);
  EXPECT_EQ(s.node, 0x80u);
  dma_gpu_ll_cancel(&s);
  EXPECT_EQ(s.limit_hit, 0);
}

class Walk : public DmaTest {
 protected:
  // Starts channel 2 on the list at head with DICR channel 2 enabled.
  static void walk(uint32_t head) {
    // Bit 23 is the master enable and bit 18 the enable of channel 2. It is written before the
    // start so that the completion can raise its interrupt.
    dma_write(kDicr, 0x00840000);
    start(2, head, 0, 0x01000401);
  }
};

TEST_F(Walk, EmptyEndNodeCompletesAfterOneCycle) {
  set_ram(0x1000, 0x00FFFFFFu);
  walk(0x1000);
  EXPECT_TRUE(busy(2));
  EXPECT_EQ(dma_cycles_to_internal_event(), 1u);
  dma_advance(1);
  EXPECT_FALSE(busy(2));
  // After a normal end MADR holds the end marker, whereas a walk stopped at the limit leaves the
  // node's address there.
  EXPECT_EQ(dma_read(madr_reg(2)), 0x00FFFFFFu);
  EXPECT_EQ(line3(), 1);
  // The rank returns to -1 on completion, although this empty node would have counted to 0.
  EXPECT_EQ(gp0_ot_rank, -1);
}

TEST_F(Walk, PacketsReachTheGpuAndRankCountsEmptyNodes) {
  // Two empty slots, then a fill of 4 x 2 at (8, 8), then the end.
  set_ram(0x2000, 0x00002004u);
  set_ram(0x2004, 0x00002008u);
  // Three words: the fill command with red 0xFF, the position (8, 8) and the size 4 x 2. Red 0xFF
  // becomes 0x1F in the 5 bits of a VRAM pixel.
  set_ram(0x2008, {0x03FFFFFFu, 0x020000FFu, 0x00080008u, 0x00020004u});
  walk(0x2000);
  dma_advance(2);
  EXPECT_EQ(gp0_ot_rank, 1) << "two empty nodes";
  // Cycle 3 reads the third header and cycles 4 and 5 take two words, so the size word arrives in
  // cycle 6.
  dma_advance(3);
  EXPECT_EQ(vram(8, 8), 0u) << "the fill's last word is still to come";
  dma_advance(1);
  EXPECT_EQ(vram(8, 8), 0x1Fu);
  EXPECT_EQ(vram(11, 9), 0x1Fu);
  EXPECT_FALSE(busy(2));
  GpuOtStats st;
  dma_debug_get_gpu_ot_stats(&st);
  EXPECT_EQ(st.walks, 1u);
  EXPECT_EQ(st.completions, 1u);
  EXPECT_EQ(st.last_nodes, 3u);
  // Three headers and three words.
  EXPECT_EQ(st.last_steps, 6u);
  EXPECT_EQ(st.last_cycles, 0u) << "time did not move outside the service";
}

TEST_F(Walk, LoopStopsAtTheNodeLimitWithMadrAtTheNode) {
  set_ram(0x3000, 0x00003000u);
  walk(0x3000);
  // Each cycle reads one empty header, so this uses up the limit exactly. The walk notices only in
  // the cycle after, hence the separate advance of 1.
  dma_advance(0x40000);
  EXPECT_TRUE(busy(2));
  dma_advance(1);
  EXPECT_FALSE(busy(2));
  EXPECT_EQ(dma_read(madr_reg(2)), 0x3000u);
  DmaDebugState ds;
  dma_debug_get_state(&ds);
  EXPECT_EQ(ds.walker.limit_hit, 1);
  EXPECT_EQ(ds.walker.nodes, 0x40000u);
}

TEST_F(Walk, LinksIntoModGpuDmaMemoryAreFollowed) {
  const uint32_t mod = psx_mod_gpu_dma_memory_alloc(16, 4);
  ASSERT_NE(mod, 0u);
  // A link holds 24 bits, so the upper byte of the address is lost and the walker has to recognise
  // the memory by the rest.
  const uint32_t link = mod & 0xFFFFFFu;  // 0xF0xxxx
  psx_write_word(mod, 0x01FFFFFFu);
  psx_write_word(mod + 4, 0xE1000155u);
  set_ram(0x4000, link);  // empty node linking there
  walk(0x4000);
  // One cycle each for the empty node, the header in mod memory and its single word. The draw mode
  // command E1 puts its low bits into GPUSTAT.
  dma_advance(3);
  EXPECT_FALSE(busy(2));
  EXPECT_EQ(gpu_read_gpustat() & 0x1FFu, 0x155u) << "the packet came from mod memory";
}

TEST_F(Walk, CancelStopsWithoutCompletionAndRestartsAreRefusedWhileRunning) {
  set_ram(0x5000, 0x00005000u);  // loops
  walk(0x5000);
  dma_advance(10);
  // A start during a walk is counted as refused and the running walk goes on from its own list.
  start(2, 0x6000, 0, 0x01000401);
  (void)chcr(2);
  (void)chcr(2);
  GpuOtStats st;
  dma_debug_get_gpu_ot_stats(&st);
  EXPECT_EQ(st.refused, 1u);
  EXPECT_EQ(st.walk_polls, 2u);
  // Bit 24 written as 0 cancels the walk. Ten cycles on an empty loop make the ten nodes recorded
  // for it.
  dma_write(chcr_reg(2), 0x00000401);
  EXPECT_FALSE(busy(2));
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  dma_advance(100);
  EXPECT_EQ(dma_read(kDicr) & 0x7F000000u, 0u) << "no completion";
  EXPECT_EQ(line3(), 0);
  EXPECT_EQ(gp0_ot_rank, -1);
  dma_debug_get_gpu_ot_stats(&st);
  EXPECT_EQ(st.cancellations, 1u);
  EXPECT_EQ(st.cancels[0].nodes, 10u);
  EXPECT_EQ(st.cancels[0].polls, 2u);
  EXPECT_EQ(st.completions, 0u);
}

TEST_F(Walk, WaitsWhileTheChannelIsDisabledAndToRamCompletesAtOnce) {
  set_ram(0x1000, 0x00FFFFFFu);
  walk(0x1000);
  dma_write(kDpcr, 0);
  // A disabled channel keeps its walk but offers no event, so ten cycles pass without progress.
  // Once enabled it needs just the one cycle it lacked.
  EXPECT_EQ(dma_cycles_to_internal_event(), 0xFFFFFFFFu);
  dma_advance(10);
  EXPECT_TRUE(busy(2));
  enable(2);
  dma_advance(1);
  EXPECT_FALSE(busy(2));

  // With bit 0 clear the start itself completes, without an advance.
  start(2, 0x1000, 0, 0x01000400);  // linked list towards RAM
  EXPECT_FALSE(busy(2));
}

}  // namespace
}  // namespace dmatest
