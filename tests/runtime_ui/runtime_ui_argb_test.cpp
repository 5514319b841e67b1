// The settings menu painted into ARGB frames: pixels at the places the
// layout computes, the 5 x 7 font, the dimming and blending arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <tuple>
#include <memory>
#include <string>
#include <vector>

#include "runtime_ui_fake_host.h"

namespace {

// The default palette (no console id).
constexpr uint32_t kPanel = 0x131A28, kLine = 0x2B3550, kHighlight = 0x242F46, kText = 0xEBEDF6, kDim = 0x8690A8,
                   kAccent = 0x9A5CFF;

struct Frame {
  int width, height;
  std::vector<uint32_t> px;
  Frame(int w, int h, uint32_t fill = 0xFFFFFFFF) : width(w), height(h), px(static_cast<size_t>(w) * h, fill) {}
  uint32_t at(int x, int y) const { return px[static_cast<size_t>(y) * width + x]; }
  uint32_t rgb(int x, int y) const { return at(x, y) & 0xFFFFFF; }
  void render(BrenmarkRuntimeUi* ui) { brenmark_runtime_ui_render_argb8888(ui, px.data(), width, height, width * 4); }
};

// The pixels of one glyph cell drawn at scale 1: rows of '#' and '.'.
std::string cell(const char* text, int x = 0, int cols = 5) {
  Frame f(64, 7, 0xFF000000);
  draw_text(f.px.data(), f.width, f.height, f.width * 4, 0, 0, 1, 0xFFFFFF, text, 64);
  std::string out;
  for (int y = 0; y < 7; ++y) {
    if (y) out += '/';
    for (int c = x; c < x + cols; ++c) out += f.rgb(c, y) ? '#' : '.';
  }
  return out;
}

TEST(RuntimeUiFont, GlyphsFollowTheBitLayout) {
  EXPECT_EQ(cell("A"), ".###./#...#/#...#/#####/#...#/#...#/#...#");
  EXPECT_EQ(cell("B"), "####./#...#/#...#/####./#...#/#...#/####.");
  EXPECT_EQ(cell("0"), ".###./#...#/#..##/#.#.#/##..#/#...#/.###.");
  EXPECT_EQ(cell(":"), "...../..#../..#../...../..#../..#../.....");
  EXPECT_EQ(cell(">"), ".#.../..#../...#./....#/...#./..#../.#...");
  const std::string fallback = ".###./#...#/...#./..#../..#../...../..#..";
  for (const char* odd : {"\"", "$", "&", "*", ";", "@", "\\", "^", "\x01", "`", "{", "~"})
    EXPECT_EQ(cell(odd), fallback) << static_cast<int>(odd[0]);
  EXPECT_NE(cell("?"), fallback) << "the font's own question mark differs";
  EXPECT_EQ(cell(" "), "...../...../...../...../...../...../.....");
  EXPECT_EQ(cell("a"), cell("A"));
  EXPECT_EQ(cell("z"), cell("Z"));
  // Bytes 0x80 and above are left out without a gap; a 6-pixel advance.
  EXPECT_EQ(cell("CAF\xC3\x89", 0, 24), cell("CAF", 0, 24));
  EXPECT_EQ(cell("\xC3\x89" "A", 0, 6), cell("A", 0, 6));
  EXPECT_EQ(cell("AB", 6), cell("B"));
}

TEST(RuntimeUiFont, ScaleClipAndRightLimit) {
  Frame f(40, 20, 0xFF000000);
  draw_text(f.px.data(), 40, 20, 160, 2, 3, 2, 0x123456, "AB", 40);
  // A's top row ".###." at scale 2: columns 4-9 of rows 3-4.
  EXPECT_EQ(f.rgb(3, 3), 0u);
  EXPECT_EQ(f.at(4, 3), 0xFF123456u);
  EXPECT_EQ(f.at(9, 4), 0xFF123456u);
  EXPECT_EQ(f.rgb(10, 3), 0u);
  EXPECT_EQ(f.at(14, 3), 0xFF123456u) << "B starts 12 pixels on";
  // A cell that would pass the limit stops the text.
  Frame g(40, 10, 0xFF000000);
  draw_text(g.px.data(), 40, 10, 160, 0, 0, 1, 0xFFFFFF, "AAAA", 15);
  EXPECT_NE(g.rgb(6, 3), 0u);
  EXPECT_EQ(g.rgb(12, 3), 0u) << "the third A would end at 17";
  // Drawing off the buffer is clipped.
  draw_text(g.px.data(), 40, 10, 160, -3, 7, 1, 0xFFFFFF, "A", 40);
  draw_text(g.px.data(), 40, 10, 160, 38, -2, 1, 0xFFFFFF, "A", 100);
}

// 30 items in one section plus a second section.
class RuntimeUiArgb : public ::testing::Test {
 protected:
  void SetUp() override {
    names_.reserve(30);  // items point at the names: they must not move
    for (int i = 0; i < 30; ++i) {
      names_.push_back("ITEM " + std::to_string(i));
      items_.push_back(make_item(names_.back().c_str(), "Video", 1, 0, 200, 1));
      host_.values[names_.back()] = i;
    }
    items_.push_back(make_item("EXIT", "System", 3));
    items_[0].help = "FIRST HELP";
  }
  Menu menu(const char* title = nullptr, const char* subtitle = nullptr) {
    BrenmarkRuntimeUiDesc d = host_.desc(items_.data(), items_.size());
    d.title = title;
    d.subtitle = subtitle;
    Menu ui(brenmark_runtime_ui_create(&d));
    brenmark_runtime_ui_open(ui.get());
    return ui;
  }

  FakeHost host_;
  std::vector<std::string> names_;
  std::vector<BrenmarkRuntimeUiItem> items_;
};

uint32_t dimmed(uint32_t c) { return c * 4112125u >> 23; }
uint32_t blended(uint32_t under, uint32_t panel) {
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) out |= (((under >> s) & 0xFF) + 14 * ((panel >> s) & 0xFF)) / 15 << s;
  return out;
}

TEST_F(RuntimeUiArgb, LayoutAt320By240) {
  Menu ui = menu();
  Frame f(320, 240);
  f.render(ui.get());
  const int x0 = 38, W = 244;  // u = 1
  const uint32_t grey = 125u * 0x010101u;
  EXPECT_EQ(f.at(0, 0), 0xFF000000u | grey) << "dimmed 255 to 125";
  EXPECT_EQ(f.at(x0 - 1, 100), 0xFF000000u | grey);
  EXPECT_EQ(f.at(x0 + W, 100), 0xFF000000u | grey);
  EXPECT_EQ(f.at(x0 + 2, 5), 0xFF000000u | grey) << "the panel starts at row 6";
  EXPECT_EQ(f.at(x0 + 2, 100), 0xFF000000u | blended(grey, kPanel));
  // The frame.
  EXPECT_EQ(f.rgb(x0, 6), kAccent);
  EXPECT_EQ(f.rgb(x0 + W - 1, 6), kAccent);
  EXPECT_EQ(f.rgb(x0, 233), kAccent);
  EXPECT_EQ(f.rgb(x0 + W - 1, 120), kAccent);
  EXPECT_EQ(f.rgb(x0 + 100, 233), kAccent);
  EXPECT_NE(f.rgb(x0 + 1, 120), kAccent);
  // Header and footer lines.
  EXPECT_EQ(f.rgb(x0 + 8, 30), kLine);
  EXPECT_EQ(f.rgb(x0 + W - 9, 30), kLine);
  EXPECT_NE(f.rgb(x0 + W - 8, 30), kLine);
  EXPECT_EQ(f.rgb(x0 + 8, 240 - 38), kLine);
  // The title "Settings" in the accent colour: S's top row is ".####".
  EXPECT_EQ(f.rgb(x0 + 8 + 1, 14), kAccent);
  // The section list: the cursor's row highlighted, "VIDEO" in the text
  // colour, ">" in the accent; the other row dim.
  EXPECT_EQ(f.rgb(x0 + 4, 35), kHighlight);
  EXPECT_EQ(f.rgb(x0 + W - 5, 49), kHighlight);
  EXPECT_NE(f.rgb(x0 + 3, 35), kHighlight);
  EXPECT_EQ(f.rgb(x0 + 8, 38), kText) << "V's top-left";
  const int R = x0 + W - 8;
  EXPECT_EQ(f.rgb(R - 5 + 1, 38), kAccent) << "the '>' of the cursor's row";
  EXPECT_EQ(f.rgb(R - 5 + 1, 53), kDim);
  EXPECT_EQ(f.rgb(x0 + 9, 53), kDim) << "S of SYSTEM";
  // The footer keys on the section list.
  EXPECT_EQ(f.rgb(x0 + 8, 240 - 31), kDim) << "U's top-left";
}

TEST_F(RuntimeUiArgb, ThirtyItemsScrollToTheCursor) {
  Menu ui = menu();
  brenmark_runtime_ui_enter_section(ui.get(), 0);
  ui->item_index = 20;
  Frame f(320, 240);
  f.render(ui.get());
  const int x0 = 38, R = 38 + 244 - 8;
  // Rows 10..20 are shown: 11 rows, the cursor on the last of them.
  for (int k = 0; k < 11; ++k) {
    const int top = 38 + 15 * k;
    EXPECT_EQ(f.rgb(x0 + 4, top - 3) == kHighlight, k == 10) << k;
    // The value (the item's number) right-aligned to end at R: its last
    // digit's cell is R - 6 .. R - 2.
    Frame digits(64, 7, 0xFF000000);
    const std::string value = std::to_string(10 + k);
    draw_text(digits.px.data(), 64, 7, 256, 0, 0, 1, 0xFFFFFF, value.c_str(), 64);
    const int vx = R - 6 * static_cast<int>(value.size());
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 6 * static_cast<int>(value.size()) - 1; ++x)
        ASSERT_EQ(digits.rgb(x, y) != 0, f.rgb(vx + x, top + y) == (k == 10 ? kAccent : kDim))
            << "row " << k << " x " << x << " y " << y;
  }
  EXPECT_EQ(f.rgb(x0 + 9, 38 + 15 * 10), kText) << "the cursor's label is lit";
  EXPECT_EQ(f.rgb(x0 + 9, 38), kDim);
  EXPECT_NE(f.rgb(x0 + 9, 38 + 15 * 11), kDim) << "no twelfth row";
  // The footer shows the current item's help, or the keys without one.
  ui->item_index = 0;
  Frame h(320, 240);
  h.render(ui.get());
  Frame help(320, 7, 0xFF000000);
  draw_text(help.px.data(), 320, 7, 1280, 0, 0, 1, 0xFFFFFF, "FIRST HELP", 320);
  for (int x = 0; x < 59; ++x)
    for (int y = 0; y < 7; ++y)
      ASSERT_EQ(help.rgb(x, y) != 0, h.rgb(x0 + 8 + x, 240 - 31 + y) == kDim) << x << "," << y;
}

TEST_F(RuntimeUiArgb, LayoutAt1280By960) {
  Menu ui = menu();
  Frame f(1280, 960);
  f.render(ui.get());
  const int u = 4, W = 976, x0 = 152;
  EXPECT_EQ(f.rgb(x0, 6 * u), kAccent);
  EXPECT_EQ(f.rgb(x0 + u - 1, 300), kAccent);
  EXPECT_NE(f.rgb(x0 + u, 300), kAccent);
  EXPECT_EQ(f.rgb(x0 + W - u, 300), kAccent);
  EXPECT_EQ(f.rgb(x0 + W - 1, 7 * u - 1), kAccent);
  EXPECT_EQ(f.rgb(x0 + 8 * u, 30 * u), kLine);
  EXPECT_EQ(f.rgb(x0 + 8 * u, 31 * u - 1), kLine);
  EXPECT_NE(f.rgb(x0 + 8 * u, 31 * u), kLine);
  EXPECT_EQ(f.rgb(x0 + 4 * u, 35 * u), kHighlight);
  // Glyph squares of 4 x 4: V's top-left square.
  for (int y = 38 * u; y < 39 * u; ++y)
    for (int x = x0 + 8 * u; x < x0 + 9 * u; ++x) EXPECT_EQ(f.rgb(x, y), kText);
  EXPECT_EQ(f.rgb(x0 + 9 * u, 38 * u), kHighlight) << "V's top row is #...#";
}

TEST_F(RuntimeUiArgb, StackedHeaderMovesTheList) {
  Menu ui = menu("A MUCH LONGER MENU TITLE", "AND A LONG SUBTITLE");  // 6 x 43 + 4 > 244 - 16
  Frame f(320, 240);
  f.render(ui.get());
  const int x0 = 38, R = 38 + 244 - 8;
  EXPECT_EQ(f.rgb(x0 + 8, 40), kLine) << "header line at 30 + 10";
  EXPECT_NE(f.rgb(x0 + 8, 30), kLine);
  EXPECT_EQ(f.rgb(x0 + 4, 45), kHighlight) << "rows start at 48";
  // The subtitle ends at R on the second line: its last E's top-right.
  EXPECT_EQ(f.rgb(R - 2, 24), kDim);
  // A short pair stays on one line.
  Menu flat = menu("MENU", "DISC 1");
  Frame g(320, 240);
  g.render(flat.get());
  EXPECT_EQ(g.rgb(x0 + 8, 30), kLine);
  EXPECT_EQ(g.rgb(R - 4, 14), kDim) << "the 1's top";
}

TEST_F(RuntimeUiArgb, DimAndPanelArithmeticIsExact) {
  Menu ui = menu();
  Frame f(320, 240);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x)
      f.px[static_cast<size_t>(y) * 320 + x] = (static_cast<uint32_t>(x * 7 + y) & 0xFF) << 16 |
                                                (static_cast<uint32_t>(x + y * 3) & 0xFF) << 8 |
                                                (static_cast<uint32_t>(x * 13 + y * 5) & 0xFF) | 0x12000000u;
  const std::vector<uint32_t> before = f.px;
  f.render(ui.get());
  for (int y = 0; y < 240; ++y) {
    for (int x = 0; x < 320; ++x) {
      const uint32_t b = before[static_cast<size_t>(y) * 320 + x];
      const uint32_t d = dimmed(b >> 16 & 0xFF) << 16 | dimmed(b >> 8 & 0xFF) << 8 | dimmed(b & 0xFF);
      const bool panel_free = x > 38 && x < 38 + 243 && y > 6 && y < 233 && (y > 60 && y < 200) && x < 38 + 4;
      if (x < 38 || x >= 38 + 244 || y < 6 || y >= 234) {
        ASSERT_EQ(f.at(x, y), 0xFF000000u | d) << x << "," << y;
      } else if (panel_free) {
        ASSERT_EQ(f.at(x, y), 0xFF000000u | blended(d, kPanel)) << x << "," << y;
      }
    }
  }
}

TEST_F(RuntimeUiArgb, ToastValuesAndUnusableArguments) {
  static const char* const kModes[] = {"Low", "High"};
  BrenmarkRuntimeUiItem choice = make_item("mode", "S", 2, 0, 1);
  choice.choice_labels = kModes;
  choice.choice_count = 2;
  BrenmarkRuntimeUiItem gyro = make_item("input.gyro_sensitivity", "S", 1, 0, 400, 5);
  BrenmarkRuntimeUiItem lost = make_item("lost", "S", 0);
  FakeHost host;
  host.values["mode"] = 5;  // past the labels
  host.values["input.gyro_sensitivity"] = 150;
  host.unreadable.insert("lost");
  const BrenmarkRuntimeUiItem items[] = {choice, gyro, lost};
  BrenmarkRuntimeUiDesc d = host.desc(items, 3);
  Menu ui(brenmark_runtime_ui_create(&d));
  Frame closed(320, 240);
  closed.render(ui.get());
  EXPECT_EQ(closed.at(0, 0), 0xFFFFFFFFu) << "a closed menu draws nothing";
  brenmark_runtime_ui_open(ui.get());
  brenmark_runtime_ui_enter_section(ui.get(), 0);
  ui->toast_frames = 5;
  std::strcpy(ui->toast, "Saved");
  std::vector<uint32_t> px(320 * 240, 0xFFFFFFFF);
  for (const auto& bad : {std::make_tuple(320, 240, 1276), std::make_tuple(0, 240, 1280),
                          std::make_tuple(320, -1, 1280)}) {
    brenmark_runtime_ui_render_argb8888(ui.get(), px.data(), std::get<0>(bad), std::get<1>(bad), std::get<2>(bad));
  }
  brenmark_runtime_ui_render_argb8888(ui.get(), nullptr, 320, 240, 1280);
  brenmark_runtime_ui_render_argb8888(nullptr, px.data(), 320, 240, 1280);
  EXPECT_EQ(px[0], 0xFFFFFFFFu);
  EXPECT_EQ(ui->toast_frames, 5) << "unusable arguments keep the toast counter";

  Frame f(320, 240);
  f.render(ui.get());
  EXPECT_EQ(ui->toast_frames, 4);
  const int R = 38 + 244 - 8;
  // "SAVED" ends at R, 18 rows above the bottom: D's top-left square.
  EXPECT_EQ(f.rgb(R - 6, 240 - 18), kAccent);
  // Values: "?" past the labels, "150" for the gyro item, "?" unreadable.
  auto shows = [&](int row, const char* text) {
    Frame t(64, 7, 0xFF000000);
    draw_text(t.px.data(), 64, 7, 256, 0, 0, 1, 0xFFFFFF, text, 64);
    const int n = static_cast<int>(std::strlen(text));
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 6 * n - 1; ++x)
        if ((t.rgb(x, y) != 0) != (f.rgb(R - 6 * n + x, 38 + 15 * row + y) == (row == 0 ? kAccent : kDim)))
          return false;
    return true;
  };
  EXPECT_TRUE(shows(0, "?"));
  EXPECT_TRUE(shows(1, "150"));
  EXPECT_TRUE(shows(2, "?"));
  host.values["mode"] = 1;
  f = Frame(320, 240);
  f.render(ui.get());
  EXPECT_TRUE(shows(0, "High"));
  // A pitch longer than a row keeps the padding untouched.
  std::vector<uint32_t> padded(330 * 240, 0xFFABCDEF);
  brenmark_runtime_ui_render_argb8888(ui.get(), padded.data(), 320, 240, 330 * 4);
  EXPECT_EQ(padded[325], 0xFFABCDEFu);
  EXPECT_EQ(padded[330], 0xFF000000u | dimmed(0xAB) << 16 | dimmed(0xCD) << 8 | dimmed(0xEF))
      << "row 1 starts after the padding";
}

}  // namespace
