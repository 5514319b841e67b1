/*
 * Encodes RGB pixels as a PNG file in memory and saves it. The size is worked out first, and the
 * encoder relies on it: the IDAT length is written before the data, so idat_length must match
 * exactly what the block loop emits. The encoder then writes the signature, IHDR, IDAT and IEND in
 * one forward pass, summing the raw bytes for Adler-32 as it goes. The file function allocates
 * that size, checks that the encoder returned the same number and passes the buffer to the atomic
 * writer.
 */
#include "platform/png_writer.h"

#include <cstring>
#include <limits>
#include <vector>

#include "platform/fileio.h"
#include "platform/hash.h"

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr size_t kBlockMax = 65535;
constexpr uint32_t kAdlerMod = 65521;
constexpr size_t kAdlerRun = 5552;  // bytes summed before the sums can overflow

void put_be32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}

struct Adler32 {
  uint32_t a = 1, b = 0;
  void update(const uint8_t* p, size_t n) {
    // The remainder is taken once per run, not per byte: starting below 65521, 5552 bytes of 255
    // bring b to at most 4294690200, which still fits 32 bits.
    while (n > 0) {
      const size_t run = n < kAdlerRun ? n : kAdlerRun;
      for (size_t i = 0; i < run; ++i) {
        a += p[i];
        b += a;
      }
      a %= kAdlerMod;
      b %= kAdlerMod;
      p += run;
      n -= run;
    }
  }
  uint32_t value() const { return b << 16 | a; }
};

// Raw image size (a filter byte per row), or 0 when it does not fit an IDAT
// chunk with its stored-block headers.
size_t raw_size(int width, int height) {
  if (width < 1 || height < 1) return 0;
  const uint64_t row = 3ull * static_cast<uint64_t>(width) + 1;
  const uint64_t raw = row * static_cast<uint64_t>(height);
  const uint64_t blocks = (raw + kBlockMax - 1) / kBlockMax;
  // The 6 is the two-byte zlib header plus the four-byte Adler-32. A 1 x 1 image has raw size 4 in
  // one block, so its IDAT holds 15 bytes and the file 72.
  if (raw + 5 * blocks + 6 > 0x7FFFFFFFull) return 0;
  return static_cast<size_t>(raw);
}

size_t idat_length(size_t raw) {
  const size_t blocks = (raw + kBlockMax - 1) / kBlockMax;
  return 2 + raw + 5 * blocks + 4;
}

}  // namespace

extern "C" {

size_t png_file_size(int width, int height) {
  const size_t raw = raw_size(width, height);
  if (!raw) return 0;
  return sizeof kSignature + (12 + 13) + (12 + idat_length(raw)) + 12;
}

size_t png_chunk(uint8_t* out, const char type[4], const uint8_t* data, uint32_t length) {
  put_be32(out, length);
  std::memcpy(out + 4, type, 4);
  // A zero length skips the copy, so data may then be null, as it is for IEND.
  if (length) std::memmove(out + 8, data, length);
  put_be32(out + 8 + length, ~crc32_update(0xFFFFFFFFu, out + 4, 4u + length));
  return 12u + length;
}

size_t png_encode_rgb(uint8_t* out, const uint8_t* rgb, int width, int height) {
  const size_t raw = raw_size(width, height);
  if (!raw) return 0;
  uint8_t* p = out;
  std::memcpy(p, kSignature, sizeof kSignature);
  p += sizeof kSignature;

  uint8_t ihdr[13];
  put_be32(ihdr, static_cast<uint32_t>(width));
  put_be32(ihdr + 4, static_cast<uint32_t>(height));
  ihdr[8] = 8;   // bit depth
  ihdr[9] = 2;   // truecolour RGB
  ihdr[10] = 0;  // deflate
  ihdr[11] = 0;  // adaptive filtering (every row: None)
  ihdr[12] = 0;  // no interlace
  p += png_chunk(p, "IHDR", ihdr, sizeof ihdr);

  // IDAT, built in place: the zlib stream follows the chunk header.
  const uint32_t length = static_cast<uint32_t>(idat_length(raw));
  uint8_t* chunk = p;
  put_be32(chunk, length);
  std::memcpy(chunk + 4, "IDAT", 4);
  uint8_t* z = chunk + 8;
  *z++ = 0x78;
  *z++ = 0x01;
  const size_t row_bytes = 3u * static_cast<size_t>(width);
  const size_t row_stride = row_bytes + 1;
  Adler32 adler;
  size_t pos = 0;  // position in the raw image
  while (pos < raw) {
    const size_t n = raw - pos < kBlockMax ? raw - pos : kBlockMax;
    // Stored-block header: the final-block flag, then the length and its complement, both
    // little-endian. A last block of 4 bytes starts 01 04 00 FB FF.
    z[0] = pos + n == raw ? 1 : 0;
    z[1] = static_cast<uint8_t>(n);
    z[2] = static_cast<uint8_t>(n >> 8);
    z[3] = static_cast<uint8_t>(~n);
    z[4] = static_cast<uint8_t>(~n >> 8);
    z += 5;
    uint8_t* block = z;
    size_t left = n;
    while (left > 0) {
      // Blocks may end in the middle of a row, so the place is derived anew from pos. With width 2
      // the stride is 7: pos 9 is row 1, x 2, which reads from rgb + 7 and takes at most 5 bytes.
      const size_t y = pos / row_stride;
      const size_t x = pos % row_stride;
      if (x == 0) {
        *z++ = 0;  // filter: None
        ++pos;
        --left;
        continue;
      }
      const size_t take = row_bytes - (x - 1) < left ? row_bytes - (x - 1) : left;
      std::memcpy(z, rgb + y * row_bytes + (x - 1), take);
      z += take;
      pos += take;
      left -= take;
    }
    // Adler-32 covers the filter bytes and pixels but not the block headers, hence the start at
    // block.
    adler.update(block, n);
  }
  put_be32(z, adler.value());
  z += 4;
  put_be32(z, ~crc32_update(0xFFFFFFFFu, chunk + 4, 4u + length));
  p = z + 4;

  p += png_chunk(p, "IEND", nullptr, 0);
  return static_cast<size_t>(p - out);
}

int png_write_rgb_file(const char* path, const uint8_t* rgb, int width, int height) {
  if (!path || !*path || !rgb) return 0;
  const size_t size = png_file_size(width, height);
  if (!size) return 0;
  std::vector<uint8_t> file;
  try {
    file.resize(size);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  if (png_encode_rgb(file.data(), rgb, width, height) != size) return 0;
  return platform::write_file_atomic(path, file.data(), size) ? 1 : 0;
}

}  // extern "C"
