#include "frontend/bezel_art.h"

#include <stb/stb_image.h>
#include <zlib.h>

#include <algorithm>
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

uint64_t ceil_div(uint64_t a, uint64_t b) { return (a + b - 1) / b; }

// The fewest bytes a GIF's LZW codes take for `pixels`: the k-th code after
// a clear stands for at most k pixels (4096 once the table is full) and
// takes at least a width that grows with the table.
uint64_t gif_least_bytes(uint64_t pixels) {
  uint64_t covered = 0, bits = 0;
  for (uint64_t k = 1; covered < pixels; ++k) {
    if (k > 4096) {
      const uint64_t codes = ceil_div(pixels - covered, 4096);
      return ceil_div(bits + codes * 12, 8);
    }
    covered += k;
    int width = 0;
    while ((uint64_t(2) << width) <= k + 1) ++width;
    bits += width > 1 ? width - 1 : 1;
  }
  return ceil_div(bits, 8);
}

// The file's bytes as stb_image reads them: zeros past the end.
struct Header {
  const uint8_t* bytes;
  size_t size;
  uint32_t operator[](uint64_t i) const { return i < size ? bytes[i] : 0; }
  uint32_t le16(uint64_t i) const { return (*this)[i] | (*this)[i + 1] << 8; }
  uint32_t le32(uint64_t i) const { return le16(i) | le16(i + 2) << 16; }
  uint32_t be16(uint64_t i) const { return (*this)[i] << 8 | (*this)[i + 1]; }
  uint32_t be32(uint64_t i) const { return be16(i) << 16 | be16(i + 2); }
  bool starts(const char* magic) const {
    const size_t n = std::strlen(magic);
    return size >= n && std::memcmp(bytes, magic, n) == 0;
  }
};

// The fewest bytes a file of this format holds for a w x h picture, at
// its densest coding (longest runs, one-bit codes); 0 when not known.
// stb_image reads the bytes a file lacks as zeros, so a header alone would
// decode to a picture of any size within the limits.
uint64_t least_file_bytes(const Header& b, uint64_t w, uint64_t h) {
  const uint64_t pixels = w * h;
  if (b[0] == 0xFF) {
    size_t i = 1;
    while (i < b.size && b[i] == 0xFF) ++i;
    // Each 8 x 8 block of the fullest component codes its DC in a bit or more.
    if (b[i] == 0xD8) return ceil_div(ceil_div(w, 8) * ceil_div(h, 8), 8);
  }
  if (b.starts("BM")) {
    const uint32_t bits = b.le32(14) == 12 ? b.le16(24) : b.le16(28);
    return ceil_div(pixels * std::max(bits, 1u), 8);
  }
  if (b.starts("GIF8")) return gif_least_bytes(pixels);
  if (b.starts("8BPS")) {
    // After three sized blocks, the planes: a byte per sample, or runs of
    // up to 128 pixels per two bytes after a count per row of each channel.
    uint64_t at = 26;
    for (int block = 0; block < 3; ++block) at += 4 + uint64_t(b.be32(at));
    const uint64_t channels = std::max(b.be16(12), 1u);
    if (b.be16(at) == 0) return pixels * channels;
    return h * channels * 2 + std::min<uint64_t>(channels, 4) * 2 * ceil_div(pixels, 128);
  }
  if (b.starts("\x53\x80\xF6\x34")) return h * 2 * ceil_div(w, 65535);  // a run per row
  if (b.starts("P5") || b.starts("P6")) return pixels * (b[1] == '6' ? 3 : 1);
  if (b.starts("#?RADIANCE\n") || b.starts("#?RGBE\n")) {
    // Rows of 8 to 32767 pixels may run-length code each channel in runs of 127.
    return w >= 8 && w < 32768 ? h * (4 + 4 * 2 * ceil_div(w, 127)) : pixels * 4;
  }
  if (b[1] <= 1) {
    // TGA: image types 1 to 3 are raw, 9 to 11 runs of up to 128 pixels.
    const uint64_t bytes_per_pixel = std::max<uint64_t>(ceil_div(b[16], 8), 1);
    if (b[2] >= 1 && b[2] <= 3) return pixels * bytes_per_pixel;
    if (b[2] >= 9 && b[2] <= 11) return ceil_div(pixels, 128) * (1 + bytes_per_pixel);
  }
  return 0;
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
      least_file_bytes({bytes, size}, uint64_t(width), uint64_t(height)) > size || !png_stream_fits(bytes, size)) {
    return nullptr;
  }
  unsigned char* pixels = stbi_load_from_memory(bytes, n, &width, &height, &channels, 4);
  if (!pixels) return nullptr;
  *w = width;
  *h = height;
  return pixels;
}

}  // namespace PSXBrenmarkV4
