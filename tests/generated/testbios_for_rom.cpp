/*
 * Picks the registered backend whose image matches the ROM in size and CRC-32, else TESTBIOS, then
 * copies it and overwrites the identity fields with computed values.
 */
#include "testbios_for_rom.h"

#include <cstdio>
#include <cstring>

#include "runtime/core/bios_registry.h"

bool testbios_for_rom(const void* bytes, size_t size, TestBiosForRom* out) {
  const PsxBiosBackend* testbios = psx_bios_find("TESTBIOS");
  if (!testbios) return false;
  const auto* p = static_cast<const unsigned char*>(bytes);
  // A registered image of this ROM keeps its own anchors (the disc-boot
  // ROM's shell entry).
  const uint32_t crc = crc32_compute(p, size);
  for (uint32_t i = 0; i < psx_bios_registry_count; ++i) {
    const PsxBiosBackend* b = psx_bios_registry[i];
    if (b && b->image && b->image->size == size && b->image->crc32 == crc) {
      testbios = b;
      break;
    }
  }
  uint32_t sum = 0;
  // Sums whole words modulo 2^32; a 10-byte input adds offsets 0 and 4 and skips the last two
  // bytes.
  for (size_t i = 0; i + 4 <= size; i += 4) {
    uint32_t w;
    std::memcpy(&w, p + i, 4);
    sum += w;
  }
  uint8_t digest[PSX_SHA256_DIGEST_SIZE];
  psx_sha256_compute(p, size, digest);
  // Each call's terminating NUL is overwritten by the next pair; the last one ends the string.
  for (size_t i = 0; i < PSX_SHA256_DIGEST_SIZE; ++i) std::snprintf(out->sha256 + 2 * i, 3, "%02x", digest[i]);

  out->image = *testbios->image;
  out->image.size = static_cast<uint32_t>(size);
  out->image.crc32 = crc;
  out->image.image_wordsum = sum;
  out->image.sha256 = out->sha256;
  out->backend = *testbios;
  // Must follow the backend copy, which would restore the registered image pointer.
  out->backend.image = &out->image;
  return true;
}
