#include "frontend/host_keymap.h"

// The key map comes with the host input: until then no key is bound and
// every label is empty.

extern "C" {

int host_keymap_match_event(int, int, int, int) { return 0; }

const char* host_keymap_label(int, char* buf, size_t size) {
  static char empty[1] = "";
  if (!buf || size == 0) return empty;
  buf[0] = '\0';
  return buf;
}

}  // extern "C"
