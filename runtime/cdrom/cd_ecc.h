// ECMA-130 sector parity: the sync pattern and the P and Q Reed-Solomon
// parity bytes (0x81C-0x92F) of Mode 1 and Mode 2 Form 1 sectors.
#ifndef PSX_CDROM_CD_ECC_H
#define PSX_CDROM_CD_ECC_H

#include <cstdint>

namespace PS1 {

inline constexpr uint32_t kCdSectorBytes = 2352;
inline constexpr uint32_t kCdSubcodeBytes = 96;
inline constexpr uint32_t kCdFrameBytes = kCdSectorBytes + kCdSubcodeBytes;
inline constexpr uint32_t kCdEccPOffset = 0x81C;
inline constexpr uint32_t kCdEccQOffset = 0x8C8;

// Writes the 12-byte sync and recomputes P then Q over bytes 12 onward.
// For Mode 2 (byte 15 = 2) the four header bytes count as zero, as the
// standard says for Form 1, and are kept as they were.
void cd_rebuild_sync_and_parity(uint8_t* sector);

}  // namespace PS1

#endif
