// Context creation, the entry-point resolver, the swap interval, the
// internal scale and shutdown.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "gl_test_util.h"
#include "raster/raster_test_util.h"
#include "platform/hash.h"
#include "runtime/gpu/gl_api.h"
#include "runtime/gpu/gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"

using namespace gl_test;
using namespace gpu_test;
using namespace raster_test;

namespace {

// Tests that create the context themselves.
class GlPipeline : public GlTest {
 protected:
  // Keeps the base set-up from creating a context, so a test can first choose the resolver, the
  // scale or dual raster.
  bool starts_pipeline() const override { return false; }
  void TearDown() override {
    // The resolver outlives the test object, so the default is put back here; otherwise the next
    // context would also lack the hidden entry point.
    gl_api_set_resolver(nullptr);
    GlTest::TearDown();
  }
  // The log lines of a context creation at the given scale.
  std::string start_logged(int scale = 1) {
    ::testing::internal::CaptureStdout();
    start_window(scale);
    ok_ = gl_renderer_init_context(window_);
    // Pushes buffered log lines out before the capture ends, or they would be absent from the
    // returned text.
    std::fflush(stdout);
    return ::testing::internal::GetCapturedStdout();
  }
  // Returns void because the ASSERT macros leave the function with a plain return; the result of
  // the context creation goes into ok_ instead.
  void start_window(int scale) {
    setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 0);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    window_ = SDL_CreateWindow("psxbrenmark test", 0, 0, 320, 240, SDL_WINDOW_OPENGL);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    // Has to come before the context is created, since that is when a requested scale takes
    // effect.
    gr_set_scale(scale);
  }
  int ok_ = 0;
};

// The resolver is a plain function and cannot capture, so the name to hide is passed here. It must
// be set before the resolver is installed, as strcmp needs a valid string.
const char* s_hidden = nullptr;

void* hiding_resolver(const char* name) {
  return std::strcmp(name, s_hidden) == 0 ? nullptr : gl_api_default_resolve(name);
}

TEST_F(GlPipeline, ReadyPipelineLogsItsScale) {
  const std::string out = start_logged(2);
  EXPECT_EQ(ok_, 1);
  EXPECT_NE(out.find("psxbrenmark: OpenGL context created ("), std::string::npos) << out;
  EXPECT_NE(out.find("psxbrenmark: GL GPU pipeline ready (internal scale 2x, mask-bit stencil, texture window, GPU "
                     "copy/upload)\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(gr_scale(), 2);
}

TEST_F(GlPipeline, DualRasterPipelineSaysSo) {
  // Set before the context is created, so the log line already describes the dual-raster pipeline.
  gl_renderer_set_cpu_auth_dual(1);
  const std::string out = start_logged(1);
  EXPECT_NE(out.find("psxbrenmark: GL GPU pipeline ready (dual-raster, internal scale 1x, SW@1x authority, no FBO "
                     "readback)\n"),
            std::string::npos)
      << out;
}

TEST_F(GlPipeline, MissingRequiredEntryPointFallsBackToSoftware) {
  s_hidden = "glBindFragDataLocationIndexed";
  gl_api_set_resolver(hiding_resolver);
  const std::string out = start_logged();
  EXPECT_EQ(ok_, 0);
  EXPECT_NE(out.find("psxbrenmark: GL pipeline init failed \u2014 falling back to software renderer\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(gl_renderer_has_context(), 0);
  EXPECT_EQ(gl_renderer_pipeline_ready(), 0);
  // GL_BACKEND still draws: through its software twin.
  open_drawing_area();
  scene_upload_textures();
  scene_draw();
  // The twin draws straight into the CPU copy, so the checksum over its 1 MiB needs no readback
  // first.
  EXPECT_EQ(crc32_compute(gpu_get_vram(), 1024 * 512 * 2), 0xB72CF317u);
}

TEST_F(GlPipeline, MissingTimerQueryEntryPointStillBuildsThePipeline) {
  // Timer queries are optional, unlike the entry point hidden in the previous test.
  s_hidden = "glQueryCounter";
  gl_api_set_resolver(hiding_resolver);
  start_logged();
  EXPECT_EQ(ok_, 1);
  EXPECT_EQ(gl_renderer_pipeline_ready(), 1);
}

TEST_F(GlPipeline, RefusedAdaptiveSwapIntervalBecomesOne) {
  start_logged();
  gl_renderer_set_swap_interval(-1);
  // A driver may accept or refuse -1. SDL's own answer decides which result is expected: -1 if
  // accepted, otherwise 1.
  const int applied = SDL_GL_GetSwapInterval();
  EXPECT_EQ(gl_renderer_get_swap_interval(), applied == -1 ? -1 : 1);
  gl_renderer_set_swap_interval(0);
  EXPECT_EQ(gl_renderer_get_swap_interval(), 0);
}

TEST_F(GlPipeline, RequestedScaleWaitsForTheNextContext) {
  start_logged(1);
  gr_set_scale(3);
  // The running pipeline keeps the scale its images were made with; the request is applied by the
  // second init below.
  EXPECT_EQ(gr_scale(), 1);
  gl_renderer_shutdown();
  ASSERT_EQ(gl_renderer_init_context(window_), 1);
  EXPECT_EQ(gr_scale(), 3);
  std::vector<uint8_t> px(4);
  // At scale 3 the image is 3072 x 1536, so this is its last pixel and can be read only if the
  // image really has that size.
  EXPECT_EQ(gl_renderer_read_hires_for_tests(3071, 1535, 1, 1, px.data()), 1);
}

TEST_F(GlPipeline, ShutdownReadsTheDrawingBack) {
  start_logged();
  open_drawing_area();
  send({0x027C1F00u, xy(32, 16), wh(16, 8)});
  EXPECT_EQ(vram(40, 20), 0) << "the CPU copy waits for a read";
  gl_renderer_shutdown();
  // The pixel arrives in the CPU copy without any read in between, so shutdown did the readback
  // while the context still existed.
  EXPECT_EQ(vram(40, 20), gpu_rgb24_to_15(0x7C1F00u));
  EXPECT_EQ(gl_renderer_has_context(), 0);
}

}  // namespace
