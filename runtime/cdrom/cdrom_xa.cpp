#include "runtime/cdrom/cdrom_xa.h"

#include "runtime/spu/audio_trace.h"

namespace {

constexpr int32_t kK0[4] = {0, 60, 115, 98};
constexpr int32_t kK1[4] = {0, 0, -52, -55};

inline int32_t clamp16(int32_t v) { return v < -32768 ? -32768 : (v > 32767 ? 32767 : v); }

// One sound unit: 28 samples from nibble `u` of the group's 28 data words,
// written every `stride` int16s.
inline void decode_unit(const uint8_t* group, int u, int32_t hist[2], int16_t* out, int stride) {
  const uint8_t header = group[4 + u];
  int32_t shift = 12 - (header & 0x0F);
  if (shift < 0) shift = 0;
  const int f = (header >> 4) & 3;
  const int32_t k0 = kK0[f], k1 = kK1[f];
  int32_t h0 = hist[0], h1 = hist[1];
  const uint8_t* words = group + 16 + (u >> 1);
  const int nib_shift = (u & 1) ? 4 : 0;
  for (int i = 0; i < 28; ++i) {
    int32_t n = (words[i * 4] >> nib_shift) & 0x0F;
    n = (n ^ 8) - 8;  // signed 4-bit
    int32_t s = clamp16(n * (1 << shift) + ((h0 * k0 + h1 * k1 + 32) >> 6));
    h1 = h0;
    h0 = s;
    out[i * stride] = static_cast<int16_t>(s);
  }
  hist[0] = h0;
  hist[1] = h1;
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
    int16_t* o = out + g * 224 * 2;
    for (int u = 0; u < 8; ++u) decode_unit(group, u, hist_l, o + u * 56, 2);
  }
  for (int32_t i = 0; i < 4032; ++i) out[i * 2 + 1] = out[i * 2];
  hist_r[0] = hist_l[0];
  hist_r[1] = hist_l[1];
  return 4032;
}

int32_t cdrom_xa_resample(const int16_t* in, int32_t frames, int32_t rate, int16_t* out,
                          int32_t max_out) {
  // Both source rates step the phase in multiples of 6,300, so the phase is
  // k x 6,300 with k < 7 and (next - cur) x phase / 44,100 is exactly
  // (next - cur) x k / 7 (truncated toward zero in both forms).
  const int32_t step = rate / 6300;
  int32_t i = 0, k = 0, n = 0;
  while (i < frames && n < max_out) {
    const int32_t j = i + 1 < frames ? i + 1 : i;
    const int32_t l = in[i * 2], r = in[i * 2 + 1];
    out[n * 2] = static_cast<int16_t>(l + (in[j * 2] - l) * k / 7);
    out[n * 2 + 1] = static_cast<int16_t>(r + (in[j * 2 + 1] - r) * k / 7);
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

void cdrom_xa_log_silent_runs(const int16_t* frames, int32_t count, int32_t lba, uint32_t tag) {
  int32_t start = -1;
  for (int32_t i = 0; i <= count; ++i) {
    const bool silent = i < count && frames[i * 2] == 0 && frames[i * 2 + 1] == 0;
    if (silent) {
      if (start < 0) start = i;
      continue;
    }
    if (start >= 0 && i - start >= 64) {
      uint32_t len = static_cast<uint32_t>(i - start);
      if (len > 0x3FFF) len = 0x3FFF;
      const uint32_t v = ((static_cast<uint32_t>(start) << 14) & 0x0FFFC000u) + len + tag;
      audio_trace_event(9, lba, v);
    }
    start = -1;
  }
}

}  // extern "C"
