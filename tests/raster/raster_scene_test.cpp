// Larger scenes fed through GP0, pinned by the CRC-32 of what they draw once
// reviewed by eye (run with PSX_RASTER_PNG_DIR set to get the pictures).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "raster_test_util.h"
#include "runtime/gpu/sw_raster.h"

using namespace gpu_test;
using namespace raster_test;

namespace {

using RasterScene = RasterTest;

TEST_F(RasterScene, EveryPrimitiveKind) {
  scene_upload_textures();
  scene_draw();
  dump_png_if_asked("scene_1x", 0, 0, 320, 240);
  EXPECT_EQ(crc32_compute(gpu_get_vram(), 1024 * 512 * 2), 0xB72CF317u);
}

TEST_F(RasterScene, EveryPrimitiveKindAtScale3) {
  sw_renderer_set_scale(3);
  scene_upload_textures();
  scene_draw();
  if (const char* dir = std::getenv("PSX_RASTER_PNG_DIR"))
    write_png(std::string(dir) + "/scene_3x.png", g_hr, g_hr_w, 0, 0, 960, 720);
  uint32_t crc = 0xFFFFFFFFu;
  for (int y = 0; y < 720; ++y) crc = crc32_update(crc, g_hr + (size_t)y * g_hr_w, 960 * 2);
  EXPECT_EQ(~crc, 0xFF8F2DD7u);
  EXPECT_EQ(crc32_compute(gpu_get_vram(), 1024 * 512 * 2), 0xB72CF317u) << "VRAM is drawn as at scale 1";
}

TEST_F(RasterScene, FilteredAtScale2) {
  sw_renderer_set_scale(2);
  sw_set_texture_filter(1);
  scene_upload_textures();
  scene_draw();
  if (const char* dir = std::getenv("PSX_RASTER_PNG_DIR"))
    write_png(std::string(dir) + "/scene_2x_filtered.png", g_hr, g_hr_w, 0, 0, 640, 480);
  uint32_t crc = 0xFFFFFFFFu;
  for (int y = 0; y < 480; ++y) crc = crc32_update(crc, g_hr + (size_t)y * g_hr_w, 640 * 2);
  EXPECT_EQ(~crc, 0x2E9CBE90u);
  EXPECT_EQ(crc32_compute(gpu_get_vram(), 1024 * 512 * 2), 0x9C1025D4u);
  sw_set_texture_filter(0);
}

// The same scenes drawn with the row kernels of every instruction set the
// host has: the same pictures, at 1x and in the 3x hi-res copy.
TEST_F(RasterScene, EveryInstructionSetDrawsTheSameScenes) {
  const int saved = sw_row_isa();
  for (int isa : {SW_ISA_SSE2, SW_ISA_AVX2}) {
    if (sw_row_isa_set(isa) != isa) continue;
    TearDown();
    SetUp();
    sw_renderer_set_scale(3);
    scene_upload_textures();
    scene_draw();
    uint32_t crc = 0xFFFFFFFFu;
    for (int y = 0; y < 720; ++y) crc = crc32_update(crc, g_hr + (size_t)y * g_hr_w, 960 * 2);
    EXPECT_EQ(~crc, 0xFF8F2DD7u) << "isa " << isa;
    EXPECT_EQ(crc32_compute(gpu_get_vram(), 1024 * 512 * 2), 0xB72CF317u) << "isa " << isa;
  }
  sw_row_isa_set(saved);
}

}  // namespace
