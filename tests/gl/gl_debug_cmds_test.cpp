// The debug server's OpenGL commands on a live pipeline: the GPU-side copy
// read back by gl_fbo_peek agrees with the CPU-side vram_peek, the whole
// comparison finds nothing, and the coherency ring names what happened.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "debug/control_test_util.h"
#include "debug/debug_test_util.h"
#include "gl_test_util.h"
#include "gpu/gpu_test_util.h"
#include "raster/raster_test_util.h"
#include "runtime/gpu/gl_renderer.h"

using namespace gl_test;
using namespace gpu_test;
using namespace raster_test;

namespace {

using dbgtest::Json;

class GlDebugCommands : public GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    open_drawing_area();
    gl_renderer_flush_cpu_uploads();
  }
};

TEST_F(GlDebugCommands, PeeksAgreeAndTheRingNamesTheWork) {
  // Ring entries numbered below this come from the set-up and are ignored when the kinds are
  // collected.
  const uint64_t before = gl_renderer_coh_total();
  std::vector<uint32_t> upload = {0xA0000000u, xy(100, 50), wh(16, 8)};
  // Each word holds two pixels, the left one in the low half. 0x0421 is one step in all three
  // 5-bit channels: k = 1 gives 0x0842 on the left and 0x0C63 + 0x8000 = 0x8C63 on the right. From
  // k = 16 the right sum exceeds 16 bits and the shift drops the carry.
  for (uint32_t k = 0; k < 64; ++k) upload.push_back(((2 * k + 1) * 0x0421u + 0x8000u) << 16 | ((2 * k * 0x0421u) & 0x7FFFu));
  send(upload);
  send({0x600000FFu, xy(120, 50), wh(12, 6)});  // a red rectangle beside it

  // Spans the upload (x 100 to 115), the untouched gap and the red rectangle (x 120 to 131).
  const char* rect = R"({"x":100,"y":50,"w":32,"h":8})";
  const Json fbo = dbgtest::parse_reply(ctltest::run("gl_fbo_peek", rect));
  const Json cpu = dbgtest::parse_reply(ctltest::run("vram_peek", rect));
  ASSERT_TRUE(fbo["ok"].boolean);
  EXPECT_EQ(fbo["hex"].str(), cpu["hex"].str());
  // Four hex digits for each 16-bit pixel.
  EXPECT_EQ(fbo["hex"].str().size(), 32u * 8 * 4);
  EXPECT_EQ(fbo["pending"][0].u64(), 0u) << "the peek flushed the uploads";

  const std::string diff = ctltest::run("gl_vram_diff", "{}");
  const Json d = dbgtest::parse_reply(diff);
  EXPECT_EQ(d["mismatches"].u64(), 0u) << diff;
  // With no mismatch the box keeps its starting values, a minimum of 1024 and a maximum of -1.
  EXPECT_EQ(d["bbox"][0].u64(), 1024u);
  EXPECT_EQ(d["bbox"][2].i64(), -1);
  EXPECT_EQ(d["samples_xy_fbo_cpu"].size(), 0u);

  const Json ring = dbgtest::parse_reply(ctltest::run("gl_coh_ring", "{\"n\":8192}"));
  std::set<std::string> kinds;
  for (const Json& e : ring["events"].items) {
    // e[0] is the record's running number and e[2] the name of its kind.
    if (e[0].u64() >= before) kinds.insert(e[2].str());
  }
  for (const char* k : {"upload", "draw", "peek", "diff"}) EXPECT_EQ(kinds.count(k), 1u) << k;
  // No frame number reaches this minimum, so the list is empty while the total is still reported.
  const Json later = dbgtest::parse_reply(ctltest::run("gl_coh_ring", "{\"n\":8192,\"frame_min\":2147483647}"));
  EXPECT_EQ(later["events"].size(), 0u);
  EXPECT_EQ(later["total"].u64(), ring["total"].u64()) << "listing records nothing";
}

}  // namespace
