#include "runtime/interp/data_shards.h"

#include <cstdio>

// The recorder is never armed in this build.

extern "C" {
int g_ds_recording = 0;
}

namespace {
int s_enabled = 0;
}

extern "C" void ds_note_read(uint32_t, uint32_t) {}

extern "C" void ds_note_write(uint32_t, uint32_t) {}

extern "C" void ds_note_dma_write(void) {}

extern "C" void ds_note_thread_switch(void) {}

extern "C" void ds_set_enabled(int on) { s_enabled = on != 0; }

// Nothing is ever memoised: every counter is 0.
extern "C" int ds_stats_json(char* buf, int size) {
  if (!buf || size <= 0) return 0;
  int n = std::snprintf(buf, static_cast<size_t>(size),
                        "\"enabled\":%d,\"enters\":0,\"replays\":0,\"captures_armed\":0,\"captures_ok\":0,"
                        "\"captures_poisoned\":0,\"verify_fail\":0,\"shards\":0,\"bytes_replayed\":0,"
                        "\"cyc_credited\":0,\"recording\":%d,\"last_key\":\"0x00000000\","
                        "\"last_poison_key\":\"0x00000000\",\"poison_mmio\":0,\"poison_dma\":0,"
                        "\"poison_thread\":0,\"poison_budget\":0,\"poison_stale\":0",
                        s_enabled, g_ds_recording);
  return n < 0 ? 0 : n < size ? n : size - 1;
}
