/*
 * Checks the CRC-16 and the rebuild of a raw sector's sync and parity against known vectors and
 * disc images from the fixtures. The CRC test compares one pass with split passes. The sector
 * tests damage a copy, rebuild it in place and compare it with the image's own bytes.
 */
#include "runtime/cdrom/cd_ecc.h"
#include "runtime/cdrom/crc16.h"

#include "disc_fixtures.h"

#include <gtest/gtest.h>

#include <cstring>

namespace fx = disc_fixtures;

namespace {

TEST(Crc16, CcittVectorsAndSplitUpdates) {
  EXPECT_EQ(PS1::crc16_ccitt("123456789", 9), 0x29B1);
  EXPECT_EQ(PS1::crc16_ccitt("", 0), 0xFFFF);
  std::vector<uint8_t> data(1001);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  const uint16_t whole = PS1::crc16_ccitt(data.data(), data.size());
  // The CRC of the first cut bytes seeds the update over the rest, so each split has to end at the
  // one-pass value.
  for (size_t cut : {size_t{1}, size_t{3}, size_t{4}, size_t{500}, size_t{1000}}) {
    const uint16_t a = PS1::crc16_ccitt(data.data(), cut);
    EXPECT_EQ(PS1::crc16_ccitt_update(a, data.data() + cut, data.size() - cut), whole) << cut;
  }
}

// Sectors written by the fixture maker straight from ECMA-130 (and accepted
// by chdman): with sync and parity wiped, the rebuild restores every byte.
TEST(CdEcc, RebuildsSyncAndParity) {
  struct Case {
    const char* file;
    uint32_t sectors;
  };
  for (const Case& c : {Case{"mode2.bin", fx::kIsoSectors}, Case{"mode1.bin", fx::kMode1Sectors}}) {
    SCOPED_TRACE(c.file);
    const auto bin = fx::read(c.file);
    for (uint32_t i = 0; i < c.sectors; i += 7) {
      const uint8_t* original = bin.data() + size_t{i} * 2352;
      uint8_t s[2352];
      std::memcpy(s, original, sizeof s);
      std::memset(s, 0, 12);
      // Filled with 0x55, not zero, so parity that is left alone or added onto the old bytes
      // cannot match the image.
      std::memset(s + PS1::kCdEccPOffset, 0x55, 2352 - PS1::kCdEccPOffset);
      PS1::cd_rebuild_sync_and_parity(s);
      ASSERT_EQ(std::memcmp(s, original, sizeof s), 0) << "sector " << i;
    }
  }
}

TEST(CdEcc, Mode2HeaderCountsAsZeroAndIsKept) {
  const auto bin = fx::read("mode2.bin");
  uint8_t a[2352], b[2352];
  std::memcpy(a, bin.data() + 100 * 2352, sizeof a);
  std::memcpy(b, a, sizeof b);
  b[12] ^= 0x11;  // another address: same parity in Mode 2
  b[13] ^= 0x22;
  PS1::cd_rebuild_sync_and_parity(b);
  // Parity starts at byte 0x81C; the changed header bytes lie before it, so only this tail has to
  // agree.
  EXPECT_EQ(std::memcmp(a + 0x81C, b + 0x81C, 2352 - 0x81C), 0);
  EXPECT_EQ(b[12], a[12] ^ 0x11);
  EXPECT_EQ(b[15], 2);
}

}  // namespace
