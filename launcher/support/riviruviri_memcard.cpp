/*
 * Both entry points hand their arguments straight to the runtime's card formatter and return its
 * result unchanged.
 */
#include "launcher/support/riviruviri_memcard.h"

#include "runtime/devices/memcard.h"

extern "C" int riviruviri_memcard_format_file(const char* path) { return memcard_format_file(path); }

extern "C" int riviruviri_memcard_format_file_why(const char* path, char* why, size_t why_size) {
  return memcard_format_file_why(path, why, why_size);
}
