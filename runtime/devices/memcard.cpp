#include "runtime/devices/memcard.h"

// Card images are not built yet: no slot holds a card.

extern "C" {

int memcard_is_present(int) { return 0; }
int memcard_read_sector(int, int, uint8_t*) { return -1; }
int memcard_write_sector(int, int, const uint8_t*) { return -1; }
void memcard_flush(int) {}
void memcard_flush_all(void) {}

}  // extern "C"
