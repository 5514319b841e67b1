/* MDEC signal processing: run-length block decoding, the integer inverse DCT
 * and the YCbCr conversion, each with a scalar reference and (for the IDCT
 * and the colour conversions) an SSE2 form that must give identical results.
 * Used by the MDEC device (mdec.cpp); the device chooses the SSE2 forms only
 * after its start-up self-test found them equal.
 */
#ifndef PSX_DEVICES_MDEC_DSP_H
#define PSX_DEVICES_MDEC_DSP_H

#include <emmintrin.h>

#include <cstdint>

namespace mdec_dsp {

/* Scan position -> block index: the JPEG zig-zag with rows and columns
 * exchanged (index = 8 x column + row). */
extern const uint8_t kZigzagToLinear[64];

/* Decodes one block from the half-words in[pos..n) into 64 coefficients and
 * advances pos. Returns false (coefficients cleared) when no half-word is
 * left to start it. *ac_nonzero tells whether any of coefficients 1-63 is
 * non-zero. */
bool decode_rle_block(const uint16_t* in, uint32_t n, uint32_t* pos, const uint8_t* quant,
                      int16_t* coef, bool* ac_nonzero);

/* The scale table S[r][c] at 8r + c, with the pairs the SSE2 transform
 * multiplies by, prepared once per table. */
struct IdctPlan {
  int16_t s[64];
  __m128i pairs[4][2];  // [k / 2][j / 4]: (S[j][k], S[j][k + 1]) for four j
  __m128i col0[2];      // [m / 4]: (S[m][0], 0) for four m
};
void idct_plan(IdctPlan* plan, const int16_t* s);

/* 64 coefficients (B[i][k] at 8i + k) -> 64 samples in -128..127, row-major.
 * dc_only may be passed as true only when coefficients 1-63 are zero. */
void idct_scalar(const int16_t* coef, bool dc_only, const IdctPlan& plan, int16_t* out);
void idct_sse2(const int16_t* coef, bool dc_only, const IdctPlan& plan, int16_t* out);

/* Eight pixels of one row: 8 luma samples and the 4 Cb and 4 Cr samples
 * under them (all in -128..127), to 24 bytes R, G, B (value + 128 unless
 * signed). */
void row24_scalar(const int16_t* y, const int16_t* cb, const int16_t* cr, bool is_signed,
                  uint8_t* out);
void mdec_encode_row24_sse2(const int16_t* y, const int16_t* cb, const int16_t* cr, bool is_signed,
                            uint8_t* out);

/* Eight pixels to 15-bit little-endian pixels (16 bytes). */
void row15_scalar(const int16_t* y, const int16_t* cb, const int16_t* cr, bool is_signed,
                  bool bit15, uint8_t* out);
void row15_sse2(const int16_t* y, const int16_t* cb, const int16_t* cr, bool is_signed, bool bit15,
                uint8_t* out);

using IdctFn = void (*)(const int16_t*, bool, const IdctPlan&, int16_t*);
using Row24Fn = void (*)(const int16_t*, const int16_t*, const int16_t*, bool, uint8_t*);
using Row15Fn = void (*)(const int16_t*, const int16_t*, const int16_t*, bool, bool, uint8_t*);

/* Start-up self-tests of a candidate against the scalar reference; return
 * the index of the first differing block or row, or -1 when all agree. */
int selftest_idct(IdctFn candidate);
int selftest_row24(Row24Fn candidate);
int selftest_row15(Row15Fn candidate);

}  // namespace mdec_dsp

#endif
