// The CPU-context store accessors against the store decode they stand for,
// while overlay code runs (its cycle flush armed) and while it does not:
// every address class and width, onto unmarked RAM and onto each kind of
// marked page. The code-page state after each store equals the decode's.
#include <cstring>
#include <vector>

#include "memory_fixture.h"
#include "runtime/core/bios_registry.h"
#include "runtime/interp/dirty_dispatch.h"
#include "runtime/interp/interp.h"
#include "runtime/memory/dirty_ram.h"
#include "runtime/memory/io_router.h"
#include "runtime/overlay/overlay_loader.h"

namespace {

using memtest::MemoryTest;

int s_flushes = 0;
void count_flush() { ++s_flushes; }

// A reference text image over [0x30000, 0x31000).
uint8_t s_text[0x1000];

// What a store leaves behind.
struct Trace {
  std::vector<uint8_t> ram, scratchpad;
  std::vector<uint32_t> words;  // bitmaps, generations, counters
  int flushes;
  bool operator==(const Trace& o) const {
    return ram == o.ram && scratchpad == o.scratchpad && words == o.words && flushes == o.flushes;
  }
};

// Counters that only grow, taken before a store.
struct Counters {
  uint32_t code_gen = g_dirty_ram_code_gen;
  uint64_t stores = g_guest_store_count, kseg2 = g_kseg2_ignored_writes;
};

// The state after a store at address a: its RAM page, the scratchpad, the
// code-page tracking and the counters since from.
Trace trace(uint32_t a, const Counters& from) {
  Trace t;
  const uint8_t* page = memory_get_ram_ptr() + (a & 0x1FF000u);
  t.ram.assign(page, page + 0x1000);
  const uint8_t* sp = memory_get_scratchpad_ptr();
  t.scratchpad.assign(sp, sp + PSX_SCRATCHPAD_SIZE);
  for (int i = 0; i < DIRTY_RAM_BITMAP_WORDS; ++i) {
    t.words.push_back(dirty_ram_get_bitmap_word(i));
    t.words.push_back(dirty_ram_text_modified_bitmap_word(i));
    t.words.push_back(g_dirty_ram_exec_page_bitmap[i]);
  }
  for (uint32_t w = 0; w < 512 * 32; w += 32) {
    t.words.push_back(g_dirty_ram_exec_pc_bitmap[w]);
    t.words.push_back(g_dirty_ram_dispatch_pc_bitmap[w]);
  }
  t.words.push_back(overlay_watch_pagegen_sum(0, PSX_RAM_SIZE));
  t.words.push_back(g_dirty_ram_code_gen - from.code_gen);
  t.words.push_back(uint32_t(g_guest_store_count - from.stores));
  t.words.push_back(uint32_t(g_kseg2_ignored_writes - from.kseg2));
  t.words.push_back(i_mask);
  t.words.push_back(psx_read_word(PSX_CACHE_CTRL_ADDR));
  t.flushes = s_flushes;
  return t;
}

class StorePaths : public MemoryTest {
 protected:
  void SetUp() override {
    MemoryTest::SetUp();
    for (uint32_t i = 0; i < sizeof s_text; ++i) s_text[i] = uint8_t(i * 7 + 3);
  }
  void TearDown() override {
    g_overlay_flush_pending_cycles = nullptr;
    MemoryTest::TearDown();
  }

  // The same memory and marks before every store of a case.
  void arrange(bool isolated) {
    std::memset(memory_get_ram_ptr(), 0, PSX_RAM_SIZE);
    std::memset(memory_get_scratchpad_ptr(), 0, PSX_SCRATCHPAD_SIZE);
    dirty_ram_reset_for_memory_init();
    psx_kernel_bless_reset_for_boot();
    std::memcpy(memory_get_ram_ptr() + 0x30000, s_text, sizeof s_text);
    dirty_ram_register_text_image(0x30000, s_text, sizeof s_text);
    g_dirty_ram_exec_page_bitmap[0x40 >> 5] |= 1u << (0x40 & 31);  // page 0x40 has run
    for (uint32_t w = 0x40 * 32; w < 0x41 * 32; ++w) {
      g_dirty_ram_exec_pc_bitmap[w] = 0xFFFFFFFFu;
      g_dirty_ram_dispatch_pc_bitmap[w] = 0xFFFFFFFFu;
    }
    overlay_watch_set_range(0x50000, 0x1000);  // page 0x50 holds an overlay
    i_mask = 0;
    sr_ = isolated ? 0x10000u : 0;
    s_flushes = 0;
  }
};

void store(uint32_t width, uint32_t a, uint32_t v) {
  if (width == 4) psx_write_word(a, v);
  if (width == 2) psx_write_half(a, v);
  if (width == 1) psx_write_byte(a, v);
}

// The decode alone, after the flush the overlay code's store makes first.
void reference_store(uint32_t width, uint32_t a, uint32_t v) {
  if (g_overlay_flush_pending_cycles) g_overlay_flush_pending_cycles();
  if (width == 4) psx_write_word_raw(a, v);
  if (width == 2) psx_write_half_raw(a, v);
  if (width == 1) psx_write_byte_raw(a, v);
}

TEST_F(StorePaths, AccessorsStoreAsTheDecodeDoes) {
  struct Case {
    const char* what;
    uint32_t address;
    bool text_bytes;  // store the reference image's own bytes
  } cases[] = {
      {"plain RAM", 0x80020010, false},
      {"plain RAM, KUSEG mirror", 0x00620014, false},
      {"plain RAM, KSEG1", 0xA0020018, false},
      {"the first 64 KiB (dirty mark)", 0x80008000, false},
      {"the low boot words", 0x80000004, false},
      {"game text, same bytes", 0x80030100, true},
      {"game text, other bytes", 0x80030200, false},
      {"a page that has run", 0x80040020, false},
      {"an overlay page", 0x80050030, false},
      {"the watched word 0x79D44", 0x80079D44, false},
      {"scratchpad", 0x1F800020, false},
      {"I_MASK", 0x1F801074, false},
      {"BIOS ROM", 0xBFC00000, false},
      {"expansion region 1", 0x1F000010, false},
      {"cache control", PSX_CACHE_CTRL_ADDR, false},
      {"KSEG2", 0xC0001000, false},
  };
  for (bool overlay_running : {false, true}) {
    for (bool isolated : {false, true}) {
      for (const Case& c : cases) {
        for (uint32_t width : {4u, 2u, 1u}) {
          for (uint32_t value : {0x2000u, 0x13579BDFu}) {
            const uint32_t a = c.address & ~(width - 1);
            uint32_t v = value;
            if (c.text_bytes) std::memcpy(&v, s_text + (a & 0xFFF), 4);
            arrange(isolated);
            g_overlay_flush_pending_cycles = overlay_running ? count_flush : nullptr;
            const Counters before_reference;
            reference_store(width, a, v);
            const Trace want = trace(a, before_reference);
            arrange(isolated);
            g_overlay_flush_pending_cycles = overlay_running ? count_flush : nullptr;
            const Counters before;
            store(width, a, v);
            const Trace got = trace(a, before);
            g_overlay_flush_pending_cycles = nullptr;
            ASSERT_TRUE(got == want) << c.what << " width " << width << " value 0x" << std::hex << v
                                     << (overlay_running ? ", overlay code running" : "")
                                     << (isolated ? ", cache isolated" : "");
            EXPECT_EQ(got.flushes, overlay_running ? 1 : 0) << c.what;
          }
        }
      }
    }
  }
}

}  // namespace
