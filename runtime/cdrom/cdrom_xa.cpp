#include "runtime/cdrom/cdrom_xa.h"

#include <emmintrin.h>

#include <cstring>
#include <utility>

#include "runtime/spu/audio_trace.h"

namespace {

constexpr int32_t kK0[4] = {0, 60, 115, 98};
constexpr int32_t kK1[4] = {0, 0, -52, -55};

inline int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// One sound unit: 28 samples from nibble `u` of the group's 28 data words,
// written every `stride` int16s. The filter's weights are constants here:
// each sample waits on the one before it, so the chain is kept short.
template <int F>
inline void decode_unit_f(const uint8_t* words, int nib_shift, int32_t shift, int32_t hist[2], int16_t* out,
                          int stride) {
  int32_t h0 = hist[0], h1 = hist[1];
  for (int i = 0; i < 28; ++i) {
    int32_t n = (words[i * 4] >> nib_shift) & 0x0F;
    n = ((n ^ 8) - 8) * (1 << shift);  // signed 4-bit, scaled
    // n + (p >> 6) == (p + 64 n) >> 6: everything but h0's product is summed
    // before the previous sample is known.
    const int32_t rest = h1 * kK1[F] + 32 + n * 64;
    const int32_t s = clamp16((h0 * kK0[F] + rest) >> 6);
    h1 = h0;
    h0 = s;
    out[i * stride] = static_cast<int16_t>(s);
  }
  hist[0] = h0;
  hist[1] = h1;
}

inline void decode_unit(const uint8_t* group, int u, int32_t hist[2], int16_t* out, int stride) {
  const uint8_t header = group[4 + u];
  int32_t shift = 12 - (header & 0x0F);
  if (shift < 0) shift = 0;
  const uint8_t* words = group + 16 + (u >> 1);
  const int nib_shift = (u & 1) ? 4 : 0;
  switch ((header >> 4) & 3) {
    case 0: decode_unit_f<0>(words, nib_shift, shift, hist, out, stride); break;
    case 1: decode_unit_f<1>(words, nib_shift, shift, hist, out, stride); break;
    case 2: decode_unit_f<2>(words, nib_shift, shift, hist, out, stride); break;
    default: decode_unit_f<3>(words, nib_shift, shift, hist, out, stride); break;
  }
}

// Resampling works in blocks of 7 outputs: both source rates step the phase
// in multiples of 6,300, so the phase is k x 6,300 with k < 7 and
// (next - cur) x phase / 44,100 is exactly (next - cur) x k / 7 (truncated
// toward zero in both forms); after 7 outputs the phase is 0 again and the
// input has moved by Step (3 or 6) frames.
template <int32_t Step, int J>
inline int16_t interpolate(const int16_t* b, int channels, int c) {
  constexpr int32_t off = Step * J / 7, k = Step * J % 7;
  const int32_t a = b[off * channels + c];
  if constexpr (k == 0) return static_cast<int16_t>(a);
  return static_cast<int16_t>(a + (b[(off + 1) * channels + c] - a) * k / 7);
}

template <int32_t Step, int... J>
inline void block_mono(const int16_t* b, int16_t* o, std::integer_sequence<int, J...>) {
  ((o[J * 2] = o[J * 2 + 1] = interpolate<Step, J>(b, 1, 0)), ...);
}

template <int32_t Step, int... J>
inline void block_stereo(const int16_t* b, int16_t* o, std::integer_sequence<int, J...>) {
  ((o[J * 2] = interpolate<Step, J>(b, 2, 0), o[J * 2 + 1] = interpolate<Step, J>(b, 2, 1)), ...);
}

// Mono blocks with SSE2, 7 outputs (and one spare lane) at a time. Lane j
// interpolates between p[off_j] and p[off_j + 1]; each half of the vector
// takes its four lanes from the input shifted to its lowest offset. d x k /
// 7 is exact in float: |d x k| < 2^19 is exact, the division is correctly
// rounded, and a non-integer quotient lies at least 1/7 from an integer,
// far more than its rounding step below 2^16.
template <int32_t Step, int Half, int Plus>
inline __m128i gather_half(__m128i v) {
  constexpr int j0 = Half * 4;
  constexpr int off0 = Step * j0 / 7 + Plus;
  auto off = [](int j) { return (j < 7 ? Step * j / 7 : Step * 6 / 7) + Plus; };
  constexpr int a = off(j0) - off0, b = off(j0 + 1) - off0, c = off(j0 + 2) - off0, d = off(j0 + 3) - off0;
  return _mm_shufflelo_epi16(_mm_srli_si128(v, off0 * 2), _MM_SHUFFLE(d, c, b, a));
}

template <int32_t Step>
inline __m128i mono_block(const int16_t* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i a = _mm_unpacklo_epi64(gather_half<Step, 0, 0>(v), gather_half<Step, 1, 0>(v));
  const __m128i b = _mm_unpacklo_epi64(gather_half<Step, 0, 1>(v), gather_half<Step, 1, 1>(v));
  auto k = [](int j) { return static_cast<int16_t>(j < 7 ? Step * j % 7 : 0); };
  const __m128i klo = _mm_setr_epi16(k(0), -k(0), k(1), -k(1), k(2), -k(2), k(3), -k(3));
  const __m128i khi = _mm_setr_epi16(k(4), -k(4), k(5), -k(5), k(6), -k(6), k(7), -k(7));
  const __m128 seven = _mm_set1_ps(7.0f);
  // b x k - a x k in 32 bits, lanes 0-3 and 4-7.
  const __m128i dk_lo = _mm_madd_epi16(_mm_unpacklo_epi16(b, a), klo);
  const __m128i dk_hi = _mm_madd_epi16(_mm_unpackhi_epi16(b, a), khi);
  const __m128i q_lo = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(dk_lo), seven));
  const __m128i q_hi = _mm_cvttps_epi32(_mm_div_ps(_mm_cvtepi32_ps(dk_hi), seven));
  const __m128i a_lo = _mm_srai_epi32(_mm_unpacklo_epi16(a, a), 16);
  const __m128i a_hi = _mm_srai_epi32(_mm_unpackhi_epi16(a, a), 16);
  return _mm_packs_epi32(_mm_add_epi32(a_lo, q_lo), _mm_add_epi32(a_hi, q_hi));
}

// Whole blocks while their inputs exist; i and n move on past them.
template <int32_t Step>
void resample_blocks(const int16_t* in, int32_t frames, int channels, int16_t* out, int32_t max_out, int32_t& i,
                     int32_t& n) {
  constexpr auto seq = std::make_integer_sequence<int, 7>{};
  if (channels == 1) {
    // The vector loads 8 samples and stores 8 frames (the 8th is rewritten
    // by the next block or lies past the count).
    while (i + 8 <= frames && n + 8 <= max_out) {
      const __m128i r = mono_block<Step>(in + i);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n * 2), _mm_unpacklo_epi16(r, r));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + n * 2 + 8), _mm_unpackhi_epi16(r, r));
      i += Step;
      n += 7;
    }
  }
  while (i + Step < frames && n + 7 <= max_out) {
    if (channels == 1) {
      block_mono<Step>(in + i, out + n * 2, seq);
    } else {
      block_stereo<Step>(in + i * 2, out + n * 2, seq);
    }
    i += Step;
    n += 7;
  }
}

}  // namespace

extern "C" {

int cdrom_xa_coding_supported(uint8_t coding) {
  return (coding & 0x30) == 0 && ((coding >> 2) & 3) <= 1;
}

int32_t cdrom_xa_coding_rate(uint8_t coding) { return ((coding >> 2) & 3) ? 18900 : 37800; }

int32_t cdrom_xa_decode(const uint8_t* data, uint8_t coding, int32_t hist_l[2], int32_t hist_r[2],
                        int16_t* out) {
  if (coding & 1) {
    for (int g = 0; g < 18; ++g) {
      const uint8_t* group = data + g * 128;
      int16_t* o = out + g * 112 * 2;
      for (int pair = 0; pair < 4; ++pair) {
        decode_unit(group, pair * 2, hist_l, o + pair * 56, 2);
        decode_unit(group, pair * 2 + 1, hist_r, o + pair * 56 + 1, 2);
      }
    }
    return 2016;
  }
  for (int g = 0; g < 18; ++g) {
    const uint8_t* group = data + g * 128;
    for (int u = 0; u < 8; ++u) decode_unit(group, u, hist_l, out + g * 224 + u * 28, 1);
  }
  hist_r[0] = hist_l[0];
  hist_r[1] = hist_l[1];
  return 4032;
}

int32_t cdrom_xa_resample(const int16_t* in, int32_t frames, int channels, int32_t rate, int16_t* out,
                          int32_t max_out) {
  const int32_t step = rate / 6300;
  int32_t i = 0, n = 0;
  if (step == 3) resample_blocks<3>(in, frames, channels, out, max_out, i, n);
  if (step == 6) resample_blocks<6>(in, frames, channels, out, max_out, i, n);
  // The tail, where the last input frame stands in for its successor.
  const int32_t r = channels == 1 ? 0 : 1;
  int32_t k = 0;
  while (i < frames && n < max_out) {
    const int32_t j = i + 1 < frames ? i + 1 : i;
    const int32_t l = in[i * channels], rv = in[i * channels + r];
    out[n * 2] = static_cast<int16_t>(l + (in[j * channels] - l) * k / 7);
    out[n * 2 + 1] = static_cast<int16_t>(rv + (in[j * channels + r] - rv) * k / 7);
    ++n;
    k += step;
    if (k >= 7) {
      k -= 7;
      ++i;
    }
  }
  return n;
}

int cdrom_cd_apply_volume(int16_t* frames, int32_t count, const uint8_t vol[4]) {
  if (vol[0] == 0x80 && vol[1] == 0 && vol[2] == 0 && vol[3] == 0x80) return 0;
  const int32_t ll = vol[0], lr = vol[1], rl = vol[2], rr = vol[3];
  for (int32_t i = 0; i < count; ++i) {
    const int32_t l = frames[i * 2], r = frames[i * 2 + 1];
    frames[i * 2] = static_cast<int16_t>(clamp16(((l * ll) >> 7) + ((r * rl) >> 7)));
    frames[i * 2 + 1] = static_cast<int16_t>(clamp16(((l * lr) >> 7) + ((r * rr) >> 7)));
  }
  return 1;
}

void cdrom_xa_log_silent_runs(const int16_t* frames, int32_t count, int channels, int32_t lba, uint32_t tag) {
  // Samples are scanned as 16-bit lanes of 64-bit words: a silent frame has
  // all its samples 0, and a word with no zero lane holds no silent frame.
  const int32_t samples = count * channels;
  auto silent = [frames, channels](int32_t i) {
    if (channels == 1) return frames[i] == 0;
    uint32_t w;
    std::memcpy(&w, frames + i * 2, 4);
    return w == 0;
  };
  auto no_zero_lane = [frames](int32_t sample) {
    uint64_t x;
    std::memcpy(&x, frames + sample, 8);
    return ((x - 0x0001000100010001ull) & ~x & 0x8000800080008000ull) == 0;
  };
  int32_t i = 0;
  while (i < count) {
    while (i * channels + 4 <= samples && no_zero_lane(i * channels)) i += 4 / channels;
    while (i < count && !silent(i)) ++i;
    const int32_t start = i;
    while (i < count && silent(i)) ++i;
    if (i - start < 64) continue;
    uint32_t len = static_cast<uint32_t>(i - start);
    if (len > 0x3FFF) len = 0x3FFF;
    const uint32_t v = ((static_cast<uint32_t>(start) << 14) & 0x0FFFC000u) + len + tag;
    audio_trace_event(9, lba, v);
  }
}

}  // extern "C"
