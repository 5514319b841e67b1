// Bezel artwork decoding: pictures within the limits decode to RGBA; one
// whose header claims more is refused before a pixel is decoded.
#include <gtest/gtest.h>
#include <stb/stb_image.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "frontend/bezel_art.h"

namespace {

using PSXBrenmarkV4::bezel_decode;

void put32(std::vector<uint8_t>* out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out->push_back(static_cast<uint8_t>(v >> s));
}

void chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
  put32(out, static_cast<uint32_t>(data.size()));
  const size_t at = out->size();
  out->insert(out->end(), type, type + 4);
  out->insert(out->end(), data.begin(), data.end());
  put32(out, static_cast<uint32_t>(crc32(0, out->data() + at, static_cast<uInt>(out->size() - at))));
}

// An RGB picture of w x h pixels, each row the same: red rising with x.
std::vector<uint8_t> png(uint32_t w, uint32_t h) {
  std::vector<uint8_t> row(1 + size_t(w) * 3, 0);
  for (uint32_t x = 0; x < w; ++x) row[1 + x * 3] = static_cast<uint8_t>(x);
  std::vector<uint8_t> raw;
  raw.reserve(row.size() * h);
  for (uint32_t y = 0; y < h; ++y) raw.insert(raw.end(), row.begin(), row.end());
  std::vector<uint8_t> z(compressBound(static_cast<uLong>(raw.size())));
  uLongf zn = static_cast<uLongf>(z.size());
  EXPECT_EQ(compress2(z.data(), &zn, raw.data(), static_cast<uLong>(raw.size()), 1), Z_OK);
  z.resize(zn);
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32(&ihdr, w);
  put32(&ihdr, h);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(&out, "IHDR", ihdr);
  chunk(&out, "IDAT", z);
  chunk(&out, "IEND", {});
  return out;
}

// The sanitizer's allocation hooks: the largest block asked for while armed.
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*)) __attribute__((weak));
bool s_armed = false;
size_t s_largest = 0;
void on_malloc(const volatile void*, size_t size) {
  if (s_armed && size > s_largest) s_largest = size;
}
void on_free(const volatile void*) {}

// Refused without one allocation near what the file claims.
void expect_refused_in_little_memory(const std::vector<uint8_t>& file, const char* what) {
  static const bool hooked =
      __sanitizer_install_malloc_and_free_hooks && __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
  if (!hooked) GTEST_SKIP() << "needs the sanitizer's allocation hooks";
  int w = -1, h = -1;
  s_largest = 0;
  s_armed = true;
  unsigned char* px = bezel_decode(file.data(), file.size(), &w, &h);
  s_armed = false;
  EXPECT_EQ(px, nullptr) << what;
  EXPECT_LT(s_largest, size_t(64) << 20) << what << ": an allocation sized by the file's claim";
  if (px) stbi_image_free(px);
}

TEST(BezelArt, PicturesWithinTheLimitsDecode) {
  for (const auto& [w, h] : {std::pair{64u, 32u}, std::pair{8192u, 1u}, std::pair{1u, 8192u}}) {
    const std::vector<uint8_t> file = png(w, h);
    int dw = -1, dh = -1;
    unsigned char* px = bezel_decode(file.data(), file.size(), &dw, &dh);
    ASSERT_NE(px, nullptr) << w << "x" << h;
    EXPECT_EQ(dw, static_cast<int>(w));
    EXPECT_EQ(dh, static_cast<int>(h));
    const size_t last = (size_t(h - 1) * w + (w - 1)) * 4;
    EXPECT_EQ(px[last], static_cast<uint8_t>(w - 1));
    EXPECT_EQ(px[last + 3], 255);
    stbi_image_free(px);
  }
}

// Each of these decodes to a picture past a limit: a side over 8192, or more
// than 128 MiB of RGBA.
TEST(BezelArt, PicturesPastTheLimitsAreRefused) {
  for (const auto& [w, h] : {std::pair{8193u, 1u}, std::pair{1u, 8193u}, std::pair{8192u, 4097u}}) {
    const std::vector<uint8_t> file = png(w, h);
    int dw = -1, dh = -1;
    EXPECT_EQ(bezel_decode(file.data(), file.size(), &dw, &dh), nullptr) << w << "x" << h;
    EXPECT_EQ(dw, 0);
    EXPECT_EQ(dh, 0);
  }
  const std::string junk = "not a picture";
  int dw = -1, dh = -1;
  EXPECT_EQ(bezel_decode(reinterpret_cast<const uint8_t*>(junk.data()), junk.size(), &dw, &dh), nullptr);
  EXPECT_EQ(bezel_decode(nullptr, 0, &dw, &dh), nullptr);
}

// A 1 x 1 picture whose image data inflates to 512 MiB: stb_image would
// grow its buffer for as long as the stream goes on. Refused before that.
TEST(BezelArt, ImageDataPastThePictureIsRefusedUninflated) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  put32(&ihdr, 1);
  put32(&ihdr, 1);
  ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
  chunk(&out, "IHDR", ihdr);
  z_stream z{};
  ASSERT_EQ(deflateInit(&z, 9), Z_OK);
  const std::vector<uint8_t> zeros(1 << 20, 0);
  std::vector<uint8_t> idat(1 << 20);
  size_t used = 0;
  for (int i = 0; i < 512; ++i) {
    z.next_in = const_cast<Bytef*>(zeros.data());
    z.avail_in = static_cast<uInt>(zeros.size());
    const int flush = i == 511 ? Z_FINISH : Z_NO_FLUSH;
    do {
      z.next_out = idat.data() + used;
      z.avail_out = static_cast<uInt>(idat.size() - used);
      deflate(&z, flush);
      used = idat.size() - z.avail_out;
    } while (z.avail_in || (flush == Z_FINISH && z.avail_out == 0));
  }
  deflateEnd(&z);
  idat.resize(used);
  chunk(&out, "IDAT", idat);
  chunk(&out, "IEND", {});

  expect_refused_in_little_memory(out, "an image stream inflating to 512 MiB");
}

// A chunk claiming more bytes than the file holds: stb_image would size its
// buffer by the claim. Refused whether it comes first or after the image
// data ended.
TEST(BezelArt, AChunkPastTheFileIsRefused) {
  const std::vector<uint8_t> good = png(9, 1);
  std::vector<uint8_t> head(good.begin(), good.begin() + 33);  // signature and IHDR
  for (const bool after : {false, true}) {
    std::vector<uint8_t> file = after ? std::vector<uint8_t>(good.begin(), good.end() - 12) : head;
    put32(&file, 600u << 20);
    file.insert(file.end(), {'I', 'D', 'A', 'T', 0x78, 0x9C});
    expect_refused_in_little_memory(file, after ? "after the image data" : "the first image data");
  }
}

// Little- and big-endian fields for the other formats' headers.
void le(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void be(std::vector<uint8_t>* out, uint32_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A black w x h picture in another format stb_image reads: its header and
// its pixel data, as an encoder writes it.
struct Picture {
  std::vector<uint8_t> header, data;
};

Picture bmp(uint32_t w, uint32_t h) {
  Picture p;
  p.header = {'B', 'M'};
  le(&p.header, 54 + w * h * 3, 4);
  le(&p.header, 0, 4);
  le(&p.header, 54, 4);
  for (uint32_t v : {40u, w, h}) le(&p.header, v, 4);
  le(&p.header, 1, 2);
  le(&p.header, 24, 2);
  for (int i = 0; i < 6; ++i) le(&p.header, 0, 4);
  p.data.assign(size_t(h) * ((w * 3 + 3) & ~3u), 0);
  return p;
}

// Uncompressed, or in runs of 128 pixels.
Picture tga(uint32_t w, uint32_t h, bool runs) {
  Picture p;
  p.header = {0, 0, static_cast<uint8_t>(runs ? 10 : 2), 0, 0, 0, 0, 0, 0, 0, 0, 0};
  le(&p.header, w, 2);
  le(&p.header, h, 2);
  p.header.insert(p.header.end(), {24, 0});
  if (!runs) {
    p.data.assign(size_t(w) * h * 3, 0);
  } else {
    for (size_t left = size_t(w) * h; left; left -= std::min<size_t>(left, 128)) {
      p.data.insert(p.data.end(), {static_cast<uint8_t>(0x80 + std::min<size_t>(left, 128) - 1), 0, 0, 0});
    }
  }
  return p;
}

Picture ppm(uint32_t w, uint32_t h) {
  Picture p;
  const std::string head = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  p.header.assign(head.begin(), head.end());
  p.data.assign(size_t(w) * h * 3, 0);
  return p;
}

Picture psd(uint32_t w, uint32_t h) {
  Picture p;
  p.header = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0};
  be(&p.header, 3, 2);
  be(&p.header, h, 4);
  be(&p.header, w, 4);
  be(&p.header, 8, 2);
  be(&p.header, 3, 2);
  for (int i = 0; i < 3; ++i) be(&p.header, 0, 4);
  be(&p.header, 0, 2);  // raw planes
  p.data.assign(size_t(w) * h * 3, 0);
  return p;
}

// Each row's four channels in runs of 127.
Picture hdr(uint32_t w, uint32_t h) {
  Picture p;
  const std::string head = "#?RADIANCE\nFORMAT=32-bit_rle_rgbe\n\n-Y " + std::to_string(h) + " +X " +
                           std::to_string(w) + "\n";
  p.header.assign(head.begin(), head.end());
  for (uint32_t y = 0; y < h; ++y) {
    p.data.insert(p.data.end(), {2, 2, static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)});
    for (int c = 0; c < 4; ++c) {
      for (uint32_t left = w; left; left -= std::min(left, 127u)) {
        p.data.insert(p.data.end(), {static_cast<uint8_t>(128 + std::min(left, 127u)), 0});
      }
    }
  }
  return p;
}

// A picture file cut short: stb_image reads the bytes it lacks as zeros, so
// a header alone decoded to a picture of any size within the limits (a
// 40-byte TGA to 4304 x 3855, half a gigabyte and five seconds under the
// sanitizers). Whole, each decodes; short of its pixel data, it is refused.
TEST(BezelArt, PicturesCutShortAreRefused) {
  const struct {
    const char* name;
    Picture picture;
  } cases[] = {
      {"BMP", bmp(640, 200)},          {"TGA", tga(640, 200, false)}, {"TGA in runs", tga(640, 200, true)},
      {"PPM", ppm(640, 200)},          {"PSD", psd(640, 200)},        {"HDR in runs", hdr(640, 200)},
  };
  for (const auto& c : cases) {
    std::vector<uint8_t> file = c.picture.header;
    file.insert(file.end(), c.picture.data.begin(), c.picture.data.end());
    int w = -1, h = -1;
    unsigned char* px = bezel_decode(file.data(), file.size(), &w, &h);
    EXPECT_NE(px, nullptr) << c.name << " whole";
    EXPECT_EQ(w, px ? 640 : 0) << c.name;
    EXPECT_EQ(h, px ? 200 : 0) << c.name;
    if (px) stbi_image_free(px);
    for (const size_t keep : {c.picture.data.size() / 2, size_t(0)}) {
      file.resize(c.picture.header.size() + keep);
      px = bezel_decode(file.data(), file.size(), &w, &h);
      EXPECT_EQ(px, nullptr) << c.name << " with " << keep << " of " << c.picture.data.size() << " bytes of pixels";
      if (px) stbi_image_free(px);
    }
  }

  // The fuzzing finds (TGAs), and headers alone claiming an 8192 x 4096
  // GIF and JPEG.
  const std::vector<uint8_t> found = {0x00, 0x00, 0x0b, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0x45, 0x51, 0xd0, 0x10,
                                      0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f, 0x0f,
                                      0x0f, 0x00, 0x00, 0x00, 0x48, 0x01, 0x44, 0x52, 0x00, 0xd4, 0x00, 0x01};
  expect_refused_in_little_memory(found, "a 40-byte TGA of 4304 x 3855");
  // A header shorter than its 18 bytes: the missing last one reads as zero.
  const std::vector<uint8_t> short_header = {0x00, 0x00, 0x0b, 0x48, 0x44, 0x78, 0xa2, 0xf0, 0x41,
                                             0x0f, 0xf0, 0x07, 0xf0, 0x0f, 0x4b, 0x14, 0x0f};
  expect_refused_in_little_memory(short_header, "a 17-byte TGA of 4080 x 5195");
  // A first byte of 0xFF is no JPEG without its start marker.
  const std::vector<uint8_t> ff_first = {0xff, 0x00, 0x0b, 0x49, 0x4c, 0xc4, 0x5d, 0x9c, 0x0f, 0x41, 0x54,
                                         0x81, 0x44, 0x0d, 0x00, 0x0f, 0x0f, 0x44, 0x5d, 0x12, 0x17, 0xaa};
  expect_refused_in_little_memory(ff_first, "a 22-byte TGA of 3396 x 3840 whose ID length is 255");
  std::vector<uint8_t> gif = {'G', 'I', 'F', '8', '9', 'a'};
  le(&gif, 8192, 2);
  le(&gif, 4096, 2);
  gif.insert(gif.end(), {0, 0, 0, ','});
  for (uint32_t v : {0u, 0u, 8192u, 4096u}) le(&gif, v, 2);
  gif.insert(gif.end(), {0, 2, 2, 0x44, 0x01, 0x00, ';'});
  expect_refused_in_little_memory(gif, "a GIF header");
  std::vector<uint8_t> jpeg = {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x0B, 0x08};
  be(&jpeg, 4096, 2);
  be(&jpeg, 8192, 2);
  jpeg.insert(jpeg.end(), {0x01, 0x01, 0x11, 0x00, 0xFF, 0xD9});
  expect_refused_in_little_memory(jpeg, "a JPEG header");
}

}  // namespace
