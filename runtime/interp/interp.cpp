#include "runtime/interp/interp.h"

extern "C" {

uint8_t g_unsupported_seen = 0;
uint32_t g_unsupported_pc = 0;
uint32_t g_unsupported_insn = 0;
const char* g_unsupported_reason = nullptr;

uint32_t g_dirty_ram_exec_pc_bitmap[DIRTY_RAM_EXEC_PC_BITMAP_WORDS];
uint32_t g_dirty_ram_exec_page_bitmap[DIRTY_RAM_EXEC_PAGE_BITMAP_WORDS];

uint32_t g_ws_backdrop_lo = 0;
uint32_t g_ws_backdrop_hi = 0;

uint32_t g_callret_lo = 0;
uint32_t g_callret_hi = 0;
uint64_t g_callret_seq = 0;
CallretRecord g_callret_ring[CALLRET_RING_SIZE];

}  // extern "C"

extern "C" int callret_armed(void) { return g_callret_lo < g_callret_hi; }
