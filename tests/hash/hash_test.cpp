/*
 * Tests the CRC-32 and SHA-256 functions in three ways: against known values, against an
 * independent slow or Python calculation, and against themselves with the same data cut up
 * differently. Random input comes from fixed seeds, so a failure comes back with the same bytes.
 * The SHA-256 tests also switch between accelerated and portable compression, a setting that
 * outlasts a single call and so has to be put back. The threaded CRC test runs this same binary
 * again as a child process.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/hash.h"
#include "support/test_support.h"

namespace {

// High nibble first and in lower case, so 0xCB becomes "cb"; the digest table and Python's
// hexdigest are compared as text in that form.
std::string hex(const uint8_t* d, size_t n) {
  static const char* k = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += k[d[i] >> 4];
    s += k[d[i] & 15];
  }
  return s;
}

std::string sha_hex(const std::string& data) {
  uint8_t out[PSX_SHA256_DIGEST_SIZE];
  psx_sha256_compute(data.data(), data.size(), out);
  return hex(out, sizeof out);
}

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

TEST(Crc32, StandardCheckValues) {
  EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
  EXPECT_EQ(crc32_compute("a", 1), 0xE8B7BE43u);
  // No inversion inside crc32_update: the standard value needs both ends.
  EXPECT_EQ(~crc32_update(0xFFFFFFFFu, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(crc32_update(0x12345678u, "", 0), 0x12345678u);
}

TEST(Crc32, PiecewiseEqualsOneShot) {
  auto buf = random_bytes(4099, 1);
  uint32_t whole = crc32_compute(buf.data(), buf.size());
  // 4099 is 512 * 8 + 3, so eight-byte pieces end with a short one; 7, 9 and 63 also make pieces
  // start at offsets that are not multiples of eight.
  for (size_t piece : {1u, 7u, 8u, 9u, 63u, 4096u}) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t off = 0; off < buf.size(); off += piece)
      crc = crc32_update(crc, buf.data() + off, std::min(piece, buf.size() - off));
    EXPECT_EQ(~crc, whole) << "piece " << piece;
  }
  // Unaligned starts take the same path through the eight-byte loop.
  for (size_t start = 1; start < 8; ++start) {
    uint32_t crc = crc32_update(0xFFFFFFFFu, buf.data(), start);
    crc = crc32_update(crc, buf.data() + start, buf.size() - start);
    EXPECT_EQ(~crc, whole) << "start " << start;
  }
}

// Bit by bit, straight from the polynomial.
uint32_t crc32_bitwise(uint32_t crc, const uint8_t* p, size_t n) {
  while (n--) {
    crc ^= *p++;
    // Subtracting the low bit from zero gives a mask of all ones or all zeros, so the polynomial
    // goes in only when a 1 is shifted out: 1 becomes 0xEDB88320, 2 becomes 1.
    for (int b = 0; b < 8; ++b) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

TEST(Crc32, EveryLengthStartAndSeedMatchesTheBitwiseForm) {
  // Long runs take the carry-less-multiply path, the tail the tables.
  auto buf = random_bytes(70000, 3);
  std::mt19937 rng(4);
  // Many lengths sit on or beside multiples of 16, 64 and 256, such as 271 = 256 + 15. The longest
  // plus the largest start, 69990 + 8, must stay within the 70000 bytes.
  for (size_t len : {0u, 1u, 15u, 16u, 63u, 64u, 255u, 256u, 257u, 271u, 319u, 320u, 1000u, 4096u, 65536u, 69990u}) {
    for (size_t start : {0u, 1u, 5u, 8u}) {
      const uint32_t seed = rng();
      EXPECT_EQ(crc32_update(seed, buf.data() + start, len), crc32_bitwise(seed, buf.data() + start, len))
          << "len " << len << " start " << start;
    }
  }
}

TEST(Crc32, FirstUseFromManyThreadsAgrees) {
  // Run in a child so the tables are really built under contention.
  if (std::getenv("PSX_HASH_THREAD_CHILD")) {
    // Only the child gets here; it leaves through _Exit, so it never reaches the call below that
    // would start another child.
    std::vector<std::thread> ts;
    std::vector<uint32_t> got(8);
    for (int i = 0; i < 8; ++i)
      ts.emplace_back([&got, i] { got[i] = crc32_compute("123456789", 9); });
    for (auto& t : ts) t.join();
    for (uint32_t v : got)
      if (v != 0xCBF43926u) std::_Exit(2);
    std::_Exit(0);
  }
  // The filter has to follow any renaming of this test: if it matches nothing, the child runs no
  // test and can still exit with 0.
  auto r = psx_test::run_process("/proc/self/exe",
                                 {"--gtest_filter=Crc32.FirstUseFromManyThreadsAgrees"},
                                 {{"PSX_HASH_THREAD_CHILD", "1"}});
  EXPECT_EQ(r.exit_code, 0) << r.err;
}

// Puts the compression picked for this CPU back when a test ends.
struct PortableSha {
  explicit PortableSha(bool on) { psx_sha256_force_portable_for_tests(on); }
  // Sets 0 rather than the earlier setting, so an inner object would end an outer one's force;
  // don't nest them.
  ~PortableSha() { psx_sha256_force_portable_for_tests(0); }
};

// The cuts must be sorted and no larger than n, or the unsigned cut - at wraps. With n = 10 and
// cuts 3, 3, 7 the updates get 3, 0, 4 and 3 bytes.
std::string sha_split_hex(const uint8_t* p, size_t n, const std::vector<size_t>& cuts) {
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  size_t at = 0;
  for (size_t cut : cuts) {
    psx_sha256_update(&ctx, p + at, cut - at);
    at = cut;
  }
  psx_sha256_update(&ctx, p + at, n - at);
  uint8_t out[32];
  psx_sha256_final(&ctx, out);
  return hex(out, 32);
}

// SHA-256 padding adds a 0x80 byte and an eight-byte length: 55 + 1 + 8 fills one 64-byte block,
// while 56 spills into a second.
TEST(Sha256, FipsVectors) {
  struct Case {
    std::string input;
    const char* digest;
  } cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // Both the SHA-extension compression (where the CPU has it) and the portable one.
  for (bool portable : {false, true}) {
    PortableSha force(portable);
    for (const auto& c : cases)
      EXPECT_EQ(sha_hex(c.input), c.digest) << c.input.size() << " bytes, portable " << portable;
  }
}

TEST(Sha256, AcceleratedAndPortableAgreeOverRandomLengthsAndSplits) {
  if (!psx_sha256_force_portable_for_tests(0)) GTEST_SKIP() << "no SHA extensions on this CPU";
  auto buf = random_bytes(20000, 5);
  std::mt19937 rng(6);
  for (int round = 0; round < 200; ++round) {
    const size_t start = rng() % 16;
    // Rounds 0 to 129 use their own number as the length, up to one byte past two whole blocks;
    // later rounds stay below what is left after start.
    const size_t n = round < 130 ? static_cast<size_t>(round) : rng() % (buf.size() - start);
    std::vector<size_t> cuts;
    for (unsigned k = rng() % 4; k; --k) cuts.push_back(n ? rng() % (n + 1) : 0);
    std::sort(cuts.begin(), cuts.end());
    const uint8_t* p = buf.data() + start;
    // Has to run before the guard below is made, or both digests would come from the portable
    // code; the guard's end lifts the force for the next round.
    std::string fast = sha_split_hex(p, n, cuts);
    PortableSha force(true);
    EXPECT_EQ(fast, sha_split_hex(p, n, cuts)) << "len " << n << " start " << start << " cuts " << cuts.size();
  }
}

TEST(Sha256, SplitUpdatesEqualOneShot) {
  auto buf = random_bytes(1000, 2);
  uint8_t whole[32];
  psx_sha256_compute(buf.data(), buf.size(), whole);
  for (size_t piece : {1u, 3u, 55u, 63u, 64u, 65u, 999u}) {
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    for (size_t off = 0; off < buf.size(); off += piece)
      psx_sha256_update(&ctx, buf.data() + off, std::min(piece, buf.size() - off));
    uint8_t got[32];
    psx_sha256_final(&ctx, got);
    EXPECT_EQ(hex(got, 32), hex(whole, 32)) << "piece " << piece;
  }
}

// zlib and hashlib as oracles over random buffers of awkward sizes.
TEST(Hashes, MatchPythonOracleOnRandomBuffers) {
  psx_test::TempDir dir;
  const size_t sizes[] = {0, 1, 7, 8, 9, 55, 56, 63, 64, 65, 127, 1000, 4096, 65537, 1 << 20};
  std::string expected;
  std::vector<std::string> paths;
  for (size_t i = 0; i < sizeof sizes / sizeof sizes[0]; ++i) {
    auto buf = random_bytes(sizes[i], 100 + static_cast<uint32_t>(i));
    std::string path = dir.file("buf" + std::to_string(i));
    ASSERT_TRUE(psx_test::write_file(path, std::string(buf.begin(), buf.end())));
    paths.push_back(path);
    uint8_t sha[32];
    psx_sha256_compute(buf.data(), buf.size(), sha);
    char line[128];
    // The format must stay the same as in the Python script, leading zeros included; a line takes
    // 75 bytes with its terminator.
    std::snprintf(line, sizeof line, "%08x %s\n", crc32_compute(buf.data(), buf.size()),
                  hex(sha, 32).c_str());
    expected += line;
  }
  std::vector<std::string> args = {
      "-c",
      "import sys,zlib,hashlib\n"
      "for p in sys.argv[1:]:\n"
      "    d=open(p,'rb').read()\n"
      "    print('%08x %s' % (zlib.crc32(d) & 0xffffffff, hashlib.sha256(d).hexdigest()))\n"};
  args.insert(args.end(), paths.begin(), paths.end());
  auto r = psx_test::run_process("/usr/bin/python3", args);
  ASSERT_EQ(r.exit_code, 0) << r.err;
  EXPECT_EQ(r.out, expected);
}

}  // namespace
