#include <gtest/gtest.h>

#include "psx_runtime.h"
#include "runtime/core/dispatch.h"
#include "runtime/debug/event_ring.h"
#include "runtime/memory/memory.h"

namespace {

TEST(EventRing, EntriesCarryTheContextOfTheirMoment) {
  event_ring_clear();
  i_stat = 0x85;
  i_mask = 0x7F;
  g_debug_last_store_pc = 0x80011234u;
  g_debug_current_func_addr = 0x00000540u;
  event_ring_record_aux(EVENT_RING_DMA_KICK, 2, -1);
  event_ring_record(EVENT_RING_DEQ, 0x18);
  ASSERT_EQ(event_ring_total(), 2u);

  EventRingEntry e;
  ASSERT_TRUE(event_ring_get(0, &e));
  EXPECT_EQ(e.seq, 0u);
  EXPECT_EQ(e.cycle, psx_get_cycle_count());
  EXPECT_EQ(e.kind, EVENT_RING_DMA_KICK);
  EXPECT_EQ(e.detail, 2);
  EXPECT_EQ(e.aux, 0xFFFFFFFFu);
  EXPECT_EQ(e.istat, 0x85u);
  EXPECT_EQ(e.imask, 0x7Fu);
  EXPECT_EQ(e.pc, 0x80011234u);
  EXPECT_EQ(e.func, 0x540u);
  EXPECT_EQ(e.mode, 1);  // compiled code: no overlay, not interpreting
  ASSERT_TRUE(event_ring_get(1, &e));
  EXPECT_EQ(e.kind, EVENT_RING_DEQ);
  EXPECT_EQ(e.aux, 0u);
  EXPECT_FALSE(event_ring_get(2, &e));

  i_stat = i_mask = 0;
  g_debug_last_store_pc = 0;
  g_debug_current_func_addr = 0;
}

TEST(EventRing, HoldsTheLast65536Entries) {
  event_ring_clear();
  for (int i = 0; i < 70000; ++i) event_ring_record_aux(EVENT_RING_ENQ, 28, i);
  EXPECT_EQ(event_ring_total(), 70000u);
  EventRingEntry e;
  EXPECT_FALSE(event_ring_get(4463, &e));
  ASSERT_TRUE(event_ring_get(4464, &e));
  EXPECT_EQ(e.seq, 4464u);
  EXPECT_EQ(e.aux, 4464u);
  ASSERT_TRUE(event_ring_get(69999, &e));
  EXPECT_EQ(e.aux, 69999u);
  event_ring_clear();
  EXPECT_EQ(event_ring_total(), 0u);
  EXPECT_FALSE(event_ring_get(0, &e));
}

}  // namespace
