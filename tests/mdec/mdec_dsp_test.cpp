/*
 * Checks the arithmetic kernels of the MDEC decoder one at a time: run-length block decoding, the
 * two-pass inverse DCT, and the conversion of one row of pixels to 24-bit or 15-bit output. The
 * scalar kernels are pinned to results worked out by hand, and the SSE2 kernels must then match
 * the scalar ones byte for byte on random data from fixed seeds. An IDCT test first turns its
 * scale table into an IdctPlan, which both versions share. The last test feeds the built-in
 * self-tests deliberately wrong kernels to show that they notice.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "runtime/devices/mdec_dsp.h"

namespace {

using namespace mdec_dsp;

TEST(MdecZigzag, TransposedJpegOrder) {
  const uint8_t head[] = {0, 8, 1, 2, 9, 16, 24, 17, 10, 3};
  for (int i = 0; i < 10; ++i) EXPECT_EQ(kZigzagToLinear[i], head[i]) << i;
  // Sixty-four writes can mark all 64 slots only if no target repeats, so this covers the entries
  // beyond the ten compared above.
  bool seen[64] = {};
  for (int i = 0; i < 64; ++i) seen[kZigzagToLinear[i]] = true;
  EXPECT_TRUE(std::all_of(seen, seen + 64, [](bool b) { return b; })) << "a permutation";
}

struct BlockCase {
  const char* name;
  std::vector<uint16_t> codes;
  uint8_t q0, q1;  // quant[0], quant of the other positions
  int index;       // coefficient to check
  int value;
  // Expected read position afterwards, in half-words. It shows whether an end marker was taken and
  // that nothing beyond the block was.
  uint32_t consumed;
};

// A code holds a scale or run in its top six bits and a signed 10-bit value below. In "ac value",
// 0x0800 gives scale 2 and DC 0, then 0x0010 is run 0 with value 16: the factor is 5 x 2 = 10, the
// product 160, and 2 x 160 - 8 = 312 lands at scan position 1, which is index 8. A zero quant or
// scale switches to value x 32.
TEST(MdecRle, BlockDecodingCases) {
  const BlockCase cases[] = {
      {"dc with quant", {0x0C05, 0xFE00}, 2, 1, 0, 5 * 2 * 16 - 8, 2},
      {"negative dc", {0x0C00 | 0x3FB, 0xFE00}, 2, 1, 0, -5 * 2 * 16 + 8, 2},
      {"dc without quant", {0x0005, 0xFE00}, 0, 1, 0, 5 * 32, 2},
      {"dc clamps high", {0x01FF}, 255, 1, 0, 0x3FFF, 1},
      {"dc clamps low", {0x0200}, 255, 1, 0, -0x4000, 1},
      {"padding before dc", {0xFE00, 0xFE00, 0x0003, 0xFE00}, 1, 1, 0, 3 * 16 - 8, 4},
      {"padding alone is the dc", {0xFE00, 0xFE00}, 1, 1, 0, -512 * 16 + 8, 2},
      {"ac at scan 2 is index 1", {0x0401, 0x0401, 0xFE00}, 1, 8, 1, 2 * ((1 * 8) & ~7) - 8, 3},
      {"ac value", {0x0800, 0x0010, 0xFE00}, 1, 5, 8, 2 * ((16 * 10) & ~7) - 8, 3},
      {"negative ac", {0x0800, 0x03F0, 0xFE00}, 1, 5, 8, 2 * ((-16 * 10) & ~7) + 8, 3},
      {"ac without scale", {0x0000, 0x0010, 0xFE00}, 1, 5, 8, 16 * 32, 3},
      {"ac clamps", {0xFC00, 0x01FF}, 1, 255, 8, 0x3FFF, 2},
      {"run beyond 63 ends", {0x0400, 0xFC01, 0x0001}, 1, 1, 8, 0, 2},
      {"run to 63 ends the block", {0x0400, 0xF801, 0x0004, 0xFE00}, 1, 8, 63, 2 * ((1 * 8) & ~7) - 8, 2},
  };
  for (const auto& c : cases) {
    uint8_t quant[64];
    std::memset(quant, c.q1, sizeof quant);
    quant[0] = c.q0;
    // Not initialised before the call, so the AC count below also depends on the decoder clearing
    // the positions that no code fills.
    int16_t coef[64];
    bool ac = false;
    uint32_t pos = 0;
    ASSERT_TRUE(decode_rle_block(c.codes.data(), static_cast<uint32_t>(c.codes.size()), &pos, quant, coef, &ac))
        << c.name;
    EXPECT_EQ(coef[c.index], c.value) << c.name;
    EXPECT_EQ(pos, c.consumed) << c.name;
    int nonzero_ac = 0;
    for (int i = 1; i < 64; ++i) nonzero_ac += coef[i] != 0;
    EXPECT_EQ(ac, nonzero_ac > 0) << c.name;
  }
}

TEST(MdecRle, EmptyInputCannotStartABlock) {
  const uint16_t codes[] = {0x0001};
  uint8_t quant[64];
  std::memset(quant, 1, sizeof quant);
  int16_t coef[64];
  bool ac = true;
  // The position already equals the length, so no half-word is left. The call must fail and keep
  // the position, yet still overwrite `ac`, which starts true to make that visible.
  uint32_t pos = 1;
  EXPECT_FALSE(decode_rle_block(codes, 1, &pos, quant, coef, &ac));
  EXPECT_EQ(pos, 1u);
  EXPECT_FALSE(ac);
}

TEST(MdecRle, SmallPositiveProductRoundsToZero) {
  // (1 x 3) with its low 3 bits cleared is 0: nothing is subtracted.
  const uint16_t codes[] = {0x0400, 0x0001, 0xFE00};
  uint8_t quant[64];
  std::memset(quant, 3, sizeof quant);
  int16_t coef[64];
  // Starts true, and the stream does hold a non-zero AC code, so the final false shows that the
  // flag follows the stored coefficients and not the codes read.
  bool ac = true;
  uint32_t pos = 0;
  ASSERT_TRUE(decode_rle_block(codes, 3, &pos, quant, coef, &ac));
  EXPECT_EQ(coef[8], 0);
  EXPECT_FALSE(ac);
}

// The narrow form gives -4096..4095, what a 16-bit parameter can become after the table's shift by
// 3. The full 16-bit form makes sums large enough to wrap in 32 bits, where the two IDCT versions
// must still agree.
void random_scale(std::mt19937& rng, int16_t* s, bool full_range) {
  for (int i = 0; i < 64; ++i)
    s[i] = full_range ? static_cast<int16_t>(rng()) : static_cast<int16_t>(static_cast<int16_t>(rng()) >> 3);
}

TEST(MdecIdct, VectorisedEqualsScalarOnRandomBlocks) {
  std::mt19937 rng(1234);
  IdctPlan plan;
  int16_t s[64];
  for (int table = 0; table < 40; ++table) {
    random_scale(rng, s, table % 4 == 3);
    idct_plan(&plan, s);
    for (int block = 0; block < 400; ++block) {
      alignas(16) int16_t coef[64] = {};
      const int kind = block % 5;
      if (kind == 0) {
        coef[0] = static_cast<int16_t>(rng());  // DC only, any value (-32768 too)
      } else if (kind == 1) {
        coef[0] = -32768;
        coef[1 + rng() % 63] = static_cast<int16_t>(rng());
      } else {
        // Kind 2 makes 64 draws with repetition, so some positions can stay zero; kinds 3 and 4
        // make 1 to 12. Kind 4 keeps to -0x4000..0x3FFF, the range the run-length decoder clamps
        // to.
        const int n = kind == 2 ? 64 : 1 + static_cast<int>(rng() % 12);
        for (int i = 0; i < n; ++i)
          coef[rng() % 64] = kind == 4 ? static_cast<int16_t>(static_cast<int>(rng() % 0x8000) - 0x4000)
                                       : static_cast<int16_t>(rng());
      }
      // The hint may be true only when coefficients 1 to 63 are zero. Scanning the block instead
      // of testing `kind` also catches random draws that hit only position 0 or yield zeros.
      bool dc_only = true;
      for (int i = 1; i < 64; ++i) dc_only &= coef[i] == 0;
      alignas(16) int16_t want[64], got[64], got_hint[64];
      idct_scalar(coef, false, plan, want);
      idct_sse2(coef, false, plan, got);
      idct_sse2(coef, dc_only, plan, got_hint);
      ASSERT_EQ(std::memcmp(want, got, sizeof want), 0) << "table " << table << " block " << block;
      ASSERT_EQ(std::memcmp(want, got_hint, sizeof want), 0) << "table " << table << " block " << block;
      for (int i = 0; i < 64; ++i) ASSERT_TRUE(want[i] >= -128 && want[i] <= 127);
    }
  }
}

TEST(MdecIdct, DcOnlyByHand) {
  // S[j][0] = 0x800 for every row: t = (B0 + 8) >> 4, sample = (t + 8) >> 4.
  int16_t s[64] = {};
  // With only column 0 set, and equal in each row, one DC value gives 64 equal samples. For 8168,
  // t = 8176 >> 4 = 511 and 519 >> 4 = 32; for -8184, t = -511 and -503 >> 4 = -32, because the
  // shift rounds down.
  for (int j = 0; j < 8; ++j) s[8 * j] = 0x800;
  IdctPlan plan;
  idct_plan(&plan, s);
  struct {
    int dc, sample;
  } cases[] = {{152, 1}, {8168, 32}, {-8184, -32}, {0, 0}, {0x3FFF, 64}};
  for (auto c : cases) {
    int16_t coef[64] = {};
    coef[0] = static_cast<int16_t>(c.dc);
    int16_t out[64];
    idct_scalar(coef, true, plan, out);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], std::min(127, c.sample)) << "dc " << c.dc;
  }
}

TEST(MdecIdct, SingleAcCoefficientMakesColumnsDiffer) {
  // With S[r][c] = (c == 0 ? 0x800 : (c == 1 ? (r < 4 ? 0x800 : -0x800) : 0)),
  // B[0][1] adds +/- along the second pass only.
  int16_t s[64] = {};
  // Column 0 is constant, so the first pass gives each row the same value; column 1 changes sign
  // at r = 4, so only the second pass separates the samples. A result with rows and columns
  // swapped would fail.
  for (int r = 0; r < 8; ++r) {
    s[8 * r] = 0x800;
    s[8 * r + 1] = r < 4 ? 0x800 : -0x800;
  }
  IdctPlan plan;
  idct_plan(&plan, s);
  int16_t coef[64] = {};
  coef[8] = 4096;  // B[1][0]: first pass spreads it over T[j][1]
  int16_t out[64], vec[64];
  idct_scalar(coef, false, plan, out);
  idct_sse2(coef, false, plan, vec);
  EXPECT_EQ(std::memcmp(out, vec, sizeof out), 0);
  // T[j][1] = (4096 x 0x800 + 0x4000) >> 15 = 256; sample = (256 x S[m][1] x 256 + 2^22) >> 23.
  for (int j = 0; j < 8; ++j)
    for (int m = 0; m < 8; ++m) EXPECT_EQ(out[8 * j + m], m < 4 ? 16 : -16) << j << "," << m;
}

TEST(MdecColour, VectorisedRowEqualsScalarOnEverySample) {
  std::mt19937 rng(99);
  for (int round = 0; round < 20000; ++round) {
    int16_t y[8], cb[4], cr[4];
    for (auto& v : y) v = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
    for (auto& v : cb) v = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
    for (auto& v : cr) v = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
    // These four rounds pair both luma extremes with opposite chroma extremes. In round 1, Y 127
    // and Cr 127 give red 127 + 178 = 305, which wraps to -207 and clamps to -128.
    if (round < 4) {  // the extremes
      std::fill(y, y + 8, round & 1 ? 127 : -128);
      std::fill(cb, cb + 4, round & 2 ? 127 : -128);
      std::fill(cr, cr + 4, round & 2 ? -128 : 127);
    }
    for (bool sg : {false, true}) {
      uint8_t want[24], got[24];
      row24_scalar(y, cb, cr, sg, want);
      mdec_encode_row24_sse2(y, cb, cr, sg, got);
      ASSERT_EQ(std::memcmp(want, got, 24), 0) << "round " << round << " signed " << sg;
    }
  }
}

TEST(MdecColour, Vectorised15BitRowEqualsScalar) {
  std::mt19937 rng(15);
  for (int round = 0; round < 20000; ++round) {
    int16_t y[8], cb[4], cr[4];
    for (auto& v : y) v = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
    for (auto& v : cb) v = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
    for (auto& v : cr) v = static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
    // Bit 0 of `flags` selects signed output and bit 1 selects bit 15, so each random row runs
    // through the four combinations.
    for (int flags = 0; flags < 4; ++flags) {
      uint8_t want[16], got[16];
      row15_scalar(y, cb, cr, flags & 1, flags & 2, want);
      row15_sse2(y, cb, cr, flags & 1, flags & 2, got);
      ASSERT_EQ(std::memcmp(want, got, 16), 0) << "round " << round << " flags " << flags;
    }
  }
}

TEST(MdecColour, ConversionByHand) {
  // Y 0, Cb 0, Cr 100: R = (359 x 100 + 128) >> 8 = 140 -> wraps to 9 bits
  // (140 stays) and clamps to 127; G = (-18300 + 128) >> 8 = -71; B = 0.
  int16_t y[8] = {}, cb[4] = {}, cr[4] = {100, 100, 100, 100};
  uint8_t out[24];
  row24_scalar(y, cb, cr, true, out);
  EXPECT_EQ(static_cast<int8_t>(out[0]), 127);
  EXPECT_EQ(static_cast<int8_t>(out[1]), -71);
  EXPECT_EQ(static_cast<int8_t>(out[2]), 0);
  row24_scalar(y, cb, cr, false, out);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(out[1], 57);
  EXPECT_EQ(out[2], 128);
  // Y 120 + R term 140 = 260: wraps to 260 - 512 = -252, clamps to -128.
  std::fill(y, y + 8, 120);
  row24_scalar(y, cb, cr, true, out);
  EXPECT_EQ(static_cast<int8_t>(out[0]), -128);
  // 15-bit: u = 255 -> min(31, (252 + 4) >> 3) = 31; u = 0 -> 0; u = 128 -> 16.
  int16_t y15[8] = {127, 127, 127, 127, 127, 127, 127, 127}, zero[4] = {};
  uint8_t px[16];
  row15_scalar(y15, zero, zero, false, false, px);
  EXPECT_EQ(px[0] | px[1] << 8, 31 | 31 << 5 | 31 << 10);
  row15_scalar(y15, zero, zero, true, true, px);
  // XOR with 0x4210 flips the top bit of each 5-bit component, so 31 becomes 15 and the pixel is
  // 0x3DEF before bit 15 is added.
  EXPECT_EQ(px[0] | px[1] << 8, ((31 | 31 << 5 | 31 << 10) ^ 0x4210) | 0x8000);
  std::fill(y15, y15 + 8, 0);
  row15_scalar(y15, zero, zero, false, false, px);
  EXPECT_EQ(px[0] | px[1] << 8, 16 | 16 << 5 | 16 << 10);
}

TEST(MdecSelfTest, AcceptsTheVectorisedPathsAndCatchesADifference) {
  EXPECT_EQ(selftest_idct(idct_sse2), -1);
  EXPECT_EQ(selftest_row24(mdec_encode_row24_sse2), -1);
  EXPECT_EQ(selftest_row15(row15_sse2), -1);
  // Changes one bit of the last sample whenever the DC-only hint is false. The expected index 8
  // therefore also states that blocks 0 to 7 are run with the hint true.
  auto broken_idct = [](const int16_t* b, bool dc, const IdctPlan& p, int16_t* out) {
    idct_scalar(b, dc, p, out);
    if (b[5] == 0x1234 || !dc) out[63] ^= 1;
  };
  auto broken_row = [](const int16_t* y, const int16_t* cb, const int16_t* cr, bool sg, uint8_t* out) {
    row24_scalar(y, cb, cr, sg, out);
    if (sg) out[23] ^= 1;
  };
  EXPECT_EQ(selftest_idct(broken_idct), 8) << "the first random block";
  EXPECT_EQ(selftest_row24(broken_row), 256) << "the first signed row";
  // The high byte comes second, so 0x80 in out[1] is bit 15 of the first pixel.
  auto broken_15 = [](const int16_t* y, const int16_t* cb, const int16_t* cr, bool sg, bool b15, uint8_t* out) {
    row15_scalar(y, cb, cr, sg, b15, out);
    if (b15) out[1] ^= 0x80;
  };
  EXPECT_EQ(selftest_row15(broken_15), 2) << "the first row with bit 15";
}

}  // namespace
