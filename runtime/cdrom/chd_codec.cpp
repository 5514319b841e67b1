/*
 * Turns one stored hunk back into raw bytes with zlib, liblzma or libFLAC. Init has to succeed
 * first: it sizes the scratch buffers from the hunk length and sets up the decoders, which later
 * calls reuse. Decode then picks a path by codec tag. Plain codecs write straight to the output,
 * while the CD ones unpack sector data and subcode as two separate streams into scratch buffers
 * and interleave them frame by frame. A stream that yields too little to fill its output counts as
 * a failure.
 */
#include "runtime/cdrom/chd_codec.h"

#include "runtime/cdrom/cd_ecc.h"

#include <FLAC/stream_decoder.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>

namespace PS1 {
namespace {

constexpr uint32_t kFlacSampleRate = 44100;
constexpr size_t kFlacHeaderBytes = 42;

// What the FLAC callbacks work on during one Unflac call.
struct FlacJob {
  // Stands in front of the hunk's bare FLAC frames, so that libFLAC sees a complete stream.
  uint8_t header[kFlacHeaderBytes];
  const uint8_t* data = nullptr;
  size_t data_bytes = 0;
  size_t pos = 0;  // over header then data
  uint8_t* out = nullptr;
  // Counts stereo pairs of 4 bytes, as does samples_done.
  size_t samples_wanted = 0;
  size_t samples_done = 0;
  bool big_endian = true;
  // Set by the callbacks. flac_error has no return value, so this flag is its way to make Unflac
  // give up.
  bool failed = false;
};

// Serves header and data as one continuous stream, with pos running across both. End of stream is
// reported only when nothing was copied, so a short last read still reaches the decoder.
FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes,
                                        void* user) {
  auto* job = static_cast<FlacJob*>(user);
  const size_t total = kFlacHeaderBytes + job->data_bytes;
  size_t n = 0;
  while (n < *bytes && job->pos < total) {
    if (job->pos < kFlacHeaderBytes) {
      buffer[n++] = job->header[job->pos++];
    } else {
      size_t chunk = std::min(*bytes - n, total - job->pos);
      std::memcpy(buffer + n, job->data + (job->pos - kFlacHeaderBytes), chunk);
      n += chunk;
      job->pos += chunk;
    }
  }
  *bytes = n;
  return n ? FLAC__STREAM_DECODER_READ_STATUS_CONTINUE : FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
}

// libFLAC derives its decode position from this offset less the input it has buffered but not
// used. Unflac depends on that position to find where the frames end.
FLAC__StreamDecoderTellStatus flac_tell(const FLAC__StreamDecoder*, FLAC__uint64* offset, void* user) {
  *offset = static_cast<const FlacJob*>(user)->pos;
  return FLAC__STREAM_DECODER_TELL_STATUS_OK;
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const buffer[], void* user) {
  auto* job = static_cast<FlacJob*>(user);
  const uint32_t n = frame->header.blocksize;
  // Checked before anything is written, so a block that is too long cannot run past the output.
  // samples_done never passes samples_wanted, so the subtraction cannot wrap.
  if (frame->header.channels != 2 || frame->header.bits_per_sample != 16 ||
      n > job->samples_wanted - job->samples_done) {
    job->failed = true;
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;
  }
  uint8_t* o = job->out + job->samples_done * 4;
  const FLAC__int32* l = buffer[0];
  const FLAC__int32* r = buffer[1];
  // A left sample of 0x1234 is stored as 12 34 here, and as 34 12 in the other branch.
  if (job->big_endian) {
    for (uint32_t i = 0; i < n; ++i, o += 4) {
      o[0] = static_cast<uint8_t>(l[i] >> 8);
      o[1] = static_cast<uint8_t>(l[i]);
      o[2] = static_cast<uint8_t>(r[i] >> 8);
      o[3] = static_cast<uint8_t>(r[i]);
    }
  } else {
    for (uint32_t i = 0; i < n; ++i, o += 4) {
      o[0] = static_cast<uint8_t>(l[i]);
      o[1] = static_cast<uint8_t>(l[i] >> 8);
      o[2] = static_cast<uint8_t>(r[i]);
      o[3] = static_cast<uint8_t>(r[i] >> 8);
    }
  }
  job->samples_done += n;
  return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

// libFLAC carries on after a lost sync or a bad frame checksum; the flag turns either into a
// failed hunk.
void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void* user) {
  static_cast<FlacJob*>(user)->failed = true;
}

// The block size chdman's encoder uses for `bytes` of samples: a quarter of
// them (16-bit stereo), halved while above 2,352. The stream header must
// state it: libFLAC rejects the frames of a stream declared with larger blocks.
uint32_t flac_block_size(size_t bytes) {
  // 18,816 bytes give 4,704, halved once to 2,352; 4,096 bytes give 1,024 and stay there.
  uint32_t b = static_cast<uint32_t>(bytes / 4);
  while (b > 2352) b /= 2;
  return b;
}

// "fLaC" and a last-block STREAMINFO: 16-bit stereo at 44,100 Hz.
void flac_stream_header(uint8_t* h, uint32_t block_size) {
  // 42 bytes are the 4-byte marker, a 4-byte block header and 34 bytes of STREAMINFO. Frame sizes
  // and MD5 stay zero, which FLAC reads as unknown.
  std::memset(h, 0, kFlacHeaderBytes);
  std::memcpy(h, "fLaC", 4);
  h[4] = 0x80;  // last metadata block, type STREAMINFO
  h[7] = 34;    // its length
  h[8] = static_cast<uint8_t>(block_size >> 8);
  h[9] = static_cast<uint8_t>(block_size);
  // Minimum and maximum block size are equal, as for a stream of fixed-size blocks.
  h[10] = h[8];
  h[11] = h[9];
  // sample rate (20 bits), channels - 1 (3), bits - 1 (5), total samples (36: unknown)
  const uint64_t v = (uint64_t{kFlacSampleRate} << 44) | (uint64_t{1} << 41) | (uint64_t{15} << 36);
  // Stored big-endian in bytes 18 to 25, directly after the block and frame size fields.
  for (int i = 0; i < 8; ++i) h[18 + i] = static_cast<uint8_t>(v >> (56 - 8 * i));
}

}  // namespace

// Owns the library decoders for the life of the codecs. It must stay at one address: the FLAC
// decoder keeps a pointer to flac_job, and lzma_filters points at lzma_options.
struct ChdCodecs::State {
  z_stream zs{};
  bool zs_ready = false;
  lzma_stream ls = LZMA_STREAM_INIT;
  lzma_options_lzma lzma_options{};
  lzma_filter lzma_filters[2]{};
  FLAC__StreamDecoder* flac = nullptr;
  FlacJob flac_job;

  ~State() {
    // inflateEnd needs a stream that was initialised, hence the flag; lzma_end accepts one that
    // still holds LZMA_STREAM_INIT.
    if (zs_ready) inflateEnd(&zs);
    lzma_end(&ls);
    if (flac) FLAC__stream_decoder_delete(flac);
  }
};

bool chd_codec_supported(uint32_t tag) {
  switch (tag) {
    case kChdCodecCdlz: case kChdCodecCdzl: case kChdCodecCdfl:
    case kChdCodecZlib: case kChdCodecLzma: case kChdCodecFlac:
      return true;
    default:
      return false;
  }
}

bool chd_codec_is_cd(uint32_t tag) {
  return tag == kChdCodecCdlz || tag == kChdCodecCdzl || tag == kChdCodecCdfl;
}

ChdCodecs::ChdCodecs() = default;
ChdCodecs::~ChdCodecs() = default;

bool ChdCodecs::Init(uint32_t hunk_bytes) {
  state_ = std::make_unique<State>();
  hunk_bytes_ = hunk_bytes;
  // 0 marks a hunk that is not a whole number of frames. Decode then refuses the CD codecs, while
  // the plain ones still work.
  frames_ = hunk_bytes % kCdFrameBytes == 0 ? hunk_bytes / kCdFrameBytes : 0;
  sectors_.assign(static_cast<size_t>(frames_) * kCdSectorBytes, 0);
  subcode_.assign(static_cast<size_t>(frames_) * kCdSubcodeBytes, 0);

  State& s = *state_;
  // Negative window bits select raw deflate, with no zlib header or checksum around it.
  if (inflateInit2(&s.zs, -MAX_WBITS) != Z_OK) return false;
  s.zs_ready = true;

  // LZMA1 as chdman codes hunks: lc 3, lp 0, pb 2, no end marker; a
  // dictionary of one hunk covers every distance inside one.
  if (lzma_lzma_preset(&s.lzma_options, 0)) return false;
  // Small hunks are raised to the smallest dictionary liblzma accepts.
  s.lzma_options.dict_size = std::max<uint32_t>(hunk_bytes, LZMA_DICT_SIZE_MIN);
  s.lzma_options.lc = 3;
  s.lzma_options.lp = 0;
  s.lzma_options.pb = 2;
  s.lzma_filters[0] = {LZMA_FILTER_LZMA1, &s.lzma_options};
  // Ends the filter chain; liblzma reads the array up to this entry.
  s.lzma_filters[1] = {LZMA_VLI_UNKNOWN, nullptr};

  s.flac = FLAC__stream_decoder_new();
  if (!s.flac) return false;
  FLAC__stream_decoder_set_md5_checking(s.flac, false);
  // The callbacks are bound once to flac_job, which Unflac refills for each hunk.
  if (FLAC__stream_decoder_init_stream(s.flac, flac_read, nullptr, flac_tell, nullptr, nullptr, flac_write,
                                       nullptr, flac_error, &s.flac_job) != FLAC__STREAM_DECODER_INIT_STATUS_OK)
    return false;
  return true;
}

bool ChdCodecs::Inflate(const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_bytes) {
  z_stream& zs = state_->zs;
  if (inflateReset(&zs) != Z_OK) return false;
  zs.next_in = const_cast<Bytef*>(in);
  zs.avail_in = static_cast<uInt>(in_bytes);
  zs.next_out = out;
  zs.avail_out = static_cast<uInt>(out_bytes);
  // If the output fills before the end of the stream is seen, Z_FINISH reports Z_BUF_ERROR, so
  // that code is accepted below. Short or damaged data leaves avail_out above zero and fails.
  const int r = inflate(&zs, Z_FINISH);
  // Done when the hunk is full; trailing input is tolerated.
  return zs.avail_out == 0 && (r == Z_STREAM_END || r == Z_OK || r == Z_BUF_ERROR);
}

bool ChdCodecs::Unlzma(const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_bytes) {
  lzma_stream& ls = state_->ls;
  // Re-initialising the same stream keeps its dictionary allocation.
  if (lzma_raw_decoder(&ls, state_->lzma_filters) != LZMA_OK) return false;
  ls.next_in = in;
  ls.avail_in = in_bytes;
  ls.next_out = out;
  ls.avail_out = out_bytes;
  // With no end marker in the data, a full output is the normal way to finish. An early stream end
  // leaves room in it and fails the final test.
  while (ls.avail_out > 0) {
    const size_t before_in = ls.avail_in, before_out = ls.avail_out;
    const lzma_ret r = lzma_code(&ls, LZMA_RUN);
    if (r != LZMA_OK && r != LZMA_STREAM_END) return false;
    if (r == LZMA_STREAM_END) break;
    if (ls.avail_in == before_in && ls.avail_out == before_out) return false;  // input ran out
  }
  return ls.avail_out == 0;
}

bool ChdCodecs::Unflac(const uint8_t* in, size_t in_bytes, uint8_t* out, size_t out_bytes,
                       bool big_endian, size_t* consumed) {
  State& s = *state_;
  FlacJob& job = s.flac_job;
  // Rebuilt for each call because the block size depends on the output length.
  flac_stream_header(job.header, flac_block_size(out_bytes));
  job.data = in;
  job.data_bytes = in_bytes;
  // The reset below does not rewind the input, as there is no seek callback, so the position has
  // to return to 0 here.
  job.pos = 0;
  job.out = out;
  job.samples_wanted = out_bytes / 4;
  job.samples_done = 0;
  job.big_endian = big_endian;
  job.failed = false;
  if (!FLAC__stream_decoder_reset(s.flac)) return false;
  // Consumes just the made-up header; audio starts with the loop below.
  if (!FLAC__stream_decoder_process_until_end_of_metadata(s.flac) || job.failed) return false;
  while (job.samples_done < job.samples_wanted) {
    if (!FLAC__stream_decoder_process_single(s.flac) || job.failed) return false;
    const FLAC__StreamDecoderState st = FLAC__stream_decoder_get_state(s.flac);
    // Leaving early is not success in itself: the sample count after the loop decides.
    if (st == FLAC__STREAM_DECODER_END_OF_STREAM || st == FLAC__STREAM_DECODER_ABORTED) break;
  }
  if (job.samples_done != job.samples_wanted) return false;
  FLAC__uint64 position = 0;
  // The position includes the 42 made-up header bytes, so 1,042 means 1,000 bytes of `in` were
  // used.
  if (!FLAC__stream_decoder_get_decode_position(s.flac, &position) || position < kFlacHeaderBytes ||
      position - kFlacHeaderBytes > in_bytes)
    return false;
  *consumed = static_cast<size_t>(position - kFlacHeaderBytes);
  return true;
}

bool ChdCodecs::DecodeCdLzmaOrDeflate(bool lzma, const uint8_t* in, size_t in_bytes, uint8_t* out) {
  // [ECC bitmap][base length: 2 or 3 bytes][base stream][subcode stream]
  const size_t bitmap_bytes = (frames_ + 7) / 8;
  // With 8 frames and a hunk under 65,536 bytes, the bitmap takes 1 byte and the length 2, so the
  // base stream starts at byte 3.
  const size_t length_bytes = hunk_bytes_ < 65536 ? 2 : 3;
  if (in_bytes < bitmap_bytes + length_bytes) return false;
  size_t base_bytes = 0;
  // The length is big-endian: 12 34 (hex) gives 4,660.
  for (size_t i = 0; i < length_bytes; ++i) base_bytes = (base_bytes << 8) | in[bitmap_bytes + i];
  const size_t header = bitmap_bytes + length_bytes;
  if (base_bytes > in_bytes - header) return false;
  const uint8_t* base = in + header;
  const bool ok = lzma ? Unlzma(base, base_bytes, sectors_.data(), sectors_.size())
                       : Inflate(base, base_bytes, sectors_.data(), sectors_.size());
  if (!ok) return false;
  // All input after the base stream is subcode, which is deflated even when the sectors use LZMA.
  if (!Inflate(base + base_bytes, in_bytes - header - base_bytes, subcode_.data(), subcode_.size()))
    return false;
  for (uint32_t f = 0; f < frames_; ++f) {
    uint8_t* frame = out + static_cast<size_t>(f) * kCdFrameBytes;
    std::memcpy(frame, &sectors_[static_cast<size_t>(f) * kCdSectorBytes], kCdSectorBytes);
    std::memcpy(frame + kCdSectorBytes, &subcode_[static_cast<size_t>(f) * kCdSubcodeBytes], kCdSubcodeBytes);
    // Bits run from the lowest up: frame 10 is mask 0x04 of byte 1. The rebuild works in place on
    // the output frame, so it follows the copies.
    if (in[f / 8] & (1u << (f % 8))) {
      cd_rebuild_sync_and_parity(frame);
      ++ecc_frames_rebuilt_;
    }
  }
  return true;
}

bool ChdCodecs::DecodeCdFlac(const uint8_t* in, size_t in_bytes, uint8_t* out) {
  size_t used = 0;
  if (!Unflac(in, in_bytes, sectors_.data(), sectors_.size(), true, &used)) return false;
  // No length field is stored in this layout; the subcode starts where the FLAC decoder stopped.
  if (!Inflate(in + used, in_bytes - used, subcode_.data(), subcode_.size())) return false;
  for (uint32_t f = 0; f < frames_; ++f) {
    uint8_t* frame = out + static_cast<size_t>(f) * kCdFrameBytes;
    std::memcpy(frame, &sectors_[static_cast<size_t>(f) * kCdSectorBytes], kCdSectorBytes);
    std::memcpy(frame + kCdSectorBytes, &subcode_[static_cast<size_t>(f) * kCdSubcodeBytes], kCdSubcodeBytes);
  }
  return true;
}

// `out` must have room for a whole hunk, and may be partly written when this returns false. Calls
// before Init fail.
bool ChdCodecs::Decode(uint32_t tag, const uint8_t* in, size_t in_bytes, uint8_t* out) {
  if (!state_) return false;
  switch (tag) {
    case kChdCodecCdlz:
    case kChdCodecCdzl:
      if (!frames_) return false;
      return DecodeCdLzmaOrDeflate(tag == kChdCodecCdlz, in, in_bytes, out);
    case kChdCodecCdfl:
      if (!frames_) return false;
      return DecodeCdFlac(in, in_bytes, out);
    case kChdCodecZlib:
      return Inflate(in, in_bytes, out, hunk_bytes_);
    case kChdCodecLzma:
      return Unlzma(in, in_bytes, out, hunk_bytes_);
    case kChdCodecFlac: {
      // The first byte gives the sample byte order, 'B' for big-endian and 'L' for little-endian.
      // The hunk must divide by 4, the size of one stereo sample.
      if (in_bytes < 1 || (in[0] != 'L' && in[0] != 'B') || hunk_bytes_ % 4) return false;
      size_t used = 0;
      // Nothing follows the frames in this layout, so the consumed count is dropped.
      return Unflac(in + 1, in_bytes - 1, out, hunk_bytes_, in[0] == 'B', &used);
    }
    default:
      return false;
  }
}

}  // namespace PS1
