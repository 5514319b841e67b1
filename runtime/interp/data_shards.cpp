#include "runtime/interp/data_shards.h"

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
