/*
 * Computes a CRC-16 from tables built at compile time, four bytes per step and any remainder
 * singly. Passing a result back in as `crc` continues it over more data.
 */
#include "runtime/cdrom/crc16.h"

#include <array>

namespace PS1 {
namespace {

// Slicing-by-4 tables: every hunk of a CHD is checked, so this runs over
// every byte read from one.
using Tables = std::array<std::array<uint16_t, 256>, 4>;

constexpr Tables make_tables() {
  Tables t{};
  for (unsigned i = 0; i < 256; ++i) {
    uint16_t c = static_cast<uint16_t>(i << 8);
    for (int k = 0; k < 8; ++k) c = static_cast<uint16_t>((c & 0x8000) ? (c << 1) ^ 0x1021 : c << 1);
    t[0][i] = c;
  }
  // t[s][i] is the CRC of byte i followed by s zero bytes, derived from the table before it.
  for (unsigned i = 0; i < 256; ++i)
    for (int s = 1; s < 4; ++s)
      t[s][i] = static_cast<uint16_t>((t[s - 1][i] << 8) ^ t[0][t[s - 1][i] >> 8]);
  return t;
}

constexpr Tables kTables = make_tables();

}  // namespace

uint16_t crc16_ccitt_update(uint16_t crc, const void* data, size_t length) {
  const auto* p = static_cast<const uint8_t*>(data);
  while (length >= 4) {
    // The 16-bit CRC overlaps only the first two bytes of each group.
    unsigned a = (crc >> 8) ^ p[0];
    unsigned b = (crc & 0xFF) ^ p[1];
    crc = static_cast<uint16_t>(kTables[3][a] ^ kTables[2][b] ^ kTables[1][p[2]] ^ kTables[0][p[3]]);
    p += 4;
    length -= 4;
  }
  while (length--) crc = static_cast<uint16_t>((crc << 8) ^ kTables[0][(crc >> 8) ^ *p++]);
  return crc;
}

}  // namespace PS1
