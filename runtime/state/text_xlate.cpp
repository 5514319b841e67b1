#include "runtime/state/text_xlate.h"

#include <cstdio>
#include <cstring>

// Translation is not built yet: no tables are loaded, so nothing changes.

extern "C" {

void text_xlate_on_dispatch(CPUState*, uint32_t) {}
int text_xlate_vram_upload(int, int, int, int) { return 0; }
int text_xlate_init(const char*, const char*) { return 0; }
void text_xlate_set_language(const char*) {}

// The reports of an empty translation state.
int text_xlate_debug_json(const char* mode, char* buf, int size) {
  if (!buf || size <= 0) return 0;
  if (!mode) mode = "stats";
  const char* text = "[]";
  if (std::strcmp(mode, "stats") == 0) {
    text = "{\"lang\":\"\",\"apply\":false,\"capture\":false,\"table_entries\":0,\"distinct_captured\":0,"
           "\"calls\":0,\"hits\":0,\"glyph_labels\":0,\"glyph_patched\":0,\"glyph_pending\":0,"
           "\"vram_patches\":0,\"vram_applied\":0,\"msg_inplace\":0,\"msg_inplace_patched\":0,"
           "\"msg_inplace_pending\":0}";
  } else if (std::strcmp(mode, "vpatch") == 0) {
    text = "{\"applied_now\":0,\"patches\":[]}";
  } else if (std::strcmp(mode, "reload") == 0) {
    text = "{\"reloaded\":true,\"entries\":0}";
  }
  return std::snprintf(buf, static_cast<size_t>(size), "%s", text);
}

}  // extern "C"
