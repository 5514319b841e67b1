/*
 * Turns 16-bit pixel words into text maps, counts and PNG pictures, and keeps a second copy of the
 * render targets for pixel-exact comparison. ReferenceTargets::reset fills the live targets with
 * noise and copies them; a test then draws through the renderer and, by its own means, into the
 * copies, and vram_same and hr_same compare the two. RasterTest opens the drawing area before a
 * test and afterwards puts scale, wide surfaces and backdrop stretch back to fixed values, as
 * these are global.
 */
#include "raster_test_util.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/gpu/sw_raster.h"

namespace raster_test {

std::string coverage_of(const uint16_t* words, int stride, int x, int y, int w, int h) {
  std::string out;
  for (int j = 0; j < h; ++j) {
    if (j) out += '|';
    // Any non-zero word counts, so a black pixel with only bit 15 set (0x8000) shows as '#'.
    for (int i = 0; i < w; ++i) out += words[(size_t)(y + j) * stride + x + i] ? '#' : '.';
  }
  return out;
}

std::string coverage(int x, int y, int w, int h) { return coverage_of(gpu_get_vram(), 1024, x, y, w, h); }

int count_set(int x, int y, int w, int h) {
  int n = 0;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) n += gpu_test::vram(x + i, y + j) != 0;
  return n;
}

void open_drawing_area() { gpu_test::send({0xE3000000u, 0xE4000000u | 511u << 10 | 1023u, 0xE5000000u}); }

static void put_be32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += (char)((v >> (8 * i)) & 0xFF);
}

static void put_chunk(std::string& png, const char* type, const std::string& data) {
  put_be32(png, (uint32_t)data.size());
  const std::string body = std::string(type, 4) + data;
  png += body;
  // The CRC covers the type and the data but not the length, which counts the data alone.
  put_be32(png, crc32_compute(body.data(), body.size()));
}

bool write_png(const std::string& path, const uint16_t* words, int stride, int x, int y, int w, int h) {
  std::string raw;
  raw.reserve((size_t)(w * 3 + 1) * h);
  for (int j = 0; j < h; ++j) {
    // Each PNG row starts with a filter byte, 0 for unfiltered, hence the w * 3 + 1 bytes reserved
    // per row.
    raw += '\0';
    for (int i = 0; i < w; ++i) {
      const uint16_t p = words[(size_t)(y + j) * stride + x + i];
      for (int c = 0; c < 3; ++c) {
        const int v = (p >> (5 * c)) & 31;
        // Repeating the top bits in the low ones spans the full range: 31 gives 248 | 7 = 255, 16
        // gives 128 | 4 = 132.
        raw += (char)((v << 3) | (v >> 2));
      }
    }
  }
  uLongf packed_len = compressBound((uLong)raw.size());
  std::string packed(packed_len, '\0');
  if (compress(reinterpret_cast<Bytef*>(packed.data()), &packed_len, reinterpret_cast<const Bytef*>(raw.data()),
               (uLong)raw.size()) != Z_OK)
    return false;
  // compress has replaced the upper bound in packed_len with the real size.
  packed.resize(packed_len);
  std::string ihdr;
  put_be32(ihdr, (uint32_t)w);
  put_be32(ihdr, (uint32_t)h);
  // The explicit length keeps the zero bytes, which would otherwise end the string.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  put_chunk(png, "IHDR", ihdr);
  put_chunk(png, "IDAT", packed);
  put_chunk(png, "IEND", "");
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

void dump_png_if_asked(const std::string& name, int x, int y, int w, int h) {
  const char* dir = std::getenv("PSX_RASTER_PNG_DIR");
  if (!dir || !*dir) return;
  write_png(std::string(dir) + "/" + name + ".png", gpu_get_vram(), 1024, x, y, w, h);
}

void ReferenceTargets::reset(uint32_t seed) {
  auto next = [&seed]() {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  uint16_t* v = gpu_get_vram();
  for (int i = 0; i < 1024 * 512; ++i) {
    const uint32_t r = next();
    v[i] = r % 10 == 0 ? 0 : (uint16_t)(r >> 4);
  }
  sw_set_draw_area(3, 2, 1018, 505);
  sw_target_vram(&vram);
  vram_ref.assign(v, v + 1024 * 512);
  vram_t = vram;
  vram_t.pixels = vram_ref.data();
  has_hr = sw_target_hires(&hr) != 0;
  hr_ref.clear();
  if (has_hr) {
    const size_t n = (size_t)hr.width * hr.height;
    for (size_t i = 0; i < n; ++i) hr.pixels[i] = (uint16_t)next();
    hr_ref.assign(hr.pixels, hr.pixels + n);
    hr_t = hr;
    hr_t.pixels = hr_ref.data();
  }
}

SwTexture ReferenceTargets::texture(int tpage, int clut_x, int clut_y) const {
  SwTexture tex;
  sw_texture_setup(&tex, tpage, clut_x, clut_y);
  // Keeps the row's offset but moves it into vram_ref, so texels follow what the test drew there,
  // not the renderer's output.
  tex.rows = vram_ref.data() + (tex.rows - gpu_get_vram());
  tex.clut_row = vram_ref.data() + (tex.clut_row - gpu_get_vram());
  return tex;
}

bool ReferenceTargets::vram_same() const { return std::equal(vram_ref.begin(), vram_ref.end(), vram.pixels); }

bool ReferenceTargets::hr_same(int y0, int y1) const {
  if (!has_hr) return true;
  // Clamping turns the default y1 of 1 << 30 into the full height.
  const size_t a = (size_t)std::clamp(y0, 0, hr.height) * hr.width, b = (size_t)std::clamp(y1, 0, hr.height) * hr.width;
  return std::equal(hr_ref.begin() + a, hr_ref.begin() + b, hr.pixels + a);
}

void RasterTest::SetUp() {
  GpuTest::SetUp();
  open_drawing_area();
  gpu_test::calls().clear();
}

void RasterTest::TearDown() {
  sw_renderer_set_scale(1);
  sw_wide_configure(0, 0);
  g_ws_bd_stretch_on = 1;
  g_ws_bd_stretch_pct = 0;
  GpuTest::TearDown();
}

}  // namespace raster_test
