/*
 * Computes the launcher's digests: CRC-32 and SHA-256 pass through to the platform layer, while
 * SHA-1 is worked out here. SHA-1 input goes from update, through a 64-byte buffer when it does
 * not fill a block, into sha1_blocks, which picks the SHA instructions or the portable loop; both
 * advance the same five state words. A stream needs init first, then the updates, then final once.
 * Outside the caller's context, the only state is the cached CPU check and the test switch.
 */
#include "launcher/support/riviruviri_hash.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <immintrin.h>
#include <utility>

#include "platform/hash.h"

// Zero length is answered here, so a null data pointer never reaches the platform routine.
extern "C" uint32_t riviruviri_crc32_compute(const void* data, size_t length) {
  return length ? crc32_compute(data, length) : 0u;
}

extern "C" void riviruviri_sha256_compute(const void* data, size_t length, uint8_t out[RIVIRUVIRI_SHA256_SIZE]) {
  psx_sha256_compute(data, length, out);
}

namespace {

constexpr uint32_t kSha1Init[5] = {0x67452301, 0xEFCDAB89, 0x98BADCFE, 0x10325476, 0xC3D2E1F0};

// n must lie in 1..31: with 0 the right shift would be by 32, which is undefined for a 32-bit
// value.
inline uint32_t rotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

// Each byte is widened before its shift, so a first byte of 0x80 or more is not shifted into an
// int's sign bit.
inline uint32_t load_be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

inline void store_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

void sha1_block_portable(uint32_t state[5], const uint8_t* block) {
  uint32_t w[80];
  for (int i = 0; i < 16; ++i) w[i] = load_be32(block + 4 * i);
  for (int i = 16; i < 80; ++i) w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
  for (int i = 0; i < 80; ++i) {
    uint32_t f, k;
    if (i < 20) {
      f = (b & c) | (~b & d);
      k = 0x5A827999;
    } else if (i < 40) {
      f = b ^ c ^ d;
      k = 0x6ED9EBA1;
    } else if (i < 60) {
      f = (b & c) | (b & d) | (c & d);
      k = 0x8F1BBCDC;
    } else {
      f = b ^ c ^ d;
      k = 0xCA62C1D6;
    }
    const uint32_t t = rotl(a, 5) + f + e + k + w[i];
    e = d;
    d = c;
    c = rotl(b, 30);
    b = a;
    a = t;
  }
  // The rounds' result is added to the state the block started from, so blocks must be compressed
  // in message order.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
  state[4] += e;
}

// SHA1RNDS4 runs four rounds on ABCD (A in the top lane) with W+E for the
// first of them, and W for the other three, in its second operand (W0 in the
// top lane); its immediate picks the round function and constant of rounds
// 20k..20k+19. E of the next four rounds is A of four rounds back turned by
// 30, which SHA1NEXTE adds to the next words. SHA1MSG1/MSG2 with one XOR
// extend the schedule four words at a time.
#define RIV_SHA_NI __attribute__((target("sha,sse4.1")))

// abcd is the working state, prev its value before the latest step, and m a ring of the four
// newest groups of schedule words.
struct Sha1Lanes {
  __m128i abcd, e, prev, m[4];
};

template <int I>
RIV_SHA_NI inline void sha1_ni_step(Sha1Lanes& s) {
  __m128i& w = s.m[I & 3];
  // From step 4 on the oldest group is replaced in place: step 5 rewrites m[1] from itself, m[2],
  // m[3] and m[0].
  if constexpr (I >= 4)
    w = _mm_sha1msg2_epu32(_mm_xor_si128(_mm_sha1msg1_epu32(w, s.m[(I + 1) & 3]), s.m[(I + 2) & 3]),
                           s.m[(I + 3) & 3]);
  const __m128i we = I == 0 ? _mm_add_epi32(s.e, w) : _mm_sha1nexte_epu32(s.prev, w);
  s.prev = s.abcd;
  // I / 5 changes the round function every 20 rounds: step 7 runs rounds 28..31 with selector 1.
  // The selector must be a compile-time constant, hence the template parameter.
  s.abcd = _mm_sha1rnds4_epu32(s.abcd, we, I / 5);
}

template <int... I>
RIV_SHA_NI inline void sha1_ni_rounds(Sha1Lanes& s, std::integer_sequence<int, I...>) {
  (sha1_ni_step<I>(s), ...);
}

RIV_SHA_NI void sha1_blocks_ni(uint32_t state[5], const uint8_t* p, size_t blocks) {
  const __m128i bswap = _mm_set_epi64x(0x0001020304050607, 0x08090a0b0c0d0e0f);
  Sha1Lanes s;
  // 0x1B reverses the four lanes, since state[0] loads into the bottom lane but A belongs in the
  // top one; the store at the end reverses them back.
  s.abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
  s.e = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; blocks; --blocks, p += 64) {
    const __m128i abcd_in = s.abcd, e_in = s.e;
    for (int i = 0; i < 4; ++i)
      s.m[i] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), bswap);
    sha1_ni_rounds(s, std::make_integer_sequence<int, 20>{});
    // E after round 79 comes from prev, the ABCD before the last four rounds, and is added to the
    // E the block began with.
    s.e = _mm_sha1nexte_epu32(s.prev, e_in);
    s.abcd = _mm_add_epi32(s.abcd, abcd_in);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(s.abcd, 0x1B));
  state[4] = static_cast<uint32_t>(_mm_extract_epi32(s.e, 3));
}

bool have_sha_ni() {
  static const bool on = psx_cpu_has_sha_ni() != 0;
  return on;
}

std::atomic<bool> s_force_portable{false};

void sha1_blocks(uint32_t state[5], const uint8_t* p, size_t blocks) {
  if (have_sha_ni() && !s_force_portable.load(std::memory_order_relaxed))
    sha1_blocks_ni(state, p, blocks);
  else
    for (; blocks; --blocks, p += 64) sha1_block_portable(state, p);
}

}  // namespace

extern "C" void riviruviri_sha1_init(RiviruviriSha1Ctx* ctx) {
  std::memcpy(ctx->state, kSha1Init, sizeof kSha1Init);
  ctx->count = 0;
  ctx->buffer_len = 0;
}

// Between calls buffer_len stays below 64. With 30 bytes waiting and 100 arriving, 34 complete the
// buffered block, 64 are compressed straight from the input and 2 are kept.
extern "C" void riviruviri_sha1_update(RiviruviriSha1Ctx* ctx, const void* data, size_t length) {
  if (!length) return;
  const uint8_t* p = static_cast<const uint8_t*>(data);
  ctx->count += length;
  if (ctx->buffer_len) {
    const size_t take = std::min<size_t>(64 - ctx->buffer_len, length);
    std::memcpy(ctx->buffer + ctx->buffer_len, p, take);
    ctx->buffer_len += uint32_t(take);
    p += take;
    length -= take;
    if (ctx->buffer_len < 64) return;
    sha1_blocks(ctx->state, ctx->buffer, 1);
    ctx->buffer_len = 0;
  }
  if (length >= 64) {
    sha1_blocks(ctx->state, p, length / 64);
    p += length & ~size_t(63);
    length &= 63;
  }
  if (length) {
    std::memcpy(ctx->buffer, p, length);
    ctx->buffer_len = uint32_t(length);
  }
}

// Appends 0x80, zeros and the 64-bit big-endian bit count. With 55 bytes waiting all of it fits in
// one block; with 56 the count no longer fits, so a second block is compressed. The context must
// be initialised again before another message.
extern "C" void riviruviri_sha1_final(RiviruviriSha1Ctx* ctx, uint8_t out[RIVIRUVIRI_SHA1_SIZE]) {
  const uint64_t bits = ctx->count * 8;
  size_t n = ctx->buffer_len;
  ctx->buffer[n++] = 0x80;
  if (n > 56) {
    std::memset(ctx->buffer + n, 0, 64 - n);
    sha1_blocks(ctx->state, ctx->buffer, 1);
    n = 0;
  }
  std::memset(ctx->buffer + n, 0, 56 - n);
  store_be32(ctx->buffer + 56, uint32_t(bits >> 32));
  store_be32(ctx->buffer + 60, uint32_t(bits));
  sha1_blocks(ctx->state, ctx->buffer, 1);
  ctx->buffer_len = 0;
  for (int i = 0; i < 5; ++i) store_be32(out + 4 * i, ctx->state[i]);
}

extern "C" void riviruviri_sha1_compute(const void* data, size_t length, uint8_t out[RIVIRUVIRI_SHA1_SIZE]) {
  RiviruviriSha1Ctx ctx;
  riviruviri_sha1_init(&ctx);
  riviruviri_sha1_update(&ctx, data, length);
  riviruviri_sha1_final(&ctx, out);
}

extern "C" void riviruviri_sha1_hex(const uint8_t digest[RIVIRUVIRI_SHA1_SIZE], char out[RIVIRUVIRI_SHA1_HEX_SIZE]) {
  static const char kDigits[] = "0123456789abcdef";
  for (int i = 0; i < RIVIRUVIRI_SHA1_SIZE; ++i) {
    out[2 * i] = kDigits[digest[i] >> 4];
    out[2 * i + 1] = kDigits[digest[i] & 15];
  }
  out[2 * RIVIRUVIRI_SHA1_SIZE] = '\0';
}

extern "C" int riviruviri_sha1_force_portable_for_tests(int on) {
  s_force_portable.store(on != 0, std::memory_order_relaxed);
  return have_sha_ni();
}
