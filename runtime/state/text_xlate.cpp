#include "runtime/state/text_xlate.h"

// Translation is not built yet: no tables are loaded, so nothing changes.

extern "C" {

void text_xlate_on_dispatch(CPUState*, uint32_t) {}
int text_xlate_vram_upload(int, int, int, int) { return 0; }
int text_xlate_init(const char*, const char*) { return 0; }
void text_xlate_set_language(const char*) {}

}  // extern "C"
