// ROM patches (IPS, IPS32, BPS) against a plain reference applier written
// from the formats: the same verdict and, on success, exactly its bytes (so
// the result has the size the patch asks for and nothing is written past
// it). A BPS patch gets its CRCs fixed up (flag bit 0) so the action loop
// and the success path are reached, not only the checksum refusals.
// Input: a flag byte, the source length (two bytes, little-endian), the
// source, then the patch.
#include "tests/fuzz/fuzz_common.h"

#include "launcher/support/riviruviri_hash.h"
#include "launcher/support/rom_patch.h"

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// Results the harness builds in memory; a patch asking for more is only run
// when the product must refuse it (past ROM_PATCH_MAX_RESULT).
constexpr uint64_t kHarnessMax = 1u << 20;

enum Verdict { kFails, kApplies, kTooLarge };

uint64_t be(const uint8_t* p, int n) {
  uint64_t v = 0;
  for (int i = 0; i < n; ++i) v = (v << 8) | p[i];
  return v;
}

uint32_t le32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

void put_le32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

Verdict ips(const Bytes& src, const Bytes& patch, Bytes* out) {
  const size_t n = patch.size();
  if (n < 5) return kFails;
  const bool wide = std::memcmp(patch.data(), "IPS32", 5) == 0;
  if (!wide && std::memcmp(patch.data(), "PATCH", 5) != 0) return kFails;
  const int w = wide ? 4 : 3;
  const char* marker = wide ? "EEOF" : "EOF";
  if (n < size_t(5 + w)) return kFails;
  *out = src;
  size_t p = 5;
  for (;;) {
    if (std::memcmp(&patch[p], marker, size_t(w)) == 0) return kApplies;
    const uint64_t offset = be(&patch[p], w);
    size_t q = p + size_t(w);
    if (n - q < 2) return kFails;
    const size_t size = size_t(be(&patch[q], 2));
    q += 2;
    if (size ? n - q < size : n - q < 3) return kFails;
    const size_t run = size ? 0 : size_t(be(&patch[q], 2));
    const uint64_t end = offset + (size ? size : run);
    if (end > ROM_PATCH_MAX_RESULT) return kFails;
    if (end > kHarnessMax) return kTooLarge;
    if (end > out->size()) out->resize(size_t(end), 0);
    for (size_t i = 0; i < (size ? size : run); ++i) (*out)[size_t(offset) + i] = size ? patch[q + i] : patch[q + 2];
    p = q + (size ? size : 3);
    if (n - p < size_t(w)) return kApplies;
  }
}

// One BPS number: 7 bits a byte, low group first, a set top bit ends it, one
// added to the next group's weight after each byte that does not; it must
// end within ten bytes and fit 64 bits.
bool number(const Bytes& patch, size_t limit, size_t* pos, uint64_t* value) {
  unsigned __int128 v = 0, weight = 1;
  for (int k = 0; k < 10; ++k) {
    if (*pos >= limit) return false;
    const uint8_t x = patch[(*pos)++];
    v += (x & 0x7F) * weight;
    if (x & 0x80) {
      if (v >> 64) return false;
      *value = uint64_t(v);
      return true;
    }
    weight <<= 7;
    v += weight;
  }
  return false;
}

// The action loop and the footer checks; *target receives the target size.
Verdict bps(const Bytes& src, const Bytes& patch, Bytes* out, bool check_target_crc) {
  const size_t n = patch.size();
  if (n < 19 || std::memcmp(patch.data(), "BPS1", 4) != 0) return kFails;
  const size_t limit = n - 12;
  size_t pos = 4;
  uint64_t source_size = 0, target_size = 0, meta = 0;
  if (!number(patch, limit, &pos, &source_size) || !number(patch, limit, &pos, &target_size) ||
      !number(patch, limit, &pos, &meta))
    return kFails;
  if (source_size != src.size() || meta > limit - pos) return kFails;
  if (target_size > ROM_PATCH_MAX_RESULT) return kFails;
  if (target_size > kHarnessMax) return kTooLarge;
  pos += size_t(meta);
  out->assign(size_t(target_size), 0);
  size_t at = 0;
  __int128 rel[2] = {0, 0};
  while (at < out->size()) {
    uint64_t action = 0;
    if (!number(patch, limit, &pos, &action)) return kFails;
    const int kind = int(action & 3);
    const uint64_t len = (action >> 2) + 1;
    if (len > out->size() - at) return kFails;
    if (kind == 0) {
      if (at + len > src.size()) return kFails;
      for (uint64_t i = 0; i < len; ++i, ++at) (*out)[at] = src[at];
    } else if (kind == 1) {
      if (len > limit - pos) return kFails;
      for (uint64_t i = 0; i < len; ++i) (*out)[at++] = patch[pos++];
    } else {
      uint64_t d = 0;
      if (!number(patch, limit, &pos, &d)) return kFails;
      __int128& r = rel[kind - 2];
      r += (d & 1) ? -__int128(d >> 1) : __int128(d >> 1);
      if (r > INT64_MAX || r < INT64_MIN) return kFails;
      for (uint64_t i = 0; i < len; ++i, ++r) {
        if (r < 0 || (kind == 2 ? r >= __int128(src.size()) : r >= __int128(at))) return kFails;
        (*out)[at++] = kind == 2 ? src[size_t(r)] : (*out)[size_t(r)];
      }
    }
  }
  if (pos != limit) return kFails;
  const uint8_t* footer = patch.data() + limit;
  if (riviruviri_crc32_compute(src.data(), src.size()) != le32(footer)) return kFails;
  if (check_target_crc && riviruviri_crc32_compute(out->data(), out->size()) != le32(footer + 4)) return kFails;
  if (riviruviri_crc32_compute(patch.data(), n - 4) != le32(footer + 8)) return kFails;
  return kApplies;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool fix_up = data[0] & 1;
  const size_t source_len = std::min<size_t>(data[1] | size_t(data[2]) << 8, size - 3);
  const Bytes src(data + 3, data + 3 + source_len);
  Bytes patch(data + 3 + source_len, data + size);
  const bool is_bps = patch.size() >= 4 && std::memcmp(patch.data(), "BPS1", 4) == 0;

  Bytes expected;
  Verdict verdict = kFails;
  if (is_bps) {
    if (fix_up && patch.size() >= 19) {
      uint8_t* footer = patch.data() + patch.size() - 12;
      put_le32(footer, riviruviri_crc32_compute(src.data(), src.size()));
      put_le32(footer + 8, riviruviri_crc32_compute(patch.data(), patch.size() - 4));
      if (bps(src, patch, &expected, false) == kApplies) {
        put_le32(footer + 4, riviruviri_crc32_compute(expected.data(), expected.size()));
        put_le32(footer + 8, riviruviri_crc32_compute(patch.data(), patch.size() - 4));
      }
    }
    verdict = bps(src, patch, &expected, true);
  } else {
    verdict = ips(src, patch, &expected);
  }
  if (verdict == kTooLarge) return 0;

  uint8_t* out = reinterpret_cast<uint8_t*>(uintptr_t{0x1});
  size_t out_size = 12345;
  const int ok = rom_patch_apply(src.empty() ? nullptr : src.data(), src.size(), patch.data(), patch.size(), &out,
                                 &out_size);
  if (verdict == kFails) {
    FUZZ_CHECK(ok == 0, "a patch the formats refuse is refused");
    FUZZ_CHECK(out == reinterpret_cast<uint8_t*>(uintptr_t{0x1}) && out_size == 12345,
               "a refusal leaves the out-parameters untouched");
    return 0;
  }
  FUZZ_CHECK(ok == 1, "a patch the formats take applies");
  FUZZ_CHECK(out_size == expected.size(), "the result has the size the patch asks for");
  FUZZ_CHECK(out_size == 0 || std::memcmp(out, expected.data(), out_size) == 0, "the result holds the patched bytes");
  std::free(out);
  return 0;
}
