#include "launcher/support/riviruviri_memcard.h"

#include "runtime/devices/memcard.h"

extern "C" int riviruviri_memcard_format_file(const char* path) { return memcard_format_file(path); }
