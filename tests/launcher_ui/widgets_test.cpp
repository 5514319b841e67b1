// The launcher widgets in headless ImGui frames.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "imgui_headless.h"
#include "launcher/ui/launcher_theme.h"
#include "launcher/ui/ui_assets.h"
#include "launcher/launcher_platform.h"
#include "launcher/ui/widgets.h"

namespace {

// The ellipsis is one character but three bytes in UTF-8, which the byte offsets below depend on.
const char kEll[] = "\xE2\x80\xA6";

// Measures with the current font, so it is called inside a frame.
float width_of(const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; }

TEST(Widgets, ElideLeftKeepsTheEnd) {
  HeadlessImGui ui;
  ui.frame([] {
    char out[64];
    const std::string path = "/home/player/games/some/long/folder/disc.cue";
    // Room for the ellipsis and exactly "disc.cue".
    const float room = width_of(std::string(kEll) + "disc.cue");
    EXPECT_STREQ(elide_left(path.c_str(), room, out, sizeof out), (std::string(kEll) + "disc.cue").c_str());
    // Even when the ellipsis itself is too wide, it is returned whole, never an empty string.
    EXPECT_STREQ(elide_left(path.c_str(), 1.0f, out, sizeof out), kEll);
    EXPECT_STREQ(elide_left("a", 1.0f, out, sizeof out), kEll);
    EXPECT_STREQ(elide_left("fits", 500.0f, out, sizeof out), "fits");
    // The result is cut to the buffer.
    char small[4];
    // Four bytes hold three characters and the terminator.
    EXPECT_STREQ(elide_left("abcdef", 500.0f, small, sizeof small), "abc");
  });
}

TEST(Widgets, ElideLeftCutsOnCharacterBoundaries) {
  HeadlessImGui ui;
  ui.frame([] {
    char out[128];
    // Two-byte characters: every candidate starts on a lead byte.
    const std::string text = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9/carte.mcd";
    // Small steps in width move the cut through the text, so many different cut points are tried.
    for (float room = 10.0f; room < 200.0f; room += 3.0f) {
      elide_left(text.c_str(), room, out, sizeof out);
      if (text == out) continue;  // it fits whole
      ASSERT_EQ(std::string(out).rfind(kEll, 0), 0u) << room;
      const std::string rest(out + 3);
      if (!rest.empty()) {
        // A UTF-8 continuation byte has 10 as its top two bits. Finding one right after the
        // ellipsis would mean that a character was split.
        EXPECT_NE(static_cast<unsigned char>(rest[0]) & 0xC0, 0x80) << room;
        EXPECT_EQ(text.substr(text.size() - rest.size()), rest);
      }
    }
    // A buffer cut never splits a character.
    char small[6];
    elide_left("\xC3\xA9\xC3\xA9\xC3\xA9", 500.0f, small, sizeof small);
    EXPECT_STREQ(small, "\xC3\xA9\xC3\xA9");
  });
}

TEST(Widgets, StepperWritesOnlyWhenPressed) {
  HeadlessImGui ui;
  int delta = 0;
  ImVec2 minus_pos;
  ImVec2 plus_pos;
  // ImGui widgets exist only while they are submitted, so each frame of a click must draw the same
  // stepper in the same place.
  auto body = [&] {
    ImGui::SetCursorScreenPos(ImVec2(20.0f, 20.0f));
    stepper("vol", 50, &delta);
  };
  ui.frame([&] {
    ImGui::SetCursorScreenPos(ImVec2(20.0f, 20.0f));
    stepper("vol", 50, &delta);
    // The "+" button is the stepper's last item, so the last item's rectangle gives its position.
    plus_pos = ImGui::GetItemRectMin();
  });
  minus_pos = ImVec2(20.0f, 20.0f);
  EXPECT_EQ(delta, 0);
  // "+" sits at the slot's start + 58 + 6, the slot 6 px after the 32 px "-".
  EXPECT_FLOAT_EQ(plus_pos.x, 20.0f + 32.0f + 6.0f + 58.0f + 6.0f);
  ui.click(plus_pos.x + 5.0f, plus_pos.y + 5.0f, body);
  EXPECT_EQ(delta, 5);
  // The stepper leaves delta alone unless it is pressed, so the test clears it between clicks.
  delta = 0;
  ui.click(minus_pos.x + 5.0f, minus_pos.y + 5.0f, body);
  EXPECT_EQ(delta, -5);
  delta = 0;
  ui.click(300.0f, 300.0f, body);
  EXPECT_EQ(delta, 0);
}

TEST(Widgets, RowLabelPlacesTheControl) {
  HeadlessImGui ui;
  const LauncherTheme& th = *launcher_theme_default();
  ui.frame([&] {
    const float x0 = ImGui::GetCursorPosX();
    // A width of 0 puts the control right after the label's own text plus space_md. A fixed width
    // puts it at that column, 140 here, even for a label of a different length.
    row_label("Volume", th, 0.0f);
    EXPECT_FLOAT_EQ(ImGui::GetCursorPosX(), x0 + ImGui::CalcTextSize("Volume").x + th.space_md);
    ImGui::NewLine();
    row_label("A", th, 140.0f);
    const float a = ImGui::GetCursorPosX();
    ImGui::NewLine();
    row_label("A much longer label", th, 140.0f);
    EXPECT_FLOAT_EQ(ImGui::GetCursorPosX(), a);
    EXPECT_FLOAT_EQ(a, x0 + 140.0f);
  });
}

TEST(Widgets, KvRowAndStateMarkDrawInATable) {
  HeadlessImGui ui;
  const LauncherTheme& th = *launcher_theme_default();
  ui.frame([&] {
    ASSERT_TRUE(ImGui::BeginTable("t", 3));
    kv_row("Serial", "SCUS-00001", th, false, false);
    kv_row("Region", "NTSC-U", th, true, true);
    ImGui::EndTable();
    const float h = ImGui::GetTextLineHeight();
    const ImVec2 p = ImGui::GetCursorScreenPos();
    // The mark is as wide as a text line is high and starts at the cursor.
    state_mark(true, th);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, h);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectMin().x, p.x);
  });
}

TEST(Widgets, EyebrowSpacesItsLetters) {
  HeadlessImGui ui;
  ui.frame([] {
    eyebrow("SAVES");
    // The expected width is 10 plus, for each letter, its own width and 2.2 of spacing. For
    // "SAVES" that adds 5 * 2.2 = 11 to the letters and the 10.
    float w = 10.0f;
    for (const char* c = "SAVES"; *c; ++c) w += ImGui::CalcTextSize(c, c + 1).x + 2.2f;
    EXPECT_NEAR(ImGui::GetItemRectSize().x, w, 0.01f);
  });
}

}  // namespace

TEST(Widgets, ImageFitCentered) {
  HeadlessImGui ui;
  ui.frame([] {
    const float x0 = ImGui::GetCursorPosX();
    // The image keeps its proportions and takes the smaller scale: 120 / 60 = 2 and 78 / 120 =
    // 0.65, so it is drawn 39 by 78.
    LauncherTexture tall{7, 60, 120};
    image_fit_centered(tall, 120.0f, 78.0f, 200.0f);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 39.0f);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().y, 78.0f);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectMin().x - ImGui::GetWindowPos().x, x0 + (200.0f - 39.0f) * 0.5f);
    // Without a texture the whole 120 by 78 box is kept and centred, (200 - 120) / 2 = 40 from the
    // left, so the layout doesn't shift.
    LauncherTexture none{0, 0, 0};
    image_fit_centered(none, 120.0f, 78.0f, 200.0f);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectSize().x, 120.0f);
    EXPECT_FLOAT_EQ(ImGui::GetItemRectMin().x - ImGui::GetWindowPos().x, x0 + 40.0f);
  });
}
