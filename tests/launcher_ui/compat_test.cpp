// The ImGui 1.86 compatibility helpers.
#include <gtest/gtest.h>

#include "imgui_headless.h"
#include "launcher/ui/imgui_compat.h"

namespace {

TEST(ImGuiCompat, AutoHeightChildFollowsLastFramesContent) {
  HeadlessImGui ui;
  float child_h = 0.0f;
  float after_y = 0.0f;
  int lines = 3;
  auto body = [&] {
    const float y0 = ImGui::GetCursorPosY();
    lng_begin_child_auto_y("box", 200.0f, true);
    for (int i = 0; i < lines; ++i) ImGui::Text("line %d", i);
    lng_end_child_auto_y();
    child_h = ImGui::GetItemRectSize().y;
    after_y = ImGui::GetCursorPosY() - y0;
  };
  ui.frame(body);
  ui.frame(body);
  const ImGuiStyle& st = ImGui::GetStyle();
  const float want = 3 * ImGui::GetTextLineHeight() + 2 * st.ItemSpacing.y + 2 * st.WindowPadding.y;
  EXPECT_NEAR(child_h, want, 0.5f);
  EXPECT_NEAR(after_y, want + st.ItemSpacing.y, 0.5f);
  lines = 5;
  ui.frame(body);
  ui.frame(body);
  EXPECT_NEAR(child_h, want + 2 * (ImGui::GetTextLineHeight() + st.ItemSpacing.y), 0.5f);
}

TEST(ImGuiCompat, NestedAutoHeightChildren) {
  HeadlessImGui ui;
  float outer = 0.0f;
  float inner = 0.0f;
  auto body = [&] {
    lng_begin_child_auto_y("outer", 300.0f, true);
    ImGui::Text("head");
    lng_begin_child_auto_y("inner", 200.0f, true);
    ImGui::Text("a");
    ImGui::Text("b");
    lng_end_child_auto_y();
    inner = ImGui::GetItemRectSize().y;
    lng_end_child_auto_y();
    outer = ImGui::GetItemRectSize().y;
  };
  // The first frame lays each level out in the room left; every level
  // then settles one frame after the one inside it.
  for (int i = 0; i < 3; ++i) ui.frame(body);
  const ImGuiStyle& st = ImGui::GetStyle();
  const float in = 2 * ImGui::GetTextLineHeight() + st.ItemSpacing.y + 2 * st.WindowPadding.y;
  EXPECT_NEAR(inner, in, 0.5f);
  EXPECT_NEAR(outer, ImGui::GetTextLineHeight() + st.ItemSpacing.y + in + 2 * st.WindowPadding.y, 0.5f);
}

// A card scrolled out of its pane's sight skips its items: it keeps the
// height it measured in sight, so the pane's content (and the place of
// every card under it) stays as it was.
TEST(ImGuiCompat, AutoHeightChildOutOfSightKeepsItsHeight) {
  HeadlessImGui ui;
  float scroll = 0.0f;
  float card = 0.0f;
  float content = 0.0f;
  auto body = [&] {
    ImGui::BeginChild("pane", ImVec2(300.0f, 120.0f), false);
    ImGui::SetScrollY(scroll);
    lng_begin_child_auto_y("card", 0.0f, true);
    for (int i = 0; i < 4; ++i) ImGui::Text("line %d", i);
    lng_end_child_auto_y();
    card = ImGui::GetItemRectSize().y;
    ImGui::Dummy(ImVec2(10.0f, 600.0f));
    content = ImGui::GetCursorPosY();
    ImGui::EndChild();
  };
  for (int i = 0; i < 3; ++i) ui.frame(body);
  const float measured = card;
  const float full = content;
  ASSERT_GT(measured, 4 * ImGui::GetTextLineHeight());
  scroll = 400.0f;
  for (int i = 0; i < 4; ++i) ui.frame(body);
  EXPECT_NEAR(card, measured, 0.5f);
  EXPECT_NEAR(content, full, 0.5f);
  scroll = 0.0f;
  ui.frame(body);
  EXPECT_NEAR(card, measured, 0.5f);
}

TEST(ImGuiCompat, NavCursorColourIsTheHighlight) {
  EXPECT_EQ(kLngColNavCursor, ImGuiCol_NavHighlight);
  lng_imgui_check_version();
}

}  // namespace
