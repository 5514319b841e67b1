// The window icon: the search as a function of its four inputs over
// temporary folders, the search done once per process, and the icon set on
// a window read back as _NET_WM_ICON through Xlib under Xvfb.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/png_writer.h"
#include "frontend/window_icon.h"
#include "platform/paths.h"
#include "support/test_support.h"

namespace {

void put_icon(const std::string& path) {
  const uint8_t rgb[3] = {1, 2, 3};
  ASSERT_EQ(png_write_rgb_file(path.c_str(), rgb, 1, 1), 1) << path;
}

TEST(WindowIcon, SearchOrder) {
  psx_test::TempDir dir;
  const std::string bin = dir.file("app/bin");
  ASSERT_EQ(system(("mkdir -p " + bin + "/assets " + dir.file("app/assets") + " " + dir.file("other")).c_str()), 0);
  const std::string exe = bin + "/psxbrenmark";
  const std::string in_assets = bin + "/assets/psxbrenmark.png";
  const std::string beside = bin + "/psxbrenmark.png";
  const std::string up = bin + "/../assets/psxbrenmark.png";
  put_icon(in_assets);
  put_icon(beside);
  put_icon(dir.file("app/assets/psxbrenmark.png"));
  EXPECT_EQ(window_icon_search(exe.c_str(), nullptr, nullptr, nullptr), in_assets);
  std::remove(in_assets.c_str());
  EXPECT_EQ(window_icon_search(exe.c_str(), nullptr, nullptr, nullptr), beside);
  std::remove(beside.c_str());
  // A folder of that name is not a regular file.
  ASSERT_EQ(mkdir(beside.c_str(), 0755), 0);
  EXPECT_EQ(window_icon_search(exe.c_str(), nullptr, nullptr, nullptr), up);

  // Without a module path: APPIMAGE, then argv0 (each made absolute), then
  // SDL's base path as it stands, then ".".
  const std::string other = dir.file("other");
  put_icon(other + "/psxbrenmark.png");
  const std::string appimage = bin + "/app.AppImage", argv_other = other + "/x", argv_bin = bin + "/x";
  const std::string other_slash = other + "/";
  struct Case {
    const char *module, *appimage, *argv0, *sdl_base;
    std::string want;
  } cases[] = {
      {"", appimage.c_str(), argv_other.c_str(), other.c_str(), up},
      {nullptr, "", argv_bin.c_str(), other.c_str(), up},
      {nullptr, nullptr, "", other_slash.c_str(), other + "/psxbrenmark.png"},
      {nullptr, nullptr, nullptr, nullptr, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(window_icon_search(c.module, c.appimage, c.argv0, c.sdl_base), c.want);
  }
  // A relative argv0 is made absolute from the working folder; "." is the
  // last base.
  {
    psx_test::TempDir cwd(true);
    put_icon(cwd.file("psxbrenmark.png"));
    const std::string here = platform::canonical_path(".");
    EXPECT_EQ(platform::canonical_path(window_icon_search(nullptr, nullptr, "psxbrenmark", nullptr)),
              here + "/psxbrenmark.png");
    EXPECT_EQ(window_icon_search(nullptr, nullptr, nullptr, nullptr), "./psxbrenmark.png");
  }
}

std::string s_module;
std::string module_reader() { return s_module; }

TEST(WindowIcon, FoundOnceAndSetOnTheWindow) {
  psx_test::TempDir dir;
  s_module = dir.file("psxbrenmark");
  platform::set_module_file_reader_for_tests(module_reader);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  psx_apply_window_icon(nullptr, nullptr);  // no window: no search either

  // A 2 x 1 icon: red, then half-transparent green.
  const std::string icon = dir.file("psxbrenmark.png");
  const uint8_t rgb[6] = {255, 0, 0, 0, 255, 0};
  ASSERT_EQ(png_write_rgb_file(icon.c_str(), rgb, 2, 1), 1);
  EXPECT_EQ(std::string(psx_window_icon_path(nullptr)), icon);
  std::remove(icon.c_str());
  EXPECT_EQ(std::string(psx_window_icon_path("/elsewhere/x")), icon);  // cached, whatever argv0 is
  ASSERT_EQ(png_write_rgb_file(icon.c_str(), rgb, 2, 1), 1);

  SDL_Window* w = SDL_CreateWindow("icon", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
  ASSERT_NE(w, nullptr);
  psx_apply_window_icon(w, nullptr);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(w, &info));
  ASSERT_EQ(info.subsystem, SDL_SYSWM_X11);
  Display* d = info.info.x11.display;
  XSync(d, False);
  Atom type = 0;
  int format = 0;
  unsigned long n = 0, after = 0;
  unsigned char* data = nullptr;
  ASSERT_EQ(XGetWindowProperty(d, info.info.x11.window, XInternAtom(d, "_NET_WM_ICON", False), 0, 64, False,
                               XA_CARDINAL, &type, &format, &n, &after, &data),
            Success);
  ASSERT_NE(data, nullptr);
  const unsigned long* v = reinterpret_cast<const unsigned long*>(data);
  ASSERT_EQ(n, 4u);
  EXPECT_EQ(v[0], 2u);
  EXPECT_EQ(v[1], 1u);
  EXPECT_EQ(v[2] & 0xFFFFFFFFu, 0xFFFF0000u);
  EXPECT_EQ(v[3] & 0xFFFFFFFFu, 0xFF00FF00u);
  XFree(data);

  // A file stb_image cannot read leaves the icon alone and prints nothing.
  SDL_Window* w2 = SDL_CreateWindow("icon2", 0, 0, 64, 48, SDL_WINDOW_HIDDEN);
  ASSERT_TRUE(psx_test::write_file(icon, "not a png"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  psx_apply_window_icon(w2, nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStdout() + testing::internal::GetCapturedStderr(), "");
  SDL_SysWMinfo info2;
  SDL_VERSION(&info2.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(w2, &info2));
  data = nullptr;
  XGetWindowProperty(d, info2.info.x11.window, XInternAtom(d, "_NET_WM_ICON", False), 0, 64, False, XA_CARDINAL,
                     &type, &format, &n, &after, &data);
  EXPECT_EQ(n, 0u);
  if (data) XFree(data);
  SDL_DestroyWindow(w2);
  SDL_DestroyWindow(w);
  platform::set_module_file_reader_for_tests(nullptr);
}

}  // namespace
