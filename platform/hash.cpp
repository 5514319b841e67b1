/*
 * Computes CRC-32 and SHA-256, each with a table or plain integer routine and a faster one that is
 * picked at run time when the CPU supports it. A CRC travels as a bare 32-bit register, so
 * crc32_update can pass it from the folding routine to the tables, or from one call to the next,
 * without conversion. SHA-256 keeps its progress in the caller's PsxSha256Ctx: init, then updates
 * of whatever sizes, then final. Whole 64-byte blocks reach the state through compress, and a
 * partial block waits in the context's buffer.
 */
#include "platform/hash.h"

#include <atomic>
#include <cstring>
#include <cpuid.h>
#include <immintrin.h>

namespace {

// s_table is the classic byte table; s_table8[k] maps a byte to its CRC
// contribution k bytes further back, so eight bytes fold in one step.
struct CrcTables {
  uint32_t s_table[256];
  uint32_t s_table8[8][256];

  CrcTables() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // The subtraction gives all ones when the low bit is set and zero otherwise, so the
      // polynomial is applied without a branch.
      for (int b = 0; b < 8; ++b) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
      s_table[i] = c;
    }
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = s_table[i];
      s_table8[0][i] = c;
      for (int k = 1; k < 8; ++k) {
        // Each pass appends one zero byte: s_table8[k][i] is the register after byte i and k zero
        // bytes.
        c = (c >> 8) ^ s_table[c & 0xFF];
        s_table8[k][i] = c;
      }
    }
  }
};

// Built once, thread-safely, before first use.
const CrcTables& crc_tables() {
  // A function-local static is initialised once even if several threads arrive together.
  static const CrcTables tables;
  return tables;
}

// memcpy lets p have any alignment; a cast to uint32_t* would not.
inline uint32_t load_le32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;  // x86-64 host: little-endian
}

// Eight bytes per step through the tables.
uint32_t crc32_tables(uint32_t crc, const uint8_t* p, size_t length) {
  const CrcTables& t = crc_tables();
  while (length >= 8) {
    // Only the first four bytes meet the old register; the next four are xored in through their
    // own tables. The first byte has seven bytes after it in the step and so uses s_table8[7],
    // while the last has none and uses s_table8[0].
    uint32_t lo = load_le32(p) ^ crc;
    uint32_t hi = load_le32(p + 4);
    crc = t.s_table8[7][lo & 0xFF] ^ t.s_table8[6][(lo >> 8) & 0xFF] ^
          t.s_table8[5][(lo >> 16) & 0xFF] ^ t.s_table8[4][lo >> 24] ^
          t.s_table8[3][hi & 0xFF] ^ t.s_table8[2][(hi >> 8) & 0xFF] ^
          t.s_table8[1][(hi >> 16) & 0xFF] ^ t.s_table8[0][hi >> 24];
    p += 8;
    length -= 8;
  }
  while (length--) crc = (crc >> 8) ^ t.s_table[(crc ^ *p++) & 0xFF];
  return crc;
}

// Carry-less multiplication folds 64 bytes per step (whole images, BIOS
// files): four 128-bit lanes folded forward by constant powers of x mod P,
// then into one lane, then Barrett-reduced to 32 bits. length is a multiple
// of 16, at least 64.
#define PSX_CLMUL __attribute__((target("pclmul,sse4.1")))

PSX_CLMUL inline __m128i load128(const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); }

// x * (k.low, k.high) folded onto next.
PSX_CLMUL inline __m128i fold(__m128i x, __m128i k, __m128i next) {
  // Each 64-bit half of x is multiplied by its own constant. The two products and next combine by
  // xor, as addition has no carries here.
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x00), _mm_clmulepi64_si128(x, k, 0x11)), next);
}

PSX_CLMUL uint32_t crc32_clmul(uint32_t crc, const uint8_t* p, size_t length) {
  const __m128i k1k2 = _mm_set_epi64x(0x1c6e41596, 0x154442bd4);
  const __m128i k3k4 = _mm_set_epi64x(0x0ccaa009e, 0x1751997d0);
  const __m128i k5 = _mm_set_epi64x(0, 0x163cd6124);
  const __m128i poly = _mm_set_epi64x(0x1f7011641, 0x1db710641);  // mu, P
  const __m128i mask32 = _mm_set_epi32(0, 0, 0, -1);
  // The incoming register is xored into the first four bytes, just as the table loop does, so a
  // running CRC can continue here.
  __m128i x1 = _mm_xor_si128(load128(p), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load128(p + 16), x3 = load128(p + 32), x4 = load128(p + 48);
  p += 64;
  length -= 64;
  for (; length >= 64; p += 64, length -= 64) {
    // Every lane moves 64 bytes ahead, onto the block that lies at its own offset in the next
    // group; k1k2 belongs to that distance.
    x1 = fold(x1, k1k2, load128(p));
    x2 = fold(x2, k1k2, load128(p + 16));
    x3 = fold(x3, k1k2, load128(p + 32));
    x4 = fold(x4, k1k2, load128(p + 48));
  }
  // The lanes lie 16 bytes apart, so x1 is folded onto x2, x3 and x4 in input order with the
  // constants for a 16-byte step. Another order would give a wrong CRC.
  x1 = fold(x1, k3k4, x2);
  x1 = fold(x1, k3k4, x3);
  x1 = fold(x1, k3k4, x4);
  // At most three 16-byte blocks remain. For length 272, 64 bytes are loaded first, three rounds
  // take 192, and this loop takes the last 16.
  for (; length >= 16; p += 16, length -= 16) x1 = fold(x1, k3k4, load128(p));

  // 128 -> 64 bits (appending 32 zero bits), then 64 -> 32.
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), _mm_clmulepi64_si128(k3k4, x1, 0x01));
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 4), _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k5, 0x00));
  // The selector 0x10 picks mu, the high half of poly. The product's low 32 bits say which
  // multiple of P cancels the low word of x1 in the next step, which leaves the CRC in the second
  // 32-bit lane.
  __m128i t = _mm_and_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), poly, 0x10), mask32);
  x1 = _mm_xor_si128(x1, _mm_clmulepi64_si128(t, poly, 0x00));
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

bool have_clmul() {
  static const bool on = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return on;
}

}  // namespace

// Long inputs go through folding up to the last multiple of 16, and the tables finish the rest:
// 1000 bytes split into 992 and 8. The 256-byte threshold also keeps the bulk above the 64 bytes
// crc32_clmul must have. Feeding data in pieces gives the same register as feeding it at once.
extern "C" uint32_t crc32_update(uint32_t crc, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  if (length >= 256 && have_clmul()) {
    const size_t bulk = length & ~size_t(15);
    crc = crc32_clmul(crc, p, bulk);
    p += bulk;
    length -= bulk;
  }
  return crc32_tables(crc, p, length);
}

// Empty input gives 0, the inverse of the untouched start value.
extern "C" uint32_t crc32_compute(const void* data, size_t length) {
  return ~crc32_update(0xFFFFFFFFu, data, length);
}

namespace {

// Kept in round order and contiguous, because compress_sha_ni loads four entries at a time from
// here.
constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

// n must be 1 to 31: with 0 the left shift would be by 32, which is undefined.
inline uint32_t rotr(uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Runs one 64-byte block through the 64 rounds. The first 16 schedule words are the block read as
// big-endian, and the others are derived from earlier words. All sums wrap modulo 2^32, as the
// algorithm requires.
void compress_portable(uint32_t state[8], const uint8_t* block) {
  uint32_t w[64];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  for (int i = 16; i < 64; ++i) {
    uint32_t s0 = rotr(w[i - 15], 7) ^ rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    uint32_t s1 = rotr(w[i - 2], 17) ^ rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
  for (int i = 0; i < 64; ++i) {
    uint32_t s1 = rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25);
    uint32_t ch = (e & f) ^ (~e & g);
    uint32_t t1 = h + s1 + ch + K[i] + w[i];
    uint32_t s0 = rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22);
    uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    uint32_t t2 = s0 + maj;
    // The variables shift from h upwards so that each takes its neighbour's old value before that
    // is overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  // The state from before the block is added back, which chains the blocks together.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
  state[5] += f;
  state[6] += g;
  state[7] += h;
}

// SHA256RNDS2 runs two rounds on the state split as {A,B,E,F} and {C,D,G,H}
// (A, C in the top lane), taking W+K for the two rounds from the low half of
// its third operand; the old ABEF is the new CDGH, so the two registers swap
// roles every call. SHA256MSG1/MSG2 extend the schedule four words at a time.
#define PSX_SHA_NI __attribute__((target("sha,sse4.1")))

PSX_SHA_NI void compress_sha_ni(uint32_t state[8], const uint8_t* p, size_t blocks) {
  // Reverses the bytes within each 32-bit word, since message words are big-endian.
  const __m128i bswap = _mm_set_epi64x(0x0c0d0e0f08090a0b, 0x0405060700010203);
  // The lane notes on these lines list the lowest lane first. The repacking is done once per call,
  // not per block, so several blocks in one call cost less.
  __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);  // B A D C
  __m128i efgh = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);  // H G F E
  __m128i abef = _mm_alignr_epi8(abcd, efgh, 8);     // F E B A
  __m128i cdgh = _mm_blend_epi16(efgh, abcd, 0xF0);  // H G D C
  for (; blocks; --blocks, p += 64) {
    const __m128i abef_in = abef, cdgh_in = cdgh;
    __m128i m[4];
    for (int i = 0; i < 4; ++i)
      m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), bswap);
#pragma GCC unroll 16
    for (int i = 0; i < 16; ++i) {
      // m[i & 3] holds words 4i-16.., the next three slots the groups after it.
      __m128i& w = m[i & 3];
      // From the fifth group on, the slot is overwritten with four new words. For i = 4, words 16
      // to 19 come from words 0 to 3, the small sigma of words 1 to 4, words 9 to 12 (the alignr),
      // and the last words of prev.
      if (i >= 4) {
        const __m128i prev = m[(i + 3) & 3];
        w = _mm_sha256msg2_epu32(
            _mm_add_epi32(_mm_sha256msg1_epu32(w, m[(i + 1) & 3]), _mm_alignr_epi8(prev, m[(i + 2) & 3], 4)),
            prev);
      }
      __m128i wk = _mm_add_epi32(w, _mm_loadu_si128(reinterpret_cast<const __m128i*>(K + 4 * i)));
      // After the first call cdgh holds the new ABEF and abef serves as CDGH; the second call
      // swaps them back, so the names are right again after four rounds. The shuffle brings the
      // upper two W+K words down for it.
      cdgh = _mm_sha256rnds2_epu32(cdgh, abef, wk);
      abef = _mm_sha256rnds2_epu32(abef, cdgh, _mm_shuffle_epi32(wk, 0x0E));
    }
    abef = _mm_add_epi32(abef, abef_in);
    cdgh = _mm_add_epi32(cdgh, cdgh_in);
  }
  // Undoes the repacking, so state is again A to H in memory order, as compress_portable and
  // psx_sha256_final expect.
  __m128i hi = _mm_shuffle_epi32(abef, 0x1B);  // A B E F
  __m128i lo = _mm_shuffle_epi32(cdgh, 0xB1);  // G H C D
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(hi, lo, 0xF0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(lo, hi, 8));
}

bool have_sha_ni() {
  static const bool on = psx_cpu_has_sha_ni() != 0;
  return on;
}

// Relaxed order is enough: the flag guards no other data and only selects a routine.
std::atomic<bool> s_force_portable{false};

void compress(uint32_t state[8], const uint8_t* p, size_t blocks) {
  if (have_sha_ni() && !s_force_portable.load(std::memory_order_relaxed))
    compress_sha_ni(state, p, blocks);
  else
    for (; blocks; --blocks, p += 64) compress_portable(state, p);
}

}  // namespace

// CPUID directly: not every compiler knows "sha" as a feature name.
extern "C" int psx_cpu_has_sha_ni(void) {
  unsigned a, b, c, d;
  // Leaf 7 is asked only after leaf 1 has shown SSE4.1. __get_cpuid returns 0 for a leaf the CPU
  // lacks, which counts as no support.
  if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_SSE4_1)) return 0;
  return __get_cpuid_count(7, 0, &a, &b, &c, &d) && (b & bit_SHA) ? 1 : 0;
}

extern "C" void psx_sha256_init(PsxSha256Ctx* ctx) {
  static constexpr uint32_t kInit[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                        0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
  std::memcpy(ctx->state, kInit, sizeof kInit);
  ctx->count = 0;
  ctx->buffer_len = 0;
}

// Between calls buffer_len stays below 64. With 50 bytes waiting and 100 more arriving, 14
// complete the buffered block, 64 are compressed straight from the input, and 22 are left in the
// buffer.
extern "C" void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  ctx->count += length;
  if (ctx->buffer_len) {
    size_t take = 64 - ctx->buffer_len;
    if (take > length) take = length;
    std::memcpy(ctx->buffer + ctx->buffer_len, p, take);
    ctx->buffer_len += take;
    p += take;
    length -= take;
    // Still not a full block, so the input is used up and nothing may be compressed yet.
    if (ctx->buffer_len < 64) return;
    compress(ctx->state, ctx->buffer, 1);
    ctx->buffer_len = 0;
  }
  if (length >= 64) {
    compress(ctx->state, p, length / 64);
    p += length & ~size_t(63);
    length &= 63;
  }
  if (length) {
    std::memcpy(ctx->buffer, p, length);
    ctx->buffer_len = length;
  }
}

// Pads with 0x80, zeros and the bit count, then writes the state as big-endian bytes. The state is
// not reset, so the context needs psx_sha256_init before another message.
extern "C" void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[PSX_SHA256_DIGEST_SIZE]) {
  uint64_t bits = ctx->count * 8;
  size_t n = ctx->buffer_len;
  ctx->buffer[n++] = 0x80;
  // The length needs the last 8 bytes of a block. With 55 bytes waiting, the marker makes n 56 and
  // one block suffices; with 56, n is 57 and the length goes into a block of its own.
  if (n > 56) {
    std::memset(ctx->buffer + n, 0, 64 - n);
    compress(ctx->state, ctx->buffer, 1);
    n = 0;
  }
  std::memset(ctx->buffer + n, 0, 56 - n);
  store_be32(ctx->buffer + 56, uint32_t(bits >> 32));
  store_be32(ctx->buffer + 60, uint32_t(bits));
  compress(ctx->state, ctx->buffer, 1);
  ctx->buffer_len = 0;
  for (int i = 0; i < 8; ++i) store_be32(out + 4 * i, ctx->state[i]);
}

extern "C" void psx_sha256_compute(const void* data, size_t length,
                                   uint8_t out[PSX_SHA256_DIGEST_SIZE]) {
  PsxSha256Ctx ctx;
  psx_sha256_init(&ctx);
  psx_sha256_update(&ctx, data, length);
  psx_sha256_final(&ctx, out);
}

extern "C" int psx_sha256_force_portable_for_tests(int on) {
  s_force_portable.store(on != 0, std::memory_order_relaxed);
  return have_sha_ni();
}
