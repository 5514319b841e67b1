/*
 * Applies IPS, IPS32 and BPS patches to a ROM image in memory. rom_patch_apply looks at the
 * signature and passes the buffers to ips_apply, which overlays records on a copy of the source,
 * or to bps_apply, which builds the target from start to end out of copy actions. Both allocate
 * through alloc_result, check each length against the bytes left before using it, and set the
 * out-parameters only once the whole patch has been accepted.
 */
#include "launcher/support/rom_patch.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "launcher/support/riviruviri_hash.h"

namespace {

// Also answers false for a null buffer, which lets callers test a signature before they have
// checked the pointer.
bool starts_with(const uint8_t* p, size_t n, const char* magic) {
  const size_t m = std::strlen(magic);
  return p && n >= m && std::memcmp(p, magic, m) == 0;
}

uint64_t read_be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

uint32_t read_le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// A result buffer the caller frees with free(). Large ones are aligned to
// and advised as huge pages: a 32 MiB image then costs 16 page faults
// instead of 8,192, which is most of the time a patch takes.
uint8_t* alloc_result(size_t size) {
  constexpr size_t kHuge = size_t(2) << 20;
  // An empty result still gets one byte, so that a null return can only mean the allocation
  // failed.
  if (size < 2 * kHuge) return static_cast<uint8_t*>(std::malloc(size ? size : 1));
  // aligned_alloc wants a size that is a multiple of the alignment, so 5 MiB becomes 6 MiB. The
  // advice is only a hint and its result is ignored.
  const size_t rounded = (size + kHuge - 1) & ~(kHuge - 1);
  void* p = std::aligned_alloc(kHuge, rounded);
  if (p) madvise(p, rounded, MADV_HUGEPAGE);
  return static_cast<uint8_t*>(p);
}

void hand_out(uint8_t* buffer, size_t size, uint8_t** out, size_t* out_size) {
  *out = buffer;
  *out_size = size;
}

}  // namespace

extern "C" int ips_detect_format(const uint8_t* patch, size_t patch_size) {
  if (!patch || patch_size < 4) return ROM_PATCH_UNKNOWN;
  if (starts_with(patch, patch_size, "PATCH")) return ROM_PATCH_IPS;
  if (starts_with(patch, patch_size, "IPS32")) return ROM_PATCH_IPS32;
  if (starts_with(patch, patch_size, "BPS1")) return ROM_PATCH_BPS;
  return ROM_PATCH_UNKNOWN;
}

extern "C" int ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                         uint8_t** out, size_t* out_size) {
  if (!out || !out_size || (!source && source_size) || !patch || patch_size < 5) return 0;
  const bool wide = starts_with(patch, patch_size, "IPS32");
  if (!wide && !starts_with(patch, patch_size, "PATCH")) return 0;
  // Offsets and the end marker have the same width, 3 bytes in IPS and 4 in IPS32, so one loop
  // serves both.
  const int w = wide ? 4 : 3;
  const char* marker = wide ? "EEOF" : "EOF";
  if (patch_size < size_t(5 + w)) return 0;
  if (source_size > ROM_PATCH_MAX_RESULT) return 0;

  // capacity is what is allocated and length what the result holds so far; only length is handed
  // out.
  size_t capacity = source_size ? source_size : 4096;
  size_t length = source_size;
  uint8_t* result = alloc_result(capacity);
  if (!result) return 0;
  if (source_size) std::memcpy(result, source, source_size);

  size_t p = 5;
  bool ok = true;
  // At the top of each pass at least w bytes remain after p, which the size check above and the
  // test at the loop's end ensure, so the marker and the offset can be read.
  for (;;) {
    // The marker is tested before each record, so no record can start at
    // the offset whose bytes spell it.
    if (std::memcmp(patch + p, marker, size_t(w)) == 0) break;
    const uint64_t offset = read_be(patch + p, w);
    size_t q = p + size_t(w);
    size_t size = 0, run = 0;
    if (patch_size - q < 2) {
      ok = false;
      break;
    }
    size = size_t(read_be(patch + q, 2));
    q += 2;
    // A non-zero size is followed by that many bytes; zero marks a run, with a 2-byte count and
    // one fill byte. In IPS, 00 01 00 00 00 00 10 FF writes sixteen 0xFF bytes at offset 256.
    if (size ? patch_size - q < size : patch_size - q < 3) {
      ok = false;
      break;
    }
    if (!size) run = size_t(read_be(patch + q, 2));
    const uint64_t end = offset + (size ? size : run);
    if (end > ROM_PATCH_MAX_RESULT) {
      ok = false;
      break;
    }
    if (end > capacity) {
      // Doubling keeps the number of reallocations low: from 4096, an end of 10000 grows the
      // buffer to 16384. Near the limit it jumps to ROM_PATCH_MAX_RESULT, which end cannot exceed
      // here.
      size_t grown = capacity;
      while (grown < end) grown = grown > ROM_PATCH_MAX_RESULT / 2 ? ROM_PATCH_MAX_RESULT : grown * 2;
      uint8_t* bigger = static_cast<uint8_t*>(std::realloc(result, grown));
      // A failed realloc leaves the old block allocated, so result must keep pointing to it for
      // the free below.
      if (!bigger) {
        ok = false;
        break;
      }
      result = bigger;
      capacity = grown;
    }
    if (end > length) {
      // Newly allocated bytes are indeterminate; clearing them first makes a gap between the old
      // end and the record's offset read as zeros.
      std::memset(result + length, 0, size_t(end) - length);
      length = size_t(end);
    }
    if (size) {
      std::memcpy(result + offset, patch + q, size);
      q += size;
    } else {
      std::memset(result + offset, patch[q + 2], run);
      q += 3;
    }
    p = q;
    // A patch may end after a complete record without its marker.
    if (patch_size - p < size_t(w)) break;
  }
  if (!ok) {
    std::free(result);
    return 0;
  }
  hand_out(result, length, out, out_size);
  return 1;
}

// Seven bits per byte, lowest group first, with the high bit on the last byte. Each continued byte
// also adds one to the next group, so no value has two encodings: 0x00 0x81 gives 128 + 128 = 256.
// pos and value are written only on success.
extern "C" int bps_read_number(const uint8_t* patch, size_t limit, size_t* pos, uint64_t* value) {
  if (!patch || !pos || !value) return 0;
  size_t at = *pos;
  uint64_t v = 0;
  for (int k = 0;; ++k) {
    if (at >= limit) return 0;
    const uint8_t x = patch[at++];
    if (k == 9) {
      // The tenth group weighs 2^63 and carries the ninth byte's pending
      // one: only 0x80 fits, and only when the rest stays below 2^63.
      if (x != 0x80 || v >= (uint64_t(1) << 63)) return 0;
      v += uint64_t(1) << 63;
      break;
    }
    v += uint64_t(x & 0x7F) << (7 * k);
    if (x & 0x80) break;
    if (k < 8) v += uint64_t(1) << (7 * (k + 1));
  }
  *pos = at;
  *value = v;
  return 1;
}

extern "C" int bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                         uint8_t** out, size_t* out_size) {
  // 19 is the smallest layout: 4 signature bytes, three numbers of at least one byte and the
  // 12-byte footer.
  if (!out || !out_size || !patch || patch_size < 19 || (!source && source_size)) return 0;
  if (!starts_with(patch, patch_size, "BPS1")) return 0;
  // The footer holds the CRC-32 of the source, the target and the patch, little-endian; the last
  // one covers the patch without its own four bytes.
  const uint8_t* footer = patch + patch_size - 12;
  // A wrong source ROM is found here, before any work.
  if (riviruviri_crc32_compute(patch, patch_size - 4) != read_le32(footer + 8)) return 0;
  if (riviruviri_crc32_compute(source, source_size) != read_le32(footer)) return 0;

  const size_t limit = patch_size - 12;
  size_t pos = 4;
  uint64_t src_size = 0, target_size = 0, meta_size = 0;
  if (!bps_read_number(patch, limit, &pos, &src_size) || !bps_read_number(patch, limit, &pos, &target_size) ||
      !bps_read_number(patch, limit, &pos, &meta_size))
    return 0;
  // meta_size is compared with the bytes left before pos moves over the metadata, so the addition
  // cannot pass the limit.
  if (src_size != source_size || meta_size > limit - pos || target_size > ROM_PATCH_MAX_RESULT) return 0;
  pos += size_t(meta_size);

  const size_t target = size_t(target_size);
  uint8_t* result = alloc_result(target);
  if (!result) return 0;
  size_t at = 0;
  // Each copy kind has its own cursor, which persists from one action to the next.
  int64_t source_rel = 0, target_rel = 0;
  bool ok = true;
  // A break inside the switch leaves only the switch, so failures there end the loop through ok.
  while (ok && at < target) {
    uint64_t action = 0;
    if (!bps_read_number(patch, limit, &pos, &action)) {
      ok = false;
      break;
    }
    // The low two bits select the action and the rest is the length minus one: 13 is kind 1 with
    // 13 / 4 + 1 = 4 bytes.
    const int kind = int(action & 3);
    const uint64_t len64 = (action >> 2) + 1;
    if (len64 > target - at) {
      ok = false;
      break;
    }
    const size_t len = size_t(len64);
    switch (kind) {
      case 0:  // source read
        if (at + len > source_size) {
          ok = false;
          break;
        }
        std::memcpy(result + at, source + at, len);
        at += len;
        break;
      case 1:  // target read
        if (len > limit - pos) {
          ok = false;
          break;
        }
        std::memcpy(result + at, patch + pos, len);
        pos += len;
        at += len;
        break;
      default: {  // source copy, target copy
        uint64_t d = 0;
        if (!bps_read_number(patch, limit, &pos, &d)) {
          ok = false;
          break;
        }
        // The lowest bit is the sign: 6 moves the cursor by +3, 7 by -3.
        const int64_t step = d & 1 ? -int64_t(d >> 1) : int64_t(d >> 1);
        int64_t& rel = kind == 2 ? source_rel : target_rel;
        int64_t from = 0;
        if (__builtin_add_overflow(rel, step, &from) || from < 0) {
          ok = false;
          break;
        }
        if (kind == 2) {
          if (uint64_t(from) > source_size || len > source_size - uint64_t(from)) {
            ok = false;
            break;
          }
          std::memcpy(result + at, source + from, len);
        } else {
          // A target copy may start only in bytes already written, but it may run on into those it
          // writes itself.
          if (uint64_t(from) >= at) {
            ok = false;
            break;
          }
          // The run is periodic with period at - from: after the first
          // period, whole periods already written are copied forward.
          const size_t gap = at - size_t(from);
          // With at 10, from 8 and length 5 the gap is 2: the copies take 2, 2 and 1 bytes. Source
          // and destination never overlap within one memcpy.
          size_t done = std::min(gap, len);
          std::memcpy(result + at, result + from, done);
          while (done < len) {
            const size_t periods = done - done % gap;
            const size_t chunk = std::min(periods, len - done);
            std::memcpy(result + at + done, result + at + done - periods, chunk);
            done += chunk;
          }
        }
        rel = from + int64_t(len);
        at += len;
        break;
      }
    }
  }
  // Nothing may sit between the last action and the footer.
  if (ok && pos == limit && riviruviri_crc32_compute(result, target) == read_le32(footer + 4)) {
    hand_out(result, target, out, out_size);
    return 1;
  }
  std::free(result);
  return 0;
}

// An unknown signature or a null patch also goes to ips_apply, which refuses it with 0.
extern "C" int rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                               uint8_t** out, size_t* out_size) {
  if (starts_with(patch, patch_size, "PATCH") || starts_with(patch, patch_size, "IPS32"))
    return ips_apply(source, source_size, patch, patch_size, out, out_size);
  if (starts_with(patch, patch_size, "BPS1")) return bps_apply(source, source_size, patch, patch_size, out, out_size);
  return ips_apply(source, source_size, patch, patch_size, out, out_size);
}
