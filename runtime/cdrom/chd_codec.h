// Hunk decoders of CHD v5 files: the CD codecs (cdlz, cdzl, cdfl: sector
// data and subcode coded apart, sync and parity rebuilt) and the generic
// ones (zlib, lzma, flac). One instance per open file; decoder state and
// scratch memory are set up once, so decoding a hunk allocates nothing.
#ifndef PSX_CDROM_CHD_CODEC_H
#define PSX_CDROM_CHD_CODEC_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace PS1 {

constexpr uint32_t chd_tag(char a, char b, char c, char d) {
  return (uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |
         uint32_t(uint8_t(d));
}

inline constexpr uint32_t kChdCodecCdlz = chd_tag('c', 'd', 'l', 'z');
inline constexpr uint32_t kChdCodecCdzl = chd_tag('c', 'd', 'z', 'l');
inline constexpr uint32_t kChdCodecCdfl = chd_tag('c', 'd', 'f', 'l');
inline constexpr uint32_t kChdCodecZlib = chd_tag('z', 'l', 'i', 'b');
inline constexpr uint32_t kChdCodecLzma = chd_tag('l', 'z', 'm', 'a');
inline constexpr uint32_t kChdCodecFlac = chd_tag('f', 'l', 'a', 'c');

// True for the codecs this reader decodes (0, no codec, is not one).
bool chd_codec_supported(uint32_t tag);
// True for the codecs that code whole CD frames apart (hunk bytes must then
// be a multiple of 2,448).
bool chd_codec_is_cd(uint32_t tag);

class ChdCodecs {
 public:
  ChdCodecs();
  ~ChdCodecs();
  ChdCodecs(const ChdCodecs&) = delete;
  ChdCodecs& operator=(const ChdCodecs&) = delete;

  // Prepares the decoders for hunks of `hunk_bytes`. False when a decoder
  // cannot be set up.
  bool Init(uint32_t hunk_bytes);

  // Decodes one hunk coded with `tag` into `out` (hunk bytes). False when
  // the data is malformed or does not decode to exactly one hunk.
  bool Decode(uint32_t tag, const uint8_t* in, size_t in_bytes, uint8_t* out);

  // Frames whose sync and parity were rebuilt so far.
  uint64_t ecc_frames_rebuilt() const { return ecc_frames_rebuilt_; }

 private:
  struct State;
  bool DecodeCdLzmaOrDeflate(bool lzma, const uint8_t* in, size_t in_bytes, uint8_t* out);
  bool DecodeCdFlac(const uint8_t* in, size_t in_bytes, uint8_t* out);
  bool Inflate(const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_bytes);
  bool Unlzma(const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_bytes);
  // FLAC frames to 16-bit stereo samples (out_bytes / 4 of them), written
  // big- or little-endian; *consumed gets the bytes of `in` the frames used.
  bool Unflac(const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_bytes, bool big_endian,
              size_t* consumed);

  std::unique_ptr<State> state_;
  uint32_t hunk_bytes_ = 0;
  uint32_t frames_ = 0;
  std::vector<uint8_t> sectors_;   // frames x 2,352
  std::vector<uint8_t> subcode_;   // frames x 96
  uint64_t ecc_frames_rebuilt_ = 0;
};

}  // namespace PS1

#endif
