// Widescreen state for tests: every setting, site list and frame stamp back
// at its start value, and small pokes into guest RAM.
#ifndef PSX_TESTS_SUPPORT_WS_SUPPORT_H
#define PSX_TESTS_SUPPORT_WS_SUPPORT_H

#include <cstdint>

namespace ws_test {

// Every widescreen, GTE-widescreen and correction setting at its default, the
// host frame counter at 1000.
void reset_widescreen();

// Writes a little-endian value into guest RAM (any alias).
void poke32(uint32_t address, uint32_t value);
void poke16(uint32_t address, uint16_t value);
void poke8(uint32_t address, uint8_t value);

}  // namespace ws_test

#endif
