#include "frontend/bezel_art.h"

#include <stb/stb_image.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <vector>

namespace PSXBrenmarkV4 {
namespace {

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The bytes a PNG's image data inflates to: one filter byte and the packed
// samples of every row, of each Adam7 pass when interlaced.
uint64_t png_raw_bytes(uint32_t w, uint32_t h, int bits_per_pixel, bool interlaced) {
  auto part = [&](uint64_t pw, uint64_t ph) { return pw && ph ? ph * (1 + (pw * bits_per_pixel + 7) / 8) : 0; };
  if (!interlaced) return part(w, h);
  static const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                  {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  uint64_t total = 0;
  for (const auto& p : kPass) total += part((w + p[2] - 1 - p[0]) / p[2], (h + p[3] - 1 - p[1]) / p[3]);
  return total;
}

// stb_image inflates a PNG's image data into a buffer it doubles for as
// long as the stream goes on, whatever the header says: a stream that
// inflates past what the header's picture needs is refused here, unstored.
bool png_stream_fits(const uint8_t* bytes, size_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (size < 8 || std::memcmp(bytes, kSignature, 8) != 0) return true;  // another format: bounded by its size
  uint64_t limit = 0;
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  std::vector<uint8_t> sink(64 * 1024);
  uint64_t out = 0;
  bool ok = true, header = false, ended = false;
  for (size_t at = 8; ok && at < size;) {
    // A chunk running past the file: stb_image would size its buffer by
    // the length claimed before finding the bytes missing.
    const uint32_t length = size - at >= 8 ? be32(bytes + at) : 0;
    if (size - at < 12 || length > size - at - 12) {
      ok = false;
      break;
    }
    const uint8_t* type = bytes + at + 4;
    const uint8_t* body = type + 4;
    if (std::memcmp(type, "IHDR", 4) == 0 && length >= 13) {
      static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
      const int colour = body[9];
      const int channels = colour < 7 ? kChannels[colour] : 0;
      limit = png_raw_bytes(be32(body), be32(body + 4), channels * body[8], body[12] != 0);
      header = true;
    } else if (std::memcmp(type, "CgBI", 4) == 0) {
      ok = false;  // Apple's variant: raw deflate, not read here
    } else if (std::memcmp(type, "IDAT", 4) == 0 && header && !ended) {
      z.next_in = const_cast<Bytef*>(body);
      z.avail_in = length;
      while (ok && z.avail_in) {
        z.next_out = sink.data();
        z.avail_out = static_cast<uInt>(sink.size());
        const int r = inflate(&z, Z_NO_FLUSH);
        out += sink.size() - z.avail_out;
        ok = out <= limit && (r == Z_OK || r == Z_STREAM_END || r == Z_BUF_ERROR);
        if (r == Z_STREAM_END) ended = true;
        if (r != Z_OK) break;
      }
    } else if (std::memcmp(type, "IEND", 4) == 0) {
      break;
    }
    at += 12 + size_t(length);
  }
  inflateEnd(&z);
  return ok;
}

}  // namespace

unsigned char* bezel_decode(const uint8_t* bytes, size_t size, int* w, int* h) {
  *w = *h = 0;
  if (!bytes || size == 0 || size > static_cast<size_t>(INT_MAX)) return nullptr;
  const int n = static_cast<int>(size);
  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes, n, &width, &height, &channels) || width < 1 || height < 1 ||
      width > kBezelMaxSide || height > kBezelMaxSide ||
      static_cast<size_t>(width) * static_cast<size_t>(height) * 4 > kBezelMaxPixelBytes ||
      !png_stream_fits(bytes, size)) {
    return nullptr;
  }
  unsigned char* pixels = stbi_load_from_memory(bytes, n, &width, &height, &channels, 4);
  if (!pixels) return nullptr;
  *w = width;
  *h = height;
  return pixels;
}

}  // namespace PSXBrenmarkV4
