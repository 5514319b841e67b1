// TESTBIOS re-described for one ROM image. Every guest program has its own
// fixture ROM while the registered descriptors name only the canonical and
// the disc-boot ones, so the in-process harness activates a copy that
// carries the image's own size, CRC-32, word sum and SHA-256 (and the
// anchors of a registered image of the same ROM).
#ifndef TESTBIOS_FOR_ROM_H
#define TESTBIOS_FOR_ROM_H

#include <cstddef>

#include "psx_runtime.h"
#include "platform/hash.h"

struct TestBiosForRom {
  PsxBiosImage image;      // sha256 points at the text below
  PsxBiosBackend backend;  // the registered backend, pointing at image
  char sha256[2 * PSX_SHA256_DIGEST_SIZE + 1];

  TestBiosForRom() = default;
  TestBiosForRom(const TestBiosForRom&) = delete;  // it points into itself
  TestBiosForRom& operator=(const TestBiosForRom&) = delete;
};

// Fills *out from the ROM bytes; false when TESTBIOS is not registered.
bool testbios_for_rom(const void* bytes, size_t size, TestBiosForRom* out);

#endif
