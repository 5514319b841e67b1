#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "launcher/support/rom_patch.h"
#include "platform/hash.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

void append_be(Bytes& b, uint64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(uint8_t(v >> (8 * i)));
}

void append_le32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}

Bytes random_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes v(n);
  for (auto& b : v) b = uint8_t(rng());
  return v;
}

// A patch result, freed with the test.
struct Applied {
  int ok = 0;
  Bytes bytes;
};

using PatchFn = int (*)(const uint8_t*, size_t, const uint8_t*, size_t, uint8_t**, size_t*);

Applied run(PatchFn fn, const Bytes& source, const Bytes& patch) {
  uint8_t* out = reinterpret_cast<uint8_t*>(0x1);  // a failure must leave it alone
  size_t size = 12345;
  Applied r;
  r.ok = fn(source.empty() ? nullptr : source.data(), source.size(), patch.data(), patch.size(), &out, &size);
  if (r.ok) {
    r.bytes.assign(out, out + size);
    std::free(out);
  } else {
    EXPECT_EQ(out, reinterpret_cast<uint8_t*>(0x1));
    EXPECT_EQ(size, 12345u);
  }
  return r;
}

// IPS records: data (size > 0) or a run (size 0).
struct IpsRecord {
  uint64_t offset;
  Bytes data;
  uint16_t run = 0;
  uint8_t fill = 0;
};

Bytes ips(const std::vector<IpsRecord>& records, bool wide = false, bool marker = true) {
  Bytes p = text(wide ? "IPS32" : "PATCH");
  for (const auto& r : records) {
    append_be(p, r.offset, wide ? 4 : 3);
    append_be(p, r.data.size(), 2);
    if (r.data.empty()) {
      append_be(p, r.run, 2);
      p.push_back(r.fill);
    } else {
      append(p, r.data);
    }
  }
  if (marker) append(p, text(wide ? "EEOF" : "EOF"));
  return p;
}

TEST(Ips, EmptyPatchCopiesTheSource) {
  const Bytes src = random_bytes(100, 1);
  auto r = run(ips_apply, src, ips({}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, src);
  EXPECT_EQ(ips({}).size(), 8u);
}

TEST(Ips, ShortPatchesFail) {
  const Bytes src(16, 7);
  EXPECT_FALSE(run(ips_apply, src, text("PATCHEO")).ok);  // 7 bytes
  EXPECT_FALSE(run(ips_apply, src, text("IPS32EEO")).ok);  // 8 bytes: IPS32 needs 9
  EXPECT_TRUE(run(ips_apply, src, text("IPS32EEOF")).ok);
  EXPECT_FALSE(run(ips_apply, src, text("PATCX\0\0\0EOF")).ok);
}

TEST(Ips, RecordsGrowTheResultWithZeros) {
  const Bytes src(16, 0x11);
  auto r = run(ips_apply, src, ips({{0x100, {0xAB, 0xCD}}}));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.bytes.size(), 258u);
  EXPECT_EQ(Bytes(r.bytes.begin(), r.bytes.begin() + 16), src);
  for (size_t i = 16; i < 256; ++i) ASSERT_EQ(r.bytes[i], 0) << i;
  EXPECT_EQ(r.bytes[256], 0xAB);
  EXPECT_EQ(r.bytes[257], 0xCD);

  // A run of length 0 beyond the source still extends it up to its offset.
  r = run(ips_apply, src, ips({{40, {}, 0, 0xEE}}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes.size(), 40u);
  // A run fills; records inside the source never shrink it.
  r = run(ips_apply, src, ips({{2, {}, 3, 0xEE}, {0, {0x01}}}));
  ASSERT_TRUE(r.ok);
  Bytes want = src;
  want[0] = 0x01;
  want[2] = want[3] = want[4] = 0xEE;
  EXPECT_EQ(r.bytes, want);
}

TEST(Ips, MarkerAndEndOfPatch) {
  const Bytes src(16, 0x22);
  // No marker after a complete record: accepted.
  auto r = run(ips_apply, src, ips({{1, {9}}}, false, false));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes[1], 9);
  // The last record's data cut short: refused.
  Bytes cut = ips({{1, {9, 9, 9}}}, false, false);
  cut.pop_back();
  EXPECT_FALSE(run(ips_apply, src, cut).ok);
  // A run record cut short: refused.
  cut = ips({{1, {}, 4, 1}}, false, false);
  cut.pop_back();
  EXPECT_FALSE(run(ips_apply, src, cut).ok);
  // Bytes after the marker (a truncation length) are ignored.
  Bytes tail = ips({{0, {5}}});
  append(tail, {0x00, 0x00, 0x08});
  r = run(ips_apply, src, tail);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes.size(), 16u);
  // The marker is tested before each record: a record at 0x454F46 reads as
  // the end.
  r = run(ips_apply, src, ips({{0x454F46, {1, 2}}}, false, false));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, src);
  // One or two stray bytes after a record end the patch.
  Bytes stray = ips({{0, {5}}}, false, false);
  stray.push_back('E');
  r = run(ips_apply, src, stray);
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes[0], 5);
}

TEST(Ips, EmptySourceAndWideOffsets) {
  auto r = run(ips_apply, {}, ips({{5000, {1, 2, 3}}, {9000, {}, 100, 0x5A}}));
  ASSERT_TRUE(r.ok);
  ASSERT_EQ(r.bytes.size(), 9100u);
  EXPECT_EQ(r.bytes[5001], 2);
  EXPECT_EQ(r.bytes[9099], 0x5A);
  EXPECT_EQ(r.bytes[100], 0);

  r = run(ips_apply, Bytes(8, 1), ips({{0x01000000, {7}}}, true));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes.size(), 0x01000001u);
  EXPECT_EQ(r.bytes.back(), 7);
}

// A result above 1 GiB fails before anything is allocated.
TEST(Ips, SizeBombsFail) {
  EXPECT_FALSE(run(ips_apply, Bytes(8, 1), ips({{0xFFFFFFFF, {7}}}, true)).ok);
  EXPECT_FALSE(run(ips_apply, Bytes(8, 1), ips({{ROM_PATCH_MAX_RESULT, {7}}}, true)).ok);
  EXPECT_FALSE(run(ips_apply, Bytes(8, 1), ips({{ROM_PATCH_MAX_RESULT - 10, {}, 11, 1}}, true)).ok);
}

// A source past 1 GiB is refused before anything is allocated or copied:
// the pages of this one are never touched (the kernel's zero page backs
// them), and a patch that would copy it whole fails at once.
TEST(Ips, SourcePastTheLimitFails) {
  const size_t n = ROM_PATCH_MAX_RESULT + 1;
  void* source = mmap(nullptr, n, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(source, MAP_FAILED);
  const Bytes patch = ips({});
  uint8_t* out = reinterpret_cast<uint8_t*>(0x1);
  size_t size = 12345;
  EXPECT_EQ(ips_apply(static_cast<const uint8_t*>(source), n, patch.data(), patch.size(), &out, &size), 0);
  EXPECT_EQ(rom_patch_apply(static_cast<const uint8_t*>(source), n, patch.data(), patch.size(), &out, &size), 0);
  EXPECT_EQ(out, reinterpret_cast<uint8_t*>(0x1));
  EXPECT_EQ(size, 12345u);
  munmap(source, n);
}

TEST(Ips, BadArguments) {
  const Bytes patch = ips({});
  const uint8_t src[4] = {};
  uint8_t* out = nullptr;
  size_t size = 0;
  EXPECT_FALSE(ips_apply(src, 4, patch.data(), patch.size(), nullptr, &size));
  EXPECT_FALSE(ips_apply(src, 4, patch.data(), patch.size(), &out, nullptr));
  EXPECT_FALSE(ips_apply(nullptr, 4, patch.data(), patch.size(), &out, &size));
  EXPECT_FALSE(ips_apply(src, 4, nullptr, 0, &out, &size));
  EXPECT_EQ(out, nullptr);
}

// BPS by hand: numbers, actions and the footer.
struct Bps {
  Bytes body = text("BPS1");

  static Bytes number(uint64_t v) {
    Bytes out;
    for (;;) {
      const uint8_t x = v & 0x7F;
      v >>= 7;
      if (!v) {
        out.push_back(0x80 | x);
        return out;
      }
      out.push_back(x);
      --v;
    }
  }
  Bps& num(uint64_t v) {
    append(body, number(v));
    return *this;
  }
  Bps& header(uint64_t source, uint64_t target, const Bytes& meta = {}) {
    num(source).num(target).num(meta.size());
    append(body, meta);
    return *this;
  }
  Bps& action(int kind, uint64_t length) { return num(((length - 1) << 2) | uint64_t(kind)); }
  Bps& step(int64_t s) { return num((uint64_t(s < 0 ? -s : s) << 1) | (s < 0 ? 1 : 0)); }
  Bps& raw(const Bytes& b) {
    append(body, b);
    return *this;
  }
  Bytes finish(const Bytes& source, const Bytes& target) const {
    Bytes p = body;
    append_le32(p, crc32_compute(source.data(), source.size()));
    append_le32(p, crc32_compute(target.data(), target.size()));
    append_le32(p, crc32_compute(p.data(), p.size()));
    return p;
  }
};

TEST(Bps, EveryActionKindByHand) {
  const Bytes src = text("0123456789abcdef");
  // source read 4 "0123", target read "XY", source copy from 10 "abc",
  // target copy from 0 of 6 bytes (overlapping) "0123XY", source copy
  // back by 12 to 1: "123".
  const Bytes want = text("0123XYabc0123XY123");
  Bps b;
  b.header(src.size(), want.size()).action(0, 4).action(1, 2).raw(text("XY"));
  b.action(2, 3).step(10).action(3, 6).step(0).action(2, 3).step(1 - 13);
  auto r = run(bps_apply, src, b.finish(src, want));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, want);
}

TEST(Bps, OverlappingTargetCopyRepeatsEarlierBytes) {
  const Bytes src;
  Bytes want = text("ab");
  for (int i = 0; i < 50; ++i) append(want, text("ab"));
  append(want, text("Z"));
  for (int i = 0; i < 1000; ++i) want.push_back('Z');
  Bps b;
  b.header(0, want.size()).action(1, 2).raw(text("ab")).action(3, 100).step(0);
  b.action(1, 1).raw(text("Z")).action(3, 1000).step(102 - 100);
  auto r = run(bps_apply, src, b.finish(src, want));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, want);
}

TEST(Bps, ChecksAndMalformedPatches) {
  const Bytes src = text("0123456789");
  const Bytes want = text("01234");
  auto good = [&] {
    Bps b;
    b.header(src.size(), want.size()).action(0, 5);
    return b;
  };
  ASSERT_TRUE(run(bps_apply, src, good().finish(src, want)).ok);

  // Another ROM fails on the source CRC-32.
  EXPECT_FALSE(run(bps_apply, text("0123456780"), good().finish(src, want)).ok);
  // A damaged patch fails on its own CRC-32.
  Bytes damaged = good().finish(src, want);
  damaged[5] ^= 1;
  EXPECT_FALSE(run(bps_apply, src, damaged).ok);
  // A wrong target CRC-32.
  EXPECT_FALSE(run(bps_apply, src, good().finish(src, text("01235"))).ok);
  // One stray byte between the last action and the footer.
  EXPECT_FALSE(run(bps_apply, src, good().raw({0x00}).finish(src, want)).ok);
  // The source size must be the source's.
  {
    Bps b;
    b.header(src.size() + 1, want.size()).action(0, 5);
    EXPECT_FALSE(run(bps_apply, src, b.finish(src, want)).ok);
  }
  // A first target copy stepping back to -1 (d = 3).
  {
    Bps b;
    b.header(src.size(), 2).action(1, 1).raw(text("0")).action(3, 1).num(3);
    EXPECT_FALSE(run(bps_apply, src, b.finish(src, text("00"))).ok);
  }
  // A target copy may not read the byte it writes.
  {
    Bps b;
    b.header(src.size(), 2).action(1, 1).raw(text("0")).action(3, 1).step(1);
    EXPECT_FALSE(run(bps_apply, src, b.finish(src, text("00"))).ok);
  }
  // Reads past the source, or a target read into the footer.
  {
    Bps b;
    b.header(src.size(), 11).action(0, 11);
    EXPECT_FALSE(run(bps_apply, src, b.finish(src, text("0123456789x"))).ok);
  }
  {
    Bps b;
    b.header(src.size(), 3).action(2, 3).step(8);
    EXPECT_FALSE(run(bps_apply, src, b.finish(src, text("89x"))).ok);
  }
  {
    Bps b;
    b.header(src.size(), 20).action(1, 20).raw(text("abc"));
    EXPECT_FALSE(run(bps_apply, src, b.finish(src, want)).ok);
  }
  // An action longer than what is left of the target.
  {
    Bps b;
    b.header(src.size(), 4).action(0, 5);
    EXPECT_FALSE(run(bps_apply, src, b.finish(src, text("0123"))).ok);
  }
  // Metadata running past the footer.
  {
    Bps b;
    b.num(src.size()).num(5).num(100);
    EXPECT_FALSE(run(bps_apply, src, b.finish(src, want)).ok);
  }
  // Too short, wrong signature.
  EXPECT_FALSE(run(bps_apply, src, text("BPS1")).ok);
  Bytes wrong = good().finish(src, want);
  wrong[3] = '2';
  EXPECT_FALSE(run(bps_apply, src, wrong).ok);
}

TEST(Bps, EmptyTargetAndSizeBomb) {
  const Bytes src = text("abc");
  Bps empty;
  empty.header(3, 0);
  auto r = run(bps_apply, src, empty.finish(src, {}));
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.bytes.empty());

  Bps bomb;
  bomb.header(3, uint64_t(ROM_PATCH_MAX_RESULT) + 1).action(0, 3);
  EXPECT_FALSE(run(bps_apply, src, bomb.finish(src, src)).ok);
  Bps huge;
  huge.header(3, uint64_t(1) << 62).action(0, 3);
  EXPECT_FALSE(run(bps_apply, src, huge.finish(src, src)).ok);
}

// A patch that would build a valid result of 1 GiB + 1 byte (a source read
// and one overlapping target copy, its CRC right) fails on its target size
// before the result is allocated.
TEST(Bps, TargetPastTheLimitFails) {
  const Bytes src = text("abc");
  const uint64_t n = uint64_t(ROM_PATCH_MAX_RESULT) + 1;
  Bps p;
  p.header(3, n).action(0, 3).action(3, n - 3).step(0);
  Bytes run_of(3u << 20);
  for (size_t i = 0; i < run_of.size(); ++i) run_of[i] = src[i % 3];
  uint32_t crc = 0xFFFFFFFFu;
  for (uint64_t done = 0; done < n; done += run_of.size())
    crc = crc32_update(crc, run_of.data(), size_t(std::min<uint64_t>(run_of.size(), n - done)));
  Bytes patch = p.body;
  append_le32(patch, crc32_compute(src.data(), src.size()));
  append_le32(patch, ~crc);
  append_le32(patch, crc32_compute(patch.data(), patch.size()));
  EXPECT_FALSE(run(bps_apply, src, patch).ok);
  EXPECT_FALSE(run(rom_patch_apply, src, patch).ok);
  // The same shape within the limit applies.
  Bps small;
  small.header(3, 10).action(0, 3).action(3, 7).step(0);
  const auto r = run(bps_apply, src, small.finish(src, text("abcabcabca")));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, text("abcabcabca"));
}

TEST(Bps, NumbersFitSixtyFourBits) {
  struct Case {
    Bytes bytes;
    int ok;
    uint64_t value;
  };
  const uint64_t nine_carries = (uint64_t(1) << 7) + (uint64_t(1) << 14) + (uint64_t(1) << 21) +
                                (uint64_t(1) << 28) + (uint64_t(1) << 35) + (uint64_t(1) << 42) +
                                (uint64_t(1) << 49) + (uint64_t(1) << 56);
  const std::vector<Case> cases = {
      {{0x80}, 1, 0},
      {{0xFF}, 1, 127},
      {{0x00, 0x80}, 1, 128},
      {{0x7F, 0x80}, 1, 255},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 1, nine_carries + (uint64_t(1) << 63)},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x81}, 0, 0},
      {{0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x7F, 0x80}, 0, 0},
      {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80}, 0, 0},
      {{0x00, 0x00}, 0, 0},  // runs past the limit
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    size_t pos = 0;
    uint64_t v = 0;
    EXPECT_EQ(bps_read_number(cases[i].bytes.data(), cases[i].bytes.size(), &pos, &v), cases[i].ok) << i;
    if (cases[i].ok) {
      EXPECT_EQ(v, cases[i].value) << i;
      EXPECT_EQ(pos, cases[i].bytes.size()) << i;
    } else {
      EXPECT_EQ(pos, 0u) << i;
    }
  }
  for (uint64_t v : {uint64_t(0), uint64_t(200), uint64_t(16511), uint64_t(16512), ~uint64_t(0) >> 1,
                     ~uint64_t(0)}) {
    const Bytes b = Bps::number(v);
    size_t pos = 0;
    uint64_t got = 1;
    ASSERT_TRUE(bps_read_number(b.data(), b.size(), &pos, &got)) << v;
    EXPECT_EQ(got, v);
  }
}

TEST(RomPatch, FormatBySignature) {
  struct Case {
    std::string patch;
    int format;
  };
  for (const Case& c : std::vector<Case>{{"", 0}, {"BPS", 0}, {"BPS1", 3}, {"PATC", 0}, {"PATCH", 1},
                                         {"IPS32", 2}, {"IPS3", 0}, {"UPS1xx", 0}}) {
    EXPECT_EQ(ips_detect_format(reinterpret_cast<const uint8_t*>(c.patch.data()), c.patch.size()), c.format)
        << c.patch;
  }
  EXPECT_EQ(ips_detect_format(nullptr, 8), 0);

  const Bytes src = text("abcdef");
  auto r = run(rom_patch_apply, src, ips({{0, text("X")}}));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, text("Xbcdef"));
  Bps b;
  b.header(6, 2).action(2, 2).step(4);
  r = run(rom_patch_apply, src, b.finish(src, text("ef")));
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.bytes, text("ef"));
  EXPECT_FALSE(run(rom_patch_apply, src, text("UPS1\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0")).ok);
}

// Realistic data through our own encoder in scripts/: edits, inserted and
// moved blocks, repeated runs, a longer and a shorter target, metadata.
TEST(Bps, EncoderRoundTrips) {
  psx_test::TempDir dir;
  const Bytes src = random_bytes(48 * 1024, 11);
  std::vector<Bytes> targets;
  {
    Bytes t = src;
    for (size_t i = 100; i < t.size(); i += 997) t[i] ^= 0x5A;
    targets.push_back(t);
  }
  {
    Bytes t(src.begin() + 20000, src.begin() + 30000);  // moved block first
    append(t, Bytes(src.begin(), src.begin() + 20000));
    append(t, Bytes(3000, 0x33));  // run
    append(t, random_bytes(777, 5));  // new bytes
    for (int i = 0; i < 40; ++i) append(t, text("pattern!"));
    append(t, Bytes(src.begin() + 30000, src.end()));
    targets.push_back(t);
  }
  targets.push_back(Bytes(src.begin(), src.begin() + 1000));
  targets.push_back({});
  const std::string src_path = dir.file("src.bin");
  ASSERT_TRUE(psx_test::write_file(src_path, std::string(src.begin(), src.end())));
  for (size_t i = 0; i < targets.size(); ++i) {
    const std::string tgt_path = dir.file("t" + std::to_string(i)), out = dir.file("p" + std::to_string(i));
    ASSERT_TRUE(psx_test::write_file(tgt_path, std::string(targets[i].begin(), targets[i].end())));
    std::vector<std::string> args = {psx_test::source_dir() + "/scripts/mkbps.py", src_path, tgt_path, out};
    if (i == 1) args.insert(args.end(), {"--metadata", "<meta>v1</meta>"});
    auto made = psx_test::run_process("/usr/bin/python3", args);
    ASSERT_EQ(made.exit_code, 0) << made.err;
    const std::string patch = psx_test::read_file(out);
    auto r = run(rom_patch_apply, src, Bytes(patch.begin(), patch.end()));
    ASSERT_TRUE(r.ok) << "target " << i;
    EXPECT_EQ(r.bytes, targets[i]) << "target " << i;
    // The same patch on another ROM fails on the source check.
    Bytes other = src;
    other[0] ^= 1;
    EXPECT_FALSE(run(rom_patch_apply, other, Bytes(patch.begin(), patch.end())).ok);
  }
}

}  // namespace
