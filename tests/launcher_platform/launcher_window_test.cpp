// The launcher window under Xvfb: the fitted size, the OpenGL 3.3 core
// context, metrics, textures read back from the GPU, and the failure lines
// and SDL's state on a video driver without OpenGL.
#include <gtest/gtest.h>

#include <GL/gl.h>
#include <SDL.h>
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/launcher_platform.h"
#include "support/test_support.h"

namespace {

// Each case runs in a process of its own (CTest), so switches set here do
// not outlive it; they are still put back for a run of the whole binary.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, had_ = true;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (had_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  const char* name_;
  std::string old_;
  bool had_ = false;
};

// The window size the display's usable area gives a 1100 x 880 request
// (1100 x 880 itself on the test command's 1280 x 1024 screen).
void display_fit(int* w, int* h) {
  SDL_Rect r{0, 0, 0, 0};
  ASSERT_EQ(SDL_GetDisplayUsableBounds(0, &r), 0) << SDL_GetError();
  launcher_platform_fit_size(1100, 880, r.w, r.h, w, h);
}

class LauncherWindow : public ::testing::Test {
 protected:
  void TearDown() override {
    launcher_platform_close(&p_);
    launcher_platform_set_quit_sdl(1);
  }
  LauncherPlatform p_{};
};

TEST_F(LauncherWindow, OpensAFittedWindowWithAnOpenGl33CoreContext) {
  ASSERT_TRUE(launcher_platform_open(&p_, "Demo - Launcher", 1100, 880));
  ASSERT_NE(p_.window, nullptr);
  ASSERT_NE(p_.gl_context, nullptr);
  int w = 0, h = 0;
  display_fit(&w, &h);
  EXPECT_EQ(p_.window_w, w);
  EXPECT_EQ(p_.window_h, h);
  EXPECT_EQ(p_.drawable_w, w);
  EXPECT_EQ(p_.drawable_h, h);
  EXPECT_GE(p_.scale, 1.0f);
  EXPECT_STREQ(SDL_GetWindowTitle(p_.window), "Demo - Launcher");
  int major = 0, minor = 0, profile = 0;
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, &major);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, &minor);
  SDL_GL_GetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, &profile);
  EXPECT_GE(major * 10 + minor, 33);
  EXPECT_EQ(profile, SDL_GL_CONTEXT_PROFILE_CORE);
  launcher_platform_present(&p_);

  launcher_platform_close(&p_);
  EXPECT_EQ(p_.window, nullptr);
  EXPECT_EQ(p_.gl_context, nullptr);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);  // quit SDL is the default
}

TEST_F(LauncherWindow, UsableBoundsFromTheEnvironment) {
  {
    ScopedEnv bounds("LNG_FORCE_USABLE_BOUNDS", "1280x800");
    ASSERT_TRUE(launcher_platform_open(&p_, nullptr, 1100, 880));
    EXPECT_EQ(p_.window_w, 920);
    EXPECT_EQ(p_.window_h, 736);
    EXPECT_STREQ(SDL_GetWindowTitle(p_.window), "Launcher");
    launcher_platform_close(&p_);
  }
  // Values that are not two positive numbers fall back to the display's.
  for (const char* bad : {"0x800", "wide", "1280"}) {
    ScopedEnv bounds("LNG_FORCE_USABLE_BOUNDS", bad);
    ASSERT_TRUE(launcher_platform_open(&p_, nullptr, 1100, 880));
    int w = 0, h = 0;
    display_fit(&w, &h);
    EXPECT_EQ(p_.window_w, w) << bad;
    EXPECT_EQ(p_.window_h, h) << bad;
    launcher_platform_close(&p_);
  }
}

TEST_F(LauncherWindow, ForcedScaleSizesTheWindowAndTheMetrics) {
  ScopedEnv bounds("LNG_FORCE_USABLE_BOUNDS", "800x600");  // ignored under a forced scale
  ScopedEnv scale("LNG_FORCE_SCALE", "2");
  ASSERT_TRUE(launcher_platform_open(&p_, nullptr, 1100, 880));
  int w = 0, h = 0;
  SDL_GetWindowSize(p_.window, &w, &h);
  EXPECT_EQ(w, 2200);
  EXPECT_EQ(h, 1760);
  EXPECT_FLOAT_EQ(p_.scale, 2.0f);
  EXPECT_EQ(p_.window_w, p_.drawable_w / 2);
  EXPECT_EQ(p_.window_h, p_.drawable_h / 2);
}

TEST_F(LauncherWindow, MetricsFollowAResize) {
  ASSERT_TRUE(launcher_platform_open(&p_, nullptr, 1100, 880));
  SDL_SetWindowSize(p_.window, 900, 700);
  launcher_platform_refresh_metrics(&p_);
  EXPECT_EQ(p_.window_w, 900);
  EXPECT_EQ(p_.window_h, 700);
  EXPECT_EQ(p_.drawable_w, 900);
  EXPECT_EQ(p_.drawable_h, 700);
  launcher_platform_refresh_metrics(nullptr);
  LauncherPlatform closed{};
  launcher_platform_refresh_metrics(&closed);
  EXPECT_EQ(closed.window_w, 0);
}

// The texture's pixels as the GPU holds them.
std::vector<unsigned char> read_back(const LauncherTexture& t) {
  std::vector<unsigned char> px(static_cast<size_t>(t.width) * t.height * 4);
  glBindTexture(GL_TEXTURE_2D, t.id);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
  glBindTexture(GL_TEXTURE_2D, 0);
  return px;
}

TEST_F(LauncherWindow, ColourKeyClearsAlphaWithinTheTolerance) {
  ASSERT_TRUE(launcher_platform_open(&p_, nullptr, 640, 480));
  psx_test::TempDir dir;
  // Top-left is the key (255, 0, 255); the other pixels differ from it by
  // 0, 1, 2 and 3 in one channel, with assorted alphas.
  const unsigned char rgba[] = {
      255, 0, 255, 255,  255, 0, 255, 77,  254, 0, 255, 255,  255, 2, 255, 200,
      255, 0, 252, 255,  10,  20, 30, 40,
  };
  const std::string png = dir.file("keyed.png");
  ASSERT_TRUE(stbi_write_png(png.c_str(), 3, 2, 4, rgba, 12));

  LauncherTexture plain = launcher_texture_load(png.c_str());
  ASSERT_NE(plain.id, 0u);
  EXPECT_EQ(plain.width, 3);
  EXPECT_EQ(plain.height, 2);
  EXPECT_EQ(read_back(plain), std::vector<unsigned char>(std::begin(rgba), std::end(rgba)));

  const struct {
    int tolerance;
    unsigned char alphas[6];
  } cases[] = {
      {0, {0, 0, 255, 200, 255, 40}},
      {-5, {0, 0, 255, 200, 255, 40}},  // below 0 counts as 0
      {2, {0, 0, 0, 0, 255, 40}},
      {3, {0, 0, 0, 0, 0, 40}},
  };
  for (const auto& c : cases) {
    LauncherTexture keyed = launcher_texture_load_colorkey(png.c_str(), c.tolerance);
    ASSERT_NE(keyed.id, 0u);
    const std::vector<unsigned char> px = read_back(keyed);
    for (int i = 0; i < 6; ++i) {
      EXPECT_EQ(px[i * 4 + 3], c.alphas[i]) << "tolerance " << c.tolerance << " pixel " << i;
      EXPECT_EQ(px[i * 4], rgba[i * 4]);  // colours stay
    }
    launcher_texture_free(&keyed);
    EXPECT_EQ(keyed.id, 0u);
    EXPECT_EQ(keyed.width, 3);  // the size stays
  }
  launcher_texture_free(&plain);
  launcher_texture_free(&plain);  // id 0: nothing
  launcher_texture_free(nullptr);

  const LauncherTexture missing = launcher_texture_load(dir.file("none.png").c_str());
  EXPECT_EQ(missing.id, 0u);
  EXPECT_EQ(missing.width, 0);
  EXPECT_EQ(missing.height, 0);
  EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(LauncherWindow, IconFromAnImageFile) {
  ASSERT_TRUE(launcher_platform_open(&p_, nullptr, 640, 480));
  psx_test::TempDir dir;
  const unsigned char rgba[16] = {1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255, 10, 11, 12, 255};
  const std::string png = dir.file("icon.png");
  ASSERT_TRUE(stbi_write_png(png.c_str(), 2, 2, 4, rgba, 8));
  launcher_platform_set_icon(&p_, png.c_str());
  // Missing pieces are ignored silently.
  launcher_platform_set_icon(&p_, dir.file("none.png").c_str());
  launcher_platform_set_icon(&p_, "");
  launcher_platform_set_icon(&p_, nullptr);
  launcher_platform_set_icon(nullptr, png.c_str());
  launcher_platform_present(nullptr);
}

// The dummy video driver has no OpenGL: the window cannot be created. SDL is
// shut down only when asked to, and only when this open started it.
TEST_F(LauncherWindow, NoOpenGlDriverFailsWithTheCreateWindowLine) {
  ScopedEnv driver("SDL_VIDEODRIVER", "dummy");
  for (int quit : {0, 1}) {
    launcher_platform_set_quit_sdl(quit);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(launcher_platform_open(&p_, "x", 1100, 880));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[launcher] SDL_CreateWindow failed: ", 0), 0u) << err;
    EXPECT_EQ(p_.window, nullptr);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO) != 0, quit == 0) << "quit " << quit;
    SDL_Quit();
  }
  EXPECT_FALSE(launcher_platform_open(nullptr, "x", 1100, 880));
}

// An open whose SDL_Init failed owns no SDL: closing leaves the SDL that
// someone else started.
TEST_F(LauncherWindow, ClosingNeverQuitsAnSdlItDidNotStart) {
  {
    ScopedEnv bad("SDL_VIDEODRIVER", "no-such-driver");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(launcher_platform_open(&p_, "x", 1100, 880));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[launcher] SDL_Init failed: ", 0), 0u) << err;
  }
  ScopedEnv dummy("SDL_VIDEODRIVER", "dummy");
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0);
  launcher_platform_close(&p_);
  EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  SDL_Quit();
}

}  // namespace
