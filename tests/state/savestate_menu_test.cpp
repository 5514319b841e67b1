// The save-state menu panel: pixels at their places and colours, the visible
// window of slots, thumbnails and dates from the slot files, and redraws
// only when something changed.
#include <gtest/gtest.h>

#include <sys/time.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/state/font8x8.h"
#include "runtime/state/savestate.h"
#include "runtime/state/savestate_menu.h"
#include "support/test_support.h"

namespace {

// Colours are ARGB words with the alpha byte at 0xFF, since the panel is drawn opaque.
constexpr uint32_t kBg = 0xFF0F1118u, kBar = 0xFF171B25u, kGold = 0xFFFFD24Du;

// A borrowed view of the menu's pixels, 640 to a row; nothing here frees them. The accessor does
// no range check, so x must stay below 640 and y below 480.
struct Panel {
  const uint32_t* px = nullptr;
  uint32_t at(int x, int y) const { return px[y * 640 + x]; }
};

// Fetches the current panel, redrawn if the menu finds it stale. The checks are EXPECT because
// gtest's ASSERT works only in functions that return void.
Panel image() {
  uint32_t* px = nullptr;
  int w = 0, h = 0;
  EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 1);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  return Panel{px};
}

// Each font bit of the text at (x, y) is the colour; every other pixel of
// its cells is one of the backgrounds given (by row).
void expect_text(const Panel& p, int x, int y, const std::string& text, uint32_t colour, uint32_t (*bg)(int row),
                 int scale = 1) {
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    // The panel's font has capitals only. Letters are folded and characters outside the range from
    // space to Z become "?", so the index c - 32 stays inside the table.
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    if (c < 32 || c > 'Z') c = '?';
    const uint8_t* g = FONT8X8[c - 32];
    for (int row = 0; row < 8 * scale; ++row)
      for (int col = 0; col < 8 * scale; ++col) {
        const int px = x + static_cast<int>(i) * 8 * scale + col, py = y + row;
        // Text that runs past the right edge is clipped; reading on would land in the next row of
        // the image.
        if (px >= 640) continue;
        // Bit 0 of a font row is its leftmost pixel. At scale 2 each bit covers two columns and
        // two rows, so columns 2 and 3 both test bit 1.
        const bool on = g[row / scale] >> (col / scale) & 1;
        // ASSERT stops at the first wrong pixel, which keeps one misplaced word from filling the
        // log with thousands of lines.
        ASSERT_EQ(p.at(px, py), on ? colour : bg(py)) << "'" << text << "' char " << i << " at " << px << "," << py;
      }
  }
}

// The slot range is drawn at y 42 and is 8 rows high, so it straddles the end of the title bar:
// rows 42 to 45 lie on the bar, 46 to 49 on the panel.
uint32_t title_bg(int row) { return row < 46 ? kBar : kBg; }
uint32_t footer_bg(int) { return kBar; }

class SavestateMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    // The date on a card is local time. A fixed zone, made effective by tzset, lets a test compare
    // it with a literal text.
    setenv("TZ", "UTC", 1);
    tzset();
    savestate_set_disc_scope(0);
    savestate_configure(dir_.path().c_str(), 1, 0x80010000u, "openbios", 0);
    psx_savestate_menu_set_state(0, 0);
  }
  // The menu state outlives the fixture, so it is closed here before the next test starts.
  void TearDown() override { psx_savestate_menu_set_state(0, 0); }
  // Takes the zero-based slot of the file name, one less than the number shown on the card. The
  // hex part is the entry address given to savestate_configure.
  std::string slot_file(int slot, const char* ext) {
    char name[64];
    std::snprintf(name, sizeof name, "openbios/state_80010000_slot%02d.%s", slot, ext);
    return dir_.file(name);
  }
  // Three header words (mark, width, height) come before the 128 x 96 pixels. The multiplier gives
  // neighbouring pixels different values, so a sample from the wrong row or column fails, and the
  // alpha byte is left at 0 to show that the panel fills it in.
  void write_thumb(int slot, uint32_t seed) {
    std::vector<uint32_t> f(3 + 128 * 96);
    f[0] = 0x48545350u;
    f[1] = 128;
    f[2] = 96;
    for (size_t i = 3; i < f.size(); ++i) f[i] = static_cast<uint32_t>((i * 2654435761u) ^ seed) & 0x00FFFFFFu;
    psx_test::write_file(slot_file(slot, "thumb"), std::string(reinterpret_cast<char*>(f.data()), f.size() * 4));
  }
  psx_test::TempDir dir_;
};

TEST_F(SavestateMenu, ClosedGivesNoImage) {
  // Junk start values show that a closed menu clears the pointer and both sizes instead of leaving
  // them as they were.
  uint32_t* px = reinterpret_cast<uint32_t*>(8);
  int w = 3, h = 3;
  EXPECT_EQ(psx_savestate_menu_needs_present(), 0);
  EXPECT_EQ(psx_savestate_menu_overlay_image(&px, &w, &h), 0);
  EXPECT_EQ(px, nullptr);
  EXPECT_EQ(w, 0);
  EXPECT_EQ(h, 0);
  psx_savestate_menu_set_state(1, 0);
  EXPECT_EQ(psx_savestate_menu_needs_present(), 1);
  // Each output may be null; the answer is still 1 while the menu is open.
  EXPECT_EQ(psx_savestate_menu_overlay_image(nullptr, nullptr, nullptr), 1);
}

TEST_F(SavestateMenu, TitleFooterAndGlyphs) {
  psx_savestate_menu_set_state(1, 0);
  const Panel p = image();
  // The next six probes sit on both sides of each border: the title bar is rows 0 to 45 and the
  // footer rows 410 to 479.
  EXPECT_EQ(p.at(0, 0), kBar);
  EXPECT_EQ(p.at(639, 45), kBar);
  EXPECT_EQ(p.at(0, 46), kBg);
  EXPECT_EQ(p.at(639, 409), kBg);
  EXPECT_EQ(p.at(0, 410), kBar);
  EXPECT_EQ(p.at(639, 479), kBar);
  expect_text(p, 24, 14, "SAVE STATES", kGold, title_bg, 2);
  expect_text(p, 432, 18, "F7 MENU", 0xFFB8BDC8u, title_bg);
  expect_text(p, 24, 42, "01-03 / 12", 0xFF7F8796u, title_bg);
  const uint32_t label = 0xFFE2E5EBu;
  expect_text(p, 56, 428, "SLOT", label, footer_bg);
  expect_text(p, 156, 428, "LOAD", label, footer_bg);
  expect_text(p, 254, 428, "SAVE", label, footer_bg);
  expect_text(p, 352, 428, "BACK", label, footer_bg);
  expect_text(p, 32, 454, "KEYS: ARROWS SLOT  ENTER/L LOAD  SHIFT+ENTER/S SAVE  ESC BACK", 0xFFB8BDC8u, footer_bg);

  const uint32_t red = 0xFFFF6B6Bu, blue = 0xFF5FA8FFu, pink = 0xFFFF7EB6u, grey = 0xFFD7DCE6u;
  // Probes come mostly in pairs just inside and just outside an edge. The circle is centred on
  // (337, 433): 8 pixels out is red and 9 is not, 6 is red and 5 is not, so it is a ring. The
  // square spans 233 to 245 with a border two pixels thick, hence pink at 234 and bar colour at
  // 235.
  struct Pixel {
    int x, y;
    uint32_t c;
  } pixels[] = {
      {337, 433, kBar},  {342, 433, kBar}, {343, 433, red},  {345, 433, red}, {346, 433, kBar},  // circle at 328
      {337, 425, red},   {337, 424, kBar}, {344, 438, kBar},                                     // 49 + 25 > 64
      {135, 427, blue},  {136, 427, blue}, {137, 427, kBar}, {140, 432, blue}, {146, 427, blue}, // cross at 132
      {146, 438, blue},  {135, 438, blue}, {141, 429, kBar},
      {233, 427, pink},  {234, 428, pink}, {235, 429, kBar}, {245, 439, pink}, {244, 438, pink}, // square at 230
      {246, 439, kBar},  {239, 433, kBar},
      {39, 426, grey},   {38, 426, kBar},  {43, 440, grey},  {44, 440, kBar},  {34, 431, grey},  // d-pad at 32
      {48, 435, grey},   {34, 430, kBar},  {49, 433, kBar},
  };
  for (const Pixel& q : pixels) EXPECT_EQ(p.at(q.x, q.y), q.c) << q.x << "," << q.y;
}

struct WindowCase {
  int selected;
  const char* range;
  int first;
};

TEST_F(SavestateMenu, ThreeSlotsAroundTheSelection) {
  // The window starts one slot before the selection, held between 0 and 9 so that three slots
  // always fit into twelve. Slot 4 gives 3; slot 0 would give -1 and is held at 0; slot 11 would
  // give 10 and is held at 9, the same start as slot 10.
  const WindowCase cases[] = {{0, "01-03 / 12", 0}, {4, "04-06 / 12", 3}, {11, "10-12 / 12", 9}, {10, "10-12 / 12", 9}};
  for (const WindowCase& c : cases) {
    psx_savestate_menu_set_state(1, c.selected);
    const Panel p = image();
    expect_text(p, 24, 42, c.range, 0xFF7F8796u, title_bg);
    for (int row = 0; row < 3; ++row) {
      // Cards are 108 rows high and 114 apart, so their tops are at 58, 172 and 286, and the last
      // ends at 393, above the footer.
      const int slot = c.first + row, top = 58 + 114 * row;
      const bool sel = slot == c.selected;
      const uint32_t card = sel ? 0xFF2B2830u : 0xFF191D27u;
      EXPECT_EQ(p.at(28, top), sel ? kGold : 0xFF303746u);
      EXPECT_EQ(p.at(611, top + 107), sel ? kGold : 0xFF303746u);
      EXPECT_EQ(p.at(29, top + 1), card);
      char label[16];
      std::snprintf(label, sizeof label, "SLOT %02d", slot + 1);
      const uint32_t card_bg = card;
      // The background argument is a plain function pointer, which a lambda with captures cannot
      // become. The static lets the lambda see the colour of the current card.
      static uint32_t s_card;
      s_card = card_bg;
      expect_text(p, 46, top + 18, label, sel ? kGold : 0xFFE2E5EBu, [](int) { return s_card; });
      expect_text(p, 306, top + 42, "NEW SLOT", sel ? 0xFFFFFFFFu : 0xFFB2B8C2u, [](int) { return s_card; });
      if (sel) expect_text(p, 524, top + 82, "SELECT", kGold, [](int) { return s_card; });
      // No thumbnail: the placeholder.
      EXPECT_EQ(p.at(146, top + 3), 0xFF3A4352u);
      EXPECT_EQ(p.at(147, top + 4), 0xFF242A35u);
      static uint32_t s_area = 0xFF242A35u;
      expect_text(p, 197, top + 46, "NEW", 0xFF707887u, [](int) { return s_area; });
    }
  }
}

TEST_F(SavestateMenu, SetStateClampsTheSlot) {
  // 40 is held at slot 11 and -5 at slot 0, so both show the window at that end of the list.
  psx_savestate_menu_set_state(1, 40);
  expect_text(image(), 24, 42, "10-12 / 12", 0xFF7F8796u, title_bg);
  psx_savestate_menu_set_state(1, -5);
  expect_text(image(), 24, 42, "01-03 / 12", 0xFF7F8796u, title_bg);
}

TEST_F(SavestateMenu, ThumbnailsAndDatesRedrawOnlyWhenStale) {
  psx_savestate_menu_set_state(1, 1);
  Panel p = image();
  const int top = 58 + 114;  // slot 2 (index 1) is the middle row
  EXPECT_EQ(p.at(147, top + 4), 0xFF242A35u);

  // The files change without the menu being told, which must leave the drawn panel as it is until
  // the note below.
  write_thumb(1, 0x5A5A5A);
  psx_test::write_file(slot_file(1, "pst"), "x");
  const timeval times[2] = {{1700000000, 0}, {1700000000, 0}};  // 2023-11-14 22:13 UTC
  ASSERT_EQ(utimes(slot_file(1, "pst").c_str(), times), 0);
  psx_savestate_menu_set_state(1, 1);  // already mirrored: nothing stale
  p = image();
  EXPECT_EQ(p.at(147, top + 4), 0xFF242A35u) << "the cached panel";

  // This note is what makes the menu look at the slot files again; without it the old placeholder
  // would stay.
  psx_savestate_menu_note_slots_changed();
  p = image();
  std::vector<uint32_t> thumb(128 * 96);
  ASSERT_EQ(savestate_read_thumb(1, thumb.data(), 128, 96), 1);
  // The 128 x 96 thumbnail is stretched to 136 x 102 by picking the nearest lower source pixel.
  // The last column 135 reads 135 * 128 / 136 = 127 and the last row 101 reads 101 * 96 / 102 =
  // 95, so the far edges stay inside the source.
  for (int y : {0, 1, 50, 101})
    for (int x : {0, 17, 68, 135})
      EXPECT_EQ(p.at(146 + x, top + 3 + y), thumb[(y * 96 / 102) * 128 + x * 128 / 136] | 0xFF000000u)
          << x << "," << y;
  static uint32_t s_sel = 0xFF2B2830u;
  // The date takes the place of "NEW SLOT" as soon as the slot file exists.
  expect_text(p, 306, top + 42, "2023-11-14 22:13", 0xFFFFFFFFu, [](int) { return s_sel; });

  // A blob without a thumbnail still shows the placeholder.
  psx_test::write_file(slot_file(2, "pst"), "x");
  // Selecting index 2 moves the window to start at index 1, which puts the slot without a
  // thumbnail in the middle row.
  psx_savestate_menu_set_state(1, 2);
  p = image();
  EXPECT_EQ(p.at(147, 58 + 114 + 4), 0xFF242A35u);
}

}  // namespace
