// CRC-16/CCITT as CHD files use it: polynomial 0x1021, initial 0xFFFF, most
// significant bit first, no final inversion.
#ifndef PSX_CDROM_CRC16_H
#define PSX_CDROM_CRC16_H

#include <cstddef>
#include <cstdint>

namespace PS1 {

uint16_t crc16_ccitt_update(uint16_t crc, const void* data, size_t length);
inline uint16_t crc16_ccitt(const void* data, size_t length) {
  return crc16_ccitt_update(0xFFFF, data, length);
}

}  // namespace PS1

#endif
