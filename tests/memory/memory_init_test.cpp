/*
 * Checks how memory_init treats BIOS files of the wrong size and what it keeps of a good one. Each
 * test writes a file into its own temporary directory and passes the path on. The failing loads
 * end the process, so they run as death tests; the others look at the image through the bus, the
 * raw pointer and the checksum.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "memory_fixture.h"
#include "support/test_support.h"

namespace {

using memtest::bios_image;
using memtest::bios_word;

// Adds little-endian words modulo 2^32 as a reference for the checksum; bytes must be a multiple
// of 4 and no larger than the image.
uint32_t word_sum(const std::vector<uint8_t>& img, size_t bytes) {
  uint32_t sum = 0;
  for (size_t i = 0; i < bytes; i += 4)
    sum += uint32_t(img[i]) | uint32_t(img[i + 1]) << 8 | uint32_t(img[i + 2]) << 16 |
           uint32_t(img[i + 3]) << 24;
  return sum;
}

TEST(MemoryInitDeathTest, MissingBiosFileStops) {
  psx_test::TempDir dir(true);
  std::string path = dir.file("no-such-bios.bin");
  EXPECT_EXIT(memory_init(path.c_str()), ::testing::ExitedWithCode(1),
              "^FATAL: cannot open BIOS file: " + path + "\n$");
}

TEST(MemoryInitDeathTest, ShortBiosFileStopsWithItsSize) {
  psx_test::TempDir dir(true);
  std::string path = dir.file("short.bin");
  auto img = bios_image(300000);
  ASSERT_TRUE(psx_test::write_file(path, std::string(img.begin(), img.end())));
  EXPECT_EXIT(memory_init(path.c_str()), ::testing::ExitedWithCode(1),
              "^FATAL: BIOS file " + path + " is 300000 bytes \\(expected 524288\\)\n$");
  // One byte short is still short.
  img = bios_image(524287);
  ASSERT_TRUE(psx_test::write_file(path, std::string(img.begin(), img.end())));
  EXPECT_EXIT(memory_init(path.c_str()), ::testing::ExitedWithCode(1),
              "is 524287 bytes \\(expected 524288\\)");
}

TEST(MemoryInit, LongerBiosFileLoadsItsFirst512KiB) {
  psx_test::TempDir dir;
  std::string path = dir.file("long.bin");
  auto img = bios_image(600000);
  ASSERT_TRUE(psx_test::write_file(path, std::string(img.begin(), img.end())));
  memory_init(path.c_str());
  // 0x1FFFF is the last word index, 0x7FFFC / 4; the next address reads 0 although the file had
  // more bytes.
  EXPECT_EQ(psx_read_word(0xBFC7FFFC), bios_word(0x1FFFF));
  EXPECT_EQ(psx_read_word(0xBFC80000), 0u);
  EXPECT_EQ(memory_get_bios_checksum(), word_sum(img, 524288));
  EXPECT_EQ(std::memcmp(memory_get_bios_ptr(), img.data(), 524288), 0);
}

TEST(MemoryInit, ChecksumWrapsAround) {
  psx_test::TempDir dir;
  std::string path = dir.file("ff.bin");
  ASSERT_TRUE(psx_test::write_file(path, std::string(524288, '\xFF')));
  memory_init(path.c_str());
  // 131,072 words of 0xFFFFFFFF sum to -131,072 modulo 2^32.
  EXPECT_EQ(memory_get_bios_checksum(), 0u - 131072u);
}

}  // namespace
