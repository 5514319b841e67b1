#include "runtime/cdrom/cd_ecc.h"

#include <array>
#include <cstring>

namespace PS1 {
namespace {

// GF(2^8) with x^8 + x^4 + x^3 + x^2 + 1.
constexpr uint8_t mul_alpha(uint8_t x) {
  return static_cast<uint8_t>((x << 1) ^ ((x & 0x80) ? 0x1D : 0));
}

struct Gf {
  std::array<uint8_t, 256> exp{};
  std::array<int, 256> log{};
  constexpr Gf() {
    uint8_t x = 1;
    for (int i = 0; i < 255; ++i) {
      exp[i] = x;
      log[x] = i;
      x = mul_alpha(x);
    }
  }
  constexpr uint8_t mul(uint8_t a, int alpha_power) const {
    return a ? exp[(log[a] + alpha_power) % 255] : 0;
  }
};

constexpr Gf kGf;

// The two check symbols of a vector v[0..n-3] of an RS(n, n-2) code whose
// checks are sum(v) = 0 and sum(v[i] * alpha^(n-1-i)) = 0. With s0 and
// s1 those sums over the data: p0 = (s0 + s1) / (alpha + 1), p1 = s0 + p0.
// Both steps are table lookups: kScale2 multiplies by alpha^2 (the weight the
// Horner sum below lacks), kDivA1 divides by alpha + 1.
struct Tables {
  std::array<uint8_t, 256> scale2{};
  std::array<uint8_t, 256> div_a1{};
  constexpr Tables() {
    const int inv_a1 = 255 - kGf.log[3];  // alpha + 1 = 3
    for (int i = 0; i < 256; ++i) {
      scale2[i] = kGf.mul(static_cast<uint8_t>(i), 2);
      div_a1[i] = kGf.mul(static_cast<uint8_t>(i), inv_a1);
    }
  }
};

constexpr Tables kTables;

constexpr uint8_t kSync[12] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};

// Bytes 12.. of the sector: 1,170 16-bit words in two byte planes.
// P: 43 x 2 columns of 24 bytes (stride 86), checks at rows 24 and 25.
void compute_p(uint8_t* body) {
  uint8_t s0[86] = {};
  uint8_t h[86] = {};
  for (int row = 0; row < 24; ++row) {
    const uint8_t* r = body + 86 * row;
    for (int c = 0; c < 86; ++c) {
      s0[c] ^= r[c];
      h[c] = static_cast<uint8_t>(mul_alpha(h[c]) ^ r[c]);
    }
  }
  uint8_t* p0 = body + 86 * 24;
  uint8_t* p1 = body + 86 * 25;
  for (int c = 0; c < 86; ++c) {
    uint8_t a = kTables.div_a1[s0[c] ^ kTables.scale2[h[c]]];
    p0[c] = a;
    p1[c] = static_cast<uint8_t>(s0[c] ^ a);
  }
}

// Q: 26 diagonals of 43 words over the 1,118 words of data and P parity
// (word (44m + 43d) mod 1118), checks at words 1118 + d and 1144 + d.
void compute_q(uint8_t* body) {
  for (int d = 0; d < 26; ++d) {
    uint8_t s0a = 0, s0b = 0, ha = 0, hb = 0;
    int w = 43 * d;
    for (int m = 0; m < 43; ++m) {
      const uint8_t a = body[2 * w];
      const uint8_t b = body[2 * w + 1];
      s0a ^= a;
      s0b ^= b;
      ha = static_cast<uint8_t>(mul_alpha(ha) ^ a);
      hb = static_cast<uint8_t>(mul_alpha(hb) ^ b);
      w += 44;
      if (w >= 1118) w -= 1118;
    }
    uint8_t qa = kTables.div_a1[s0a ^ kTables.scale2[ha]];
    uint8_t qb = kTables.div_a1[s0b ^ kTables.scale2[hb]];
    body[2 * (1118 + d)] = qa;
    body[2 * (1118 + d) + 1] = qb;
    body[2 * (1144 + d)] = static_cast<uint8_t>(s0a ^ qa);
    body[2 * (1144 + d) + 1] = static_cast<uint8_t>(s0b ^ qb);
  }
}

}  // namespace

void cd_rebuild_sync_and_parity(uint8_t* sector) {
  std::memcpy(sector, kSync, sizeof kSync);
  uint8_t header[4] = {};
  const bool mode2 = sector[15] == 2;
  if (mode2) {
    std::memcpy(header, sector + 12, 4);
    std::memset(sector + 12, 0, 4);
  }
  compute_p(sector + 12);
  compute_q(sector + 12);
  if (mode2) std::memcpy(sector + 12, header, 4);
}

}  // namespace PS1
