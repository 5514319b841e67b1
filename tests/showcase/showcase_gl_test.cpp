// The showcase on the OpenGL renderer: a frame of the scene, read back from
// the renderer's VRAM at the vertical blank that ends it, against the same
// frame of the software renderer's headless run, within the tolerance of a
// second rasterizer that the renderer's own tests use.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "gl_test_util.h"
#include "support/psx_harness.h"
#include "support/test_support.h"

#include <stb/stb_image.h>

namespace {

std::string disc(const char* name) { return std::string(PSX_SHOWCASE_DISC) + "/" + name; }

// The frame as 15-bit words (5 bits a channel), or nothing.
std::vector<uint16_t> shot_15bit(const std::string& path, int* w, int* h) {
  std::vector<uint16_t> out;
  int n = 0;
  uint8_t* p = stbi_load(path.c_str(), w, h, &n, 3);
  if (!p) return out;
  for (int i = 0; i < *w * *h; ++i) {
    const uint8_t* c = &p[3 * i];
    out.push_back(static_cast<uint16_t>(c[0] >> 3 | (c[1] >> 3) << 5 | (c[2] >> 3) << 10));
  }
  stbi_image_free(p);
  return out;
}

// One compiled boot that ends at frame 307, its frame 160 written to folder.
psx_test::RunResult boot(const std::string& folder, const std::vector<std::string>& renderer) {
  std::filesystem::create_directories(folder + "/cards");
  std::vector<std::string> args = {"--game", disc("game.toml"), "--bios", psx_test::guest_rom("discboot"),
                                   "--disc", disc("showcase.cue"), "--memcard-dir", folder + "/cards"};
  args.insert(args.begin(), renderer.begin(), renderer.end());
  // The display and GL libraries keep allocations until exit: no leak report.
  std::map<std::string, std::string> env = {{"ASAN_OPTIONS", "detect_leaks=0"},
                                            {"PSX_SHOWCASE_PADS", "260:select"},
                                            {"PSX_SHOWCASE_SHOT", "160:" + folder + "/frame160.png"},
                                            {"XDG_RUNTIME_DIR", folder}};
  return psx_test::run_process(PSX_SHOWCASE_COMPILED_EXE, args, env, folder, {"PSX_HEADLESS", "PSX_NO_LAUNCHER"});
}

TEST(ShowcaseGl, TheSceneMatchesTheSoftwareRendererWithinTheRasterTolerance) {
  psx_test::TempDir dir;
  const psx_test::RunResult sw = boot(dir.path() + "/software", {"--headless"});
  ASSERT_EQ(sw.exit_code, 0) << sw.out << sw.err;
  // A window under the test command's X server: a missing display fails.
  const psx_test::RunResult gl = boot(dir.path() + "/opengl", {"--no-launcher", "--renderer", "opengl"});
  ASSERT_EQ(gl.exit_code, 0) << gl.out << gl.err;
  ASSERT_NE(gl.out.find("psxbrenmark: GL GPU pipeline ready"), std::string::npos) << gl.out;

  int w = 0, h = 0, gw = 0, gh = 0;
  const std::vector<uint16_t> want = shot_15bit(dir.path() + "/software/frame160.png", &w, &h);
  const std::vector<uint16_t> got = shot_15bit(dir.path() + "/opengl/frame160.png", &gw, &gh);
  ASSERT_EQ(w, 320);
  ASSERT_EQ(h, 240);
  ASSERT_EQ(gw, w);
  ASSERT_EQ(gh, h);
  // The mesh, the rays and the HUD are all drawn: most of the frame is not
  // its background colour.
  int lit = 0;
  for (uint16_t p : want) lit += p != want[0];
  EXPECT_GT(lit, w * h / 4);
  // Gouraud shading and dithering as in the renderer's scene tests: three
  // 5-bit steps, anything on an edge of the reference.
  const gl_test::ImageDiff d = gl_test::compare_images(got.data(), want.data(), w, w, h, 3);
  EXPECT_EQ(d.over_tolerance, 0) << gl_test::describe(d);
}

}  // namespace
