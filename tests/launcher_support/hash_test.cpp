/*
 * Checks the launcher's SHA-1, SHA-256 and CRC-32 against known digests and against sha1sum,
 * sha256sum and Python's zlib run on the same bytes. The parameterised tests run once with the
 * CPU's SHA extensions allowed and once with portable SHA-1 forced, a choice the fixture makes
 * before each test and resets after it. Helpers turn a buffer into hex text, so results compare
 * directly with the tools' listings.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/support/riviruviri_hash.h"
#include "support/test_support.h"

namespace {

// The same length and seed give the same bytes on each run, so a failing length can be reproduced.
std::string bytes_of(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (auto& c : s) c = static_cast<char>(rng());
  return s;
}

std::string sha1_text(const std::string& data) {
  uint8_t d[RIVIRUVIRI_SHA1_SIZE];
  riviruviri_sha1_compute(data.data(), data.size(), d);
  char hex[RIVIRUVIRI_SHA1_HEX_SIZE];
  riviruviri_sha1_hex(d, hex);
  return hex;
}

std::string sha256_text(const std::string& data) {
  uint8_t d[RIVIRUVIRI_SHA256_SIZE];
  riviruviri_sha256_compute(data.data(), data.size(), d);
  return psx_test::hex_string(std::string(reinterpret_cast<const char*>(d), sizeof d));
}

// Each line of a coreutils digest listing, in file order: its digest.
std::vector<std::string> first_words(const std::string& listing) {
  std::vector<std::string> out;
  std::istringstream in(listing);
  // The CRC lines hold no space: find then returns npos and substr keeps the whole line.
  std::string line;
  while (std::getline(in, line)) out.push_back(line.substr(0, line.find(' ')));
  return out;
}

// Both compressions, where the CPU has the SHA extensions.
class Sha1Paths : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    // Only parameter 0 can skip: a zero return there means the extensions cannot be used, while
    // the portable run needs nothing from the CPU.
    if (!riviruviri_sha1_force_portable_for_tests(GetParam()) && !GetParam()) GTEST_SKIP() << "no SHA extensions";
  }
  // Without this reset a forced portable choice would carry over into later tests.
  void TearDown() override { riviruviri_sha1_force_portable_for_tests(0); }
};

TEST_P(Sha1Paths, StandardValuesAndPaddingBoundaries) {
  EXPECT_EQ(sha1_text(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  EXPECT_EQ(sha1_text("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
  // 56 bytes leave 8 in the block, too few for the 0x80 byte and the 8-byte length, so the padding
  // spills into a second block.
  EXPECT_EQ(sha1_text("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
  // 1000000 is 15625 whole blocks of 64, so the padding gets a block of its own.
  EXPECT_EQ(sha1_text(std::string(1000000, 'a')), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// Lengths 0-200 cross every padding boundary (55, 56, 63, 64, 65, 119, 120,
// 128...) and a 1 MiB + 3 buffer runs the block loop long: each against
// sha1sum, sha256sum and zlib's crc32.
TEST_P(Sha1Paths, EqualsTheSystemTools) {
  psx_test::TempDir dir;
  std::vector<std::string> files, data;
  for (size_t n = 0; n <= 200; ++n) data.push_back(bytes_of(n, uint32_t(n)));
  data.push_back(bytes_of((1u << 20) + 3, 7));
  for (size_t i = 0; i < data.size(); ++i) {
    files.push_back(dir.file("f" + std::to_string(i)));
    ASSERT_TRUE(psx_test::write_file(files.back(), data[i]));
  }
  // The tools print one line per file in argument order, so line i belongs to data[i].
  auto sha1 = psx_test::run_process("/usr/bin/sha1sum", files);
  auto sha256 = psx_test::run_process("/usr/bin/sha256sum", files);
  std::vector<std::string> py = {"-c",
                                 "import sys, zlib\n"
                                 "for f in sys.argv[1:]: print('%08x' % zlib.crc32(open(f, 'rb').read()))"};
  py.insert(py.end(), files.begin(), files.end());
  auto crc = psx_test::run_process("/usr/bin/python3", py);
  ASSERT_EQ(sha1.exit_code, 0) << sha1.err;
  ASSERT_EQ(sha256.exit_code, 0) << sha256.err;
  ASSERT_EQ(crc.exit_code, 0) << crc.err;
  auto want1 = first_words(sha1.out), want256 = first_words(sha256.out), want_crc = first_words(crc.out);
  // The counts must match before the loop below indexes all the lists with the same i.
  ASSERT_EQ(want1.size(), data.size());
  ASSERT_EQ(want256.size(), data.size());
  ASSERT_EQ(want_crc.size(), data.size());
  for (size_t i = 0; i < data.size(); ++i) {
    SCOPED_TRACE("length " + std::to_string(data[i].size()));
    EXPECT_EQ(sha1_text(data[i]), want1[i]);
    EXPECT_EQ(sha256_text(data[i]), want256[i]);
    // Eight digits and the terminating NUL.
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", riviruviri_crc32_compute(data[i].data(), data[i].size()));
    EXPECT_EQ(hex, want_crc[i]);
  }
}

// Fed in pieces of every awkward size, the stream gives the one-call digest.
TEST_P(Sha1Paths, StreamedEqualsOneCall) {
  // 4099 is 64 blocks and 3 bytes, so data is still buffered when the digest is finished.
  const std::string data = bytes_of(4099, 3);
  const std::string want = sha1_text(data);
  for (size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 1000u}) {
    RiviruviriSha1Ctx ctx;
    riviruviri_sha1_init(&ctx);
    // An empty update with a null pointer must leave the stream as it was.
    riviruviri_sha1_update(&ctx, nullptr, 0);
    // The last piece is cut to what remains: pieces of 1000 end with one of 99.
    for (size_t off = 0; off < data.size(); off += piece)
      riviruviri_sha1_update(&ctx, data.data() + off, std::min(piece, data.size() - off));
    uint8_t d[RIVIRUVIRI_SHA1_SIZE];
    riviruviri_sha1_final(&ctx, d);
    char hex[RIVIRUVIRI_SHA1_HEX_SIZE];
    riviruviri_sha1_hex(d, hex);
    EXPECT_EQ(hex, want) << "piece " << piece;
  }
}

// The parameter is the force-portable flag, and the generator turns it into the test name's
// suffix.
INSTANTIATE_TEST_SUITE_P(Compression, Sha1Paths, ::testing::Values(0, 1),
                         [](const auto& info) { return info.param ? "Portable" : "Extensions"; });

TEST(RiviruviriHash, EdgeValues) {
  EXPECT_EQ(riviruviri_crc32_compute(nullptr, 0), 0u);
  const uint8_t zero = 0;
  EXPECT_EQ(riviruviri_crc32_compute(&zero, 1), 0xD202EF8Du);
  EXPECT_EQ(riviruviri_crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(sha256_text("").substr(0, 8), "e3b0c442");
  uint8_t nodata[RIVIRUVIRI_SHA1_SIZE];
  // A null pointer with length 0 must hash as the empty message; sha1_text("") passes a non-null
  // one.
  riviruviri_sha1_compute(nullptr, 0, nodata);
  char hex[RIVIRUVIRI_SHA1_HEX_SIZE];
  riviruviri_sha1_hex(nodata, hex);
  EXPECT_STREQ(hex, "da39a3ee5e6b4b0d3255bfef95601890afd80709");
  uint8_t upper[RIVIRUVIRI_SHA1_SIZE];
  // Bytes of 0xAB show that the hex digits come out in lower case.
  std::memset(upper, 0xAB, sizeof upper);
  riviruviri_sha1_hex(upper, hex);
  EXPECT_STREQ(hex, "abababababababababababababababababababab");
}

}  // namespace
