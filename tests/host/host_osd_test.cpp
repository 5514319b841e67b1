// The on-screen display: text and volume images, toast and status
// bookkeeping on the test clock, and the SDL drawing on a software renderer.
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>

#include "frontend/host_osd.h"
#include "support/test_clock.h"

namespace {

using psx_test::TestClock;

// Pixels are compared as whole 32-bit values, alpha byte included, so both colours carry 0xFF on
// top.
constexpr uint32_t kBg = 0xFF202020u;
constexpr uint32_t kInk = 0xFFFFFFFFu;

class HostOsd : public ::testing::Test {
 protected:
  void SetUp() override {
    // Whatever an earlier test left: expire it and take the last present.
    host_osd_set_status(nullptr);
    // 2^30 ms is about twelve days, far beyond the display times used here. The clock must move
    // before the next two calls: the first notices the expiry and the second acknowledges the
    // clearing present, so a test starts with nothing pending.
    clock_.advance_ms(1u << 30);
    host_osd_needs_present();
    host_osd_present_done();
    host_volume_set(100);
  }
  struct Image {
    uint32_t* px = nullptr;
    int w = 0, h = 0;
    int ok = 0;
  };
  static Image text() {
    Image i;
    i.ok = host_osd_image(&i.px, &i.w, &i.h);
    return i;
  }
  static Image volume() {
    Image i;
    i.ok = host_osd_volume_image(&i.px, &i.w, &i.h);
    return i;
  }
  // Copies the pixels out, so an image can be compared with one rendered later. The explicit
  // length keeps zero bytes, and a missing image gives an empty string.
  static std::string text_pixels() {
    Image i = text();
    return i.ok ? std::string(reinterpret_cast<const char*>(i.px), static_cast<size_t>(i.w) * i.h * 4) : "";
  }
  TestClock clock_;
};

TEST_F(HostOsd, TextImageGeometry) {
  host_osd_push("A!", 1000);
  Image i = text();
  ASSERT_EQ(i.ok, 1);
  // Each character takes a 16-pixel cell and each side a 4-pixel margin: 2 * 16 + 8 = 40. The
  // height is 16 + 8 = 24.
  EXPECT_EQ(i.w, 2 * 16 + 8);
  EXPECT_EQ(i.h, 24);
  // 'A' row 0 is 0x0C: bits 2 and 3, each a 2 x 2 block from x = 4 + 2b.
  for (int y = 4; y < 6; ++y) {
    for (int x = 0; x < i.w; ++x) {
      const bool ink = x >= 8 && x < 12;
      // The second cell starts at x = 4 + 16 = 20, so bits 3 and 4 cover x = 26 to 29.
      const bool bang = x >= 4 + 16 + 6 && x < 4 + 16 + 10;  // '!' row 0 is 0x18: bits 3 and 4
      EXPECT_EQ(i.px[y * i.w + x], ink || bang ? kInk : kBg) << x << "," << y;
    }
  }
  // Margins stay background: rows 0..3 and 20..23, columns 0..3.
  for (int x = 0; x < i.w; ++x) {
    for (int y : {0, 3, 20, 23}) EXPECT_EQ(i.px[y * i.w + x], kBg);
  }
  for (int y = 0; y < 24; ++y) EXPECT_EQ(i.px[y * i.w], kBg);
}

TEST_F(HostOsd, LongAndUnprintableText) {
  host_osd_push(std::string(70, 'x').c_str(), 1000);
  Image i = text();
  // A push keeps 63 of the 70 characters, giving a width of 1016.
  EXPECT_EQ(i.w, 63 * 16 + 8);

  host_osd_push("?", 1000);
  const std::string question = text_pixels();
  // A control byte, DEL and a byte above 0x7F must each draw exactly the image of a question mark.
  for (const char* odd : {"\x01", "\x7F", "\xC3"}) {
    host_osd_push(odd, 1000);
    EXPECT_EQ(text_pixels(), question) << static_cast<int>(static_cast<unsigned char>(odd[0]));
  }
  // Called directly, so the cut made by a push does not apply. The push after it shows that text
  // still renders normally.
  rasterize_text(std::string(80, 'y').c_str());  // the rasterizer itself stops at 64 characters
  host_osd_push("z", 1000);
  EXPECT_EQ(text().w, 24);
}

TEST_F(HostOsd, ToastLifetimeAndTheClearingPresent) {
  EXPECT_EQ(host_osd_needs_present(), 0);
  host_osd_push("Saved slot 1", 0);  // 0: 2000 ms
  clock_.advance_ms(1999);
  EXPECT_EQ(host_osd_needs_present(), 1);
  host_osd_present_done();
  clock_.advance_ms(1);
  EXPECT_EQ(text().ok, 0);
  EXPECT_EQ(host_osd_needs_present(), 1);  // one more present removes it
  host_osd_present_done();
  EXPECT_EQ(host_osd_needs_present(), 0);

  // The first toast would end at 500 ms. Replaced at 400 ms, the text now lasts until 900 ms, so
  // it still shows at 800 ms.
  host_osd_push("first", 500);
  clock_.advance_ms(400);
  host_osd_push("second", 500);  // replaces and restarts the time
  clock_.advance_ms(400);
  EXPECT_EQ(text().w, 6 * 16 + 8);
  host_osd_push("", 500);  // ignored
  host_osd_push(nullptr, 500);
  EXPECT_EQ(text().w, 6 * 16 + 8);
}

TEST_F(HostOsd, ToastHidesTheStatusLineUntilItExpires) {
  host_osd_set_status("Game 60 FPS  1.00x");
  Image s = text();
  EXPECT_EQ(s.w, 18 * 16 + 8);
  host_osd_push("Fullscreen", 1500);
  EXPECT_EQ(text().w, 10 * 16 + 8);
  clock_.advance_ms(1500);
  EXPECT_EQ(text().w, 18 * 16 + 8);  // the status line again, re-rendered
  host_osd_set_status("Game 59 FPS  0.98x");
  // Both status lines have 18 characters and so the same width; only the pixels can show that the
  // text changed.
  const std::string a = text_pixels();
  host_osd_set_status("Game 60 FPS  1.00x");
  EXPECT_NE(text_pixels(), a);
  EXPECT_EQ(host_osd_needs_present(), 1);

  host_osd_set_status(nullptr);
  EXPECT_EQ(text().ok, 0);
  EXPECT_EQ(host_osd_needs_present(), 1);  // the clearing present
  host_osd_present_done();
  host_osd_set_status(nullptr);  // none active: nothing to clear
  EXPECT_EQ(host_osd_needs_present(), 0);
}

// Measures the fill by sampling column 4, the first one inside the frame, over the 232 rows
// between the top and bottom frame. The row stride is the bar's width of 32.
int filled_rows(const uint32_t* px) {
  int rows = 0;
  for (int y = 4; y < 236; ++y) rows += px[y * 32 + 4] == kInk;
  return rows;
}

TEST_F(HostOsd, VolumeBar) {
  EXPECT_EQ(volume().ok, 0);
  host_volume_set(95);
  EXPECT_EQ(volume().ok, 0);  // set shows nothing
  // 95 + 10 is limited to 100, and unlike a plain set the adjustment brings up the bar.
  EXPECT_EQ(host_volume_adjust(10), 100);
  Image v = volume();
  ASSERT_EQ(v.ok, 1);
  EXPECT_EQ(v.w, 32);
  EXPECT_EQ(v.h, 240);
  EXPECT_EQ(filled_rows(v.px), 232);
  // The 4-pixel frame.
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 32; ++x) {
      const bool frame = y < 4 || y >= 236 || x < 4 || x >= 28;
      if (frame) {
        EXPECT_EQ(v.px[y * 32 + x], 0xFFE0E0E0u) << x << "," << y;
      }
    }
  }
  // The fill is 232 * pct / 100 rounded down, with pct held to 0..100: 1 gives 2.32, so 2 rows,
  // while 150 fills all 232 rows and -3 none.
  struct Case {
    int pct, rows;
  } cases[] = {{50, 116}, {1, 2}, {0, 0}, {150, 232}, {-3, 0}};
  for (const Case& c : cases) {
    host_osd_show_volume(c.pct, 100);
    v = volume();
    EXPECT_EQ(filled_rows(v.px), c.rows) << c.pct;
    // The fill grows upwards from row 235.
    if (c.rows) {
      EXPECT_EQ(v.px[235 * 32 + 4], kInk);
      EXPECT_EQ(v.px[(235 - c.rows + 1) * 32 + 27], kInk);
    }
    // The pixel just above the fill is background, except for a full bar, where row 235 - 232 = 3
    // belongs to the frame. With no fill this is row 235 itself.
    EXPECT_EQ(v.px[(235 - c.rows) * 32 + 4], c.rows == 232 ? 0xFFE0E0E0u : kBg);
  }
  EXPECT_EQ(host_volume_get(), 100);  // showing the bar leaves the volume

  host_volume_set(0);
  // An adjustment that cannot lower the volume further still shows the bar, here empty.
  EXPECT_EQ(host_volume_adjust(-5), 0);
  EXPECT_EQ(filled_rows(volume().px), 0);

  clock_.advance_ms(1999);
  EXPECT_EQ(host_osd_needs_present(), 1);
  clock_.advance_ms(1);
  EXPECT_EQ(host_osd_needs_present(), 1);  // the call in which it expires
  EXPECT_EQ(volume().ok, 0);
}

uint32_t pixel(SDL_Surface* s, int x, int y) {
  // The pitch is in bytes and may include row padding, so it is divided by 4 to step in pixels
  // instead of using the width.
  return static_cast<const uint32_t*>(s->pixels)[y * (s->pitch / 4) + x];
}

TEST_F(HostOsd, SdlDrawingScalesWithTheOutputHeight) {
  struct Case {
    int w, h, scale;
  } cases[] = {{640, 480, 1}, {1440, 1080, 2}, {800, 300, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    SDL_Surface* surf = SDL_CreateRGBSurfaceWithFormat(0, c.w, c.h, 32, SDL_PIXELFORMAT_ARGB8888);
    ASSERT_NE(surf, nullptr);
    SDL_Renderer* r = SDL_CreateSoftwareRenderer(surf);
    ASSERT_NE(r, nullptr);
    SDL_SetRenderDrawColor(r, 0, 0, 0, 255);
    SDL_RenderClear(r);
    host_osd_push("A", 1000);
    host_osd_show_volume(100, 1000);
    host_osd_draw_sdl(r);
    const int s = c.scale, m = 8 * s;
    // The mask drops the alpha byte, leaving only the colour to compare.
    EXPECT_EQ(pixel(surf, m, m) & 0xFFFFFF, 0x202020u);
    EXPECT_EQ(pixel(surf, m - 1, m) & 0xFFFFFF, 0u);
    EXPECT_EQ(pixel(surf, m + 24 * s - 1, m + 24 * s - 1) & 0xFFFFFF, 0x202020u);
    EXPECT_EQ(pixel(surf, m + 24 * s, m) & 0xFFFFFF, 0u);
    EXPECT_EQ(pixel(surf, m + 8 * s, m + 4 * s) & 0xFFFFFF, 0xFFFFFFu);  // 'A' row 0, bit 2
    const int bw = 32 * s, bh = 240 * s;
    // The bar sits one margin from the right edge and is centred vertically: at 640 x 480 its
    // corner is x = 640 - 8 - 32 = 600, y = (480 - 240) / 2 = 120.
    const int bx = m + bw < c.w ? c.w - m - bw : m;
    const int by = bh < c.h ? (c.h - bh) / 2 : m;
    EXPECT_EQ(pixel(surf, bx, by + 2) & 0xFFFFFF, 0xE0E0E0u);
    EXPECT_EQ(pixel(surf, bx - 1, by + 2) & 0xFFFFFF, 0u);
    // Released while the renderer it drew with still exists, because destroying a renderer also
    // frees its textures. The surface goes last, as the software renderer draws into it.
    host_osd_release_sdl();
    SDL_DestroyRenderer(r);
    SDL_FreeSurface(surf);
  }
}

}  // namespace
