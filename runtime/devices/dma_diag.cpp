/*
 * Keeps what the DMA controller reports in three rings and one statistics block. An append takes
 * the slot given by a running count modulo the ring size, so the newest entry replaces the oldest
 * and the count tells readers how far the ring has filled. A CD-ROM history entry has a lifetime:
 * open makes it the active entry, the word and close calls work on that one, and close releases
 * it. Appends do nothing while their ring has no memory.
 */
#include "runtime/devices/dma_diag.h"

#include <cstring>

#include "platform/pages.h"
#include "psx_runtime.h"
#include "runtime/core/dispatch.h"
#include "runtime/core/host_hooks.h"

// One 8-byte seq and eighteen 4-byte fields fill the 80 bytes with no padding.
static_assert(sizeof(DmaTraceRecord) == 80, "trace record is 80 bytes");

GpuOtStats gpu_ot_stats;

namespace {

struct CdLogEntry {
  int32_t lba;
  uint32_t offset;
  uint32_t length;
};

// A ring allocated on first use; one failed allocation turns it off.
template <typename T, uint32_t N>
struct LazyRing {
  T* items = nullptr;
  bool failed = false;
  T* get() {
    // After a failure the flag keeps later calls from trying again; they return null at once.
    if (__builtin_expect(items == nullptr && !failed, 0)) {
      items = static_cast<T*>(platform_pages_alloc(sizeof(T) * N));
      failed = items == nullptr;
    }
    return items;
  }
  // Keeps the pages allocated, and leaves a failed ring off.
  void clear() {
    if (items) std::memset(static_cast<void*>(items), 0, sizeof(T) * N);
  }
};

LazyRing<DmaTraceRecord, DMA_TRACE_SIZE> dma_trace;
uint64_t dma_trace_seq = 0;

LazyRing<CdLogEntry, CD_DMA_LOG_SIZE> cd_dma_log;
uint32_t cd_dma_log_total = 0;

LazyRing<DmaCdromHistoryEntry, DMA_CDROM_HISTORY_SIZE> cdrom_dma_history;
uint64_t cdrom_dma_history_seq = 0;
DmaCdromHistoryEntry* cdrom_dma_active_entry = nullptr;

inline uint32_t frame_now() { return static_cast<uint32_t>(s_frame_count); }

}  // namespace

extern "C" {

DmaTraceRecord* dma_trace_append(DmaTraceRecord* r) {
  DmaTraceRecord* ring = dma_trace.get();
  if (!ring) return nullptr;
  // The caller's record is filled in too, then copied. Sequence 16384 lands in slot 0 again.
  r->seq = dma_trace_seq++;
  r->frame = frame_now();
  r->func = g_debug_current_func_addr;
  r->pc = g_debug_last_store_pc;
  DmaTraceRecord* slot = &ring[r->seq % DMA_TRACE_SIZE];
  *slot = *r;
  return slot;
}

void cd_dma_log_append(int32_t lba, uint32_t offset, uint32_t length) {
  CdLogEntry* ring = cd_dma_log.get();
  if (!ring) return;
  ring[cd_dma_log_total % CD_DMA_LOG_SIZE] = CdLogEntry{lba, offset, length};
  ++cd_dma_log_total;
}

DmaCdromHistoryEntry* dma_cdrom_history_open(void) {
  DmaCdromHistoryEntry* ring = cdrom_dma_history.get();
  if (!ring) return nullptr;
  DmaCdromHistoryEntry* e = &ring[cdrom_dma_history_seq % DMA_CDROM_HISTORY_SIZE];
  // A reused slot still holds an older transfer; words_moved must start at 0 because it indexes
  // the word arrays.
  std::memset(static_cast<void*>(e), 0, sizeof *e);
  e->seq = cdrom_dma_history_seq++;
  e->start_frame = frame_now();
  cdrom_dma_active_entry = e;
  return e;
}

DmaCdromHistoryEntry* dma_cdrom_history_active(void) { return cdrom_dma_active_entry; }

void dma_cdrom_history_word(uint32_t word) {
  DmaCdromHistoryEntry* e = cdrom_dma_active_entry;
  if (!e) return;
  const uint32_t i = e->words_moved++;
  if (i < 15) e->first_words[i] = word;
  // The last 16 slide: once full, the oldest drops out.
  if (i < 16) {
    e->last_words[i] = word;
  } else {
    // With 17 words moved, last_words holds words 1 to 16.
    std::memmove(e->last_words, e->last_words + 1, 15 * sizeof(uint32_t));
    e->last_words[15] = word;
  }
}

void dma_cdrom_history_close(uint32_t state) {
  DmaCdromHistoryEntry* e = cdrom_dma_active_entry;
  if (!e) return;
  e->state = state;
  e->end_frame = frame_now();
  cdrom_dma_active_entry = nullptr;
}

// The LBA log and its total survive this reset.
void dma_diag_reset(void) {
  dma_debug_clear_trace();
  dma_debug_clear_cdrom_history();
  std::memset(&gpu_ot_stats, 0, sizeof gpu_ot_stats);
}

uint64_t dma_debug_get_trace(const DmaTraceRecord** ring) {
  // Reads items directly, so a query never allocates the ring.
  if (ring) *ring = dma_trace.items;
  return dma_trace_seq;
}

void dma_debug_clear_trace(void) {
  dma_trace.clear();
  dma_trace_seq = 0;
}

uint64_t dma_debug_get_cdrom_history(const DmaCdromHistoryEntry** ring) {
  if (ring) *ring = cdrom_dma_history.items;
  return cdrom_dma_history_seq;
}

void dma_debug_clear_cdrom_history(void) {
  cdrom_dma_history.clear();
  cdrom_dma_history_seq = 0;
  // Without this, words of a transfer in flight would go into the cleared entry.
  cdrom_dma_active_entry = nullptr;
}

void dma_debug_get_gpu_ot_stats(GpuOtStats* out) {
  if (out) *out = gpu_ot_stats;
}

uint32_t cd_dma_log_get_total(void) { return cd_dma_log_total; }

uint32_t cd_dma_log_get_entry(uint32_t index, int32_t* lba, uint32_t* offset, uint32_t* length) {
  const uint32_t total = cd_dma_log_total;
  // With a total of 70000, indices 4464 to 69999 are held, and index 65536 is in slot 0.
  const uint32_t lowest = total > CD_DMA_LOG_SIZE ? total - CD_DMA_LOG_SIZE : 0;
  if (index < lowest || index >= total || !cd_dma_log.items) {
    // Offset and length stay untouched here, so callers must test lba.
    if (lba) *lba = -1;
    return lowest;
  }
  const CdLogEntry& e = cd_dma_log.items[index % CD_DMA_LOG_SIZE];
  if (lba) *lba = e.lba;
  if (offset) *offset = e.offset;
  if (length) *length = e.length;
  return e.length;
}

}  // extern "C"
