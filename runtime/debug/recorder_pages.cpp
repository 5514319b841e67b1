#include "runtime/debug/recorder_pages.h"

#include "platform/pages.h"
#include "runtime/core/psx_switch.h"

namespace {

int s_off = -1;

}  // namespace

extern "C" {

int recorder_pages_off(void) { return psx_switch(&s_off, PSX_SW_FLAG, "PSX_BENCH_NO_RECORDERS"); }

void* recorder_pages_alloc(RecorderAhead* ahead, uint64_t count, uint32_t elem) {
  ahead->next = UINT64_MAX;
  ahead->count = count;
  ahead->elem = elem;
  ahead->slot = -1;
  if (recorder_pages_off() || count == 0 || elem == 0) return nullptr;
  return platform_pages_alloc(count * elem);
}

void recorder_pages_note_slow(RecorderAhead* ahead, uint64_t index) { (void)ahead, (void)index; }

int recorder_pages_settle_for_tests(void) { return 1; }

}  // extern "C"
