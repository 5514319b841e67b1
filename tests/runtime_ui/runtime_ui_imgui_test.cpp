// The settings menu's ImGui renderer in headless frames: layouts by window
// width, hovering, the "-"/"+" buttons, text entry, the footer; and the
// value texts of both renderers.
#include <gtest/gtest.h>

#include <imgui_internal.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "runtime_ui_fake_host.h"
#include "tests/launcher_ui/imgui_headless.h"

namespace {

enum { kToggle = 0, kRange = 1, kChoice = 2, kAction = 3, kText = 4 };

// Joins the two styles as "argb | imgui", so one expected string per case checks both renderers.
std::string value_texts(const BrenmarkRuntimeUi* ui, const BrenmarkRuntimeUiItem* item) {
  char a[96];
  char b[128];
  runtime_ui_value_text(ui, item, kRuntimeUiValueArgb, a, sizeof a);
  runtime_ui_value_text(ui, item, kRuntimeUiValueImGui, b, sizeof b);
  return std::string(a) + " | " + b;
}

TEST(RuntimeUiValues, BothRenderersShowValuesTheirWay) {
  static const char* const kLabels[] = {"Off", "Low", "High"};
  static const int kValues[] = {0, 5, 9};
  FakeHost host;
  // With choice_values the label is looked up by value: 5 sits at position 1 and gives "Low",
  // while 4 is in range but not in the table.
  BrenmarkRuntimeUiItem table = make_item("table", "S", kChoice, 0, 9);
  table.choice_labels = kLabels;
  table.choice_values = kValues;
  table.choice_count = 3;
  // Without choice_values the label position is the value minus min: 4 - 2 = 2 gives "High", and 1
  // and 5 fall outside the three labels.
  BrenmarkRuntimeUiItem labels = make_item("labels", "S", kChoice, 2, 4);
  labels.choice_labels = kLabels;
  labels.choice_count = 3;
  const BrenmarkRuntimeUiItem items[] = {
      make_item("input.gyro_sensitivity", "S", kRange, 0, 400, 5), make_item("toggle", "S", kToggle),
      make_item("act", "S", kAction), make_item("name", "S", kText), table, labels,
      make_item("plain", "S", kChoice, 0, 3), make_item("lost", "S", kRange)};
  const BrenmarkRuntimeUiDesc d = host.desc(items, 8);
  Menu ui(brenmark_runtime_ui_create(&d));
  struct Case {
    int index;
    int value;
    const char* expect;
  };
  host.unreadable.insert("lost");
  // Index into items, value the host reports, expected pair. The gyro item is the one whose ImGui
  // text is scaled (150 becomes 1.50x), and a text item shows its integer in one style and its
  // string in the other.
  const Case cases[] = {
      {0, 150, "150 | 1.50x"},         {1, 0, "Off | Off"},          {1, 3, "On | On"},
      {2, 0, "> | OPEN"},              {3, 7, "7 | (not set)"},      {4, 5, "Low | Low"},
      {4, 4, "? | Unavailable"},       {5, 4, "High | High"},        {5, 1, "? | Unavailable"},
      {5, 5, "? | Unavailable"},       {6, 2, "2 | 2"},              {7, 0, "? | Unavailable"},
  };
  for (const Case& c : cases) {
    // The menu reads through the get callback, so changing the host's map is enough and one menu
    // serves all cases.
    host.values[items[c.index].id] = c.value;
    EXPECT_EQ(value_texts(ui.get(), &items[c.index]), c.expect) << items[c.index].id << " = " << c.value;
  }
  host.texts["name"] = "Ada";
  // The 7 is left in the host's values by the {3, 7} case above; the text comes from a separate
  // map.
  EXPECT_EQ(value_texts(ui.get(), &items[3]), "7 | Ada");
  ui->desc.get = nullptr;
  EXPECT_EQ(value_texts(ui.get(), &items[1]), "? | Unavailable");
}

// A menu in headless frames with the clipboard as its log.
class RuntimeUiImGui : public ::testing::Test {
 protected:
  // Has to run first in a test: GetIO needs the context that HeadlessImGui brings, and the menu
  // opens at the end. A display 648 or 688 wide gives a window 48 pixels narrower; flags 1 selects
  // the touch layout.
  void make(float display_w, int flags = 0) {
    imgui_ = std::make_unique<HeadlessImGui>(display_w, 700.0f);
    ImGuiIO& io = ImGui::GetIO();
    // ImGui takes a plain function pointer here, so the lambda cannot capture the fixture and the
    // log has to be a static member.
    io.SetClipboardTextFn = [](void*, const char* text) { s_log = text; };
    // Enter and Escape become slots 1 and 2 of KeysDown, which the tests below set by number.
    io.KeyMap[ImGuiKey_Enter] = 1;
    io.KeyMap[ImGuiKey_Escape] = 2;
    host_.values["video.scale"] = 3;
    host_.texts["net.name"] = "Player";
    items_[0] = make_item("video.scale", "Video", kRange, 1, 8);
    items_[0].label = "Scale";
    items_[1] = make_item("video.smooth", "Video", kToggle);
    items_[1].help = "Blend pixels.";
    items_[2] = make_item("net.name", "Network", kText);
    items_[3] = make_item("net.port", "Network", kRange, 1, 9);
    BrenmarkRuntimeUiDesc d = host_.desc(items_, 4);
    d.title = "Pause";
    d.select_label = "Enter";
    d.back_label = "Esc";
    d.flags = flags;
    ui_.reset(brenmark_runtime_ui_create(&d));
    brenmark_runtime_ui_open(ui_.get());
  }
  // One frame; returns what the menu window logged.
  std::string frame() {
    // Cleared first so that an earlier frame's text cannot satisfy a search in this one.
    s_log.clear();
    imgui_->bare_frame([&] {
      ImGui::LogToClipboard();
      brenmark_runtime_ui_render_imgui(ui_.get());
      ImGui::LogFinish();
    });
    return s_log;
  }
  static ImGuiWindow* child(const char* name) {
    // ImGui builds a child window's name from its parent's name, the given name and an id, hence
    // the substring search. Windows stay in the list after they stop being drawn, so Active
    // filters out panes of a previous layout.
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
      if (w->Active && std::strstr(w->Name, name)) return w;
    return nullptr;
  }
  void mouse(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }
  // Three frames are needed: one for ImGui to register the hover, one for the press and one for
  // the release, on which a button fires.
  void click(float x, float y) {
    mouse(x, y);
    frame();
    ImGui::GetIO().MouseDown[0] = true;
    frame();
    ImGui::GetIO().MouseDown[0] = false;
    frame();
  }
  // The id of a row's item (pushed index, then label) or a window's own.
  static ImGuiID row_item(ImGuiWindow* w, int index, const char* label) {
    // Repeats the hash of PushID(index) followed by an item with this label, so it matches only
    // while the renderer pushes nothing else between window and item.
    return ImHashStr(label, 0, ImHashData(&index, sizeof index, w->ID));
  }
  static ImGuiID window_item(ImGuiWindow* w, const char* label) { return ImHashStr(label, 0, w->ID); }
  // A place in [x0, x1) x [y0, y1) where that item is hovered, searched
  // on a 4-pixel grid from the top right; x -1 when there is none.
  ImVec2 find(ImGuiID id, float x0, float x1, float y0, float y1) {
    for (float y = y0; y < y1; y += 4.0f) {
      for (float x = x1 - 2.0f; x > x0; x -= 4.0f) {
        mouse(x, y);
        frame();
        if (ImGui::GetCurrentContext()->HoveredId == id) return ImVec2(x, y);
      }
    }
    return ImVec2(-1.0f, -1.0f);
  }
  // In the rightmost 140 pixels of a pane: where rows end and buttons sit.
  ImVec2 find_right(ImGuiWindow* w, ImGuiID id) {
    return find(id, w->Pos.x + w->Size.x - 140.0f, w->Pos.x + w->Size.x, w->Pos.y, w->Pos.y + w->Size.y);
  }

  static std::string s_log;
  // Members are destroyed in reverse order, so the menu goes before the ImGui context, the items
  // and the host. Destroying an open menu still calls on_open, which writes to host_.log.
  FakeHost host_;
  BrenmarkRuntimeUiItem items_[4];
  std::unique_ptr<HeadlessImGui> imgui_;
  Menu ui_;
};

std::string RuntimeUiImGui::s_log;

TEST_F(RuntimeUiImGui, NarrowWindowsShowOnePane) {
  make(648.0f);  // a 600-pixel window
  std::string log = frame();
  EXPECT_NE(log.find("Pause"), std::string::npos);
  EXPECT_NE(log.find("Enter  Select    Esc  Back    D-pad / Arrows  Navigate"), std::string::npos) << log;
  EXPECT_NE(log.find("Resume"), std::string::npos);
  ASSERT_TRUE(child("##content"));
  EXPECT_FALSE(child("##sections"));
  EXPECT_FLOAT_EQ(ImGui::FindWindowByName("##brenmark-runtime-ui")->Size.x, 600.0f);
  EXPECT_EQ(log.find("< Back"), std::string::npos);
  brenmark_runtime_ui_enter_section(ui_.get(), 1);
  // Moves the pointer off the window, so hovering plays no part in what the next frame logs.
  mouse(-1.0f, -1.0f);
  log = frame();
  EXPECT_NE(log.find("< Back"), std::string::npos) << log;
  EXPECT_NE(log.find("Network"), std::string::npos);
  // "< Back" is the first thing in the pane.
  ImGuiWindow* pane = child("##content");
  click(pane->Pos.x + 24.0f + 12.0f, pane->Pos.y + 24.0f + 6.0f);
  EXPECT_EQ(ui_->in_section, 0);
  // "Resume", at the bottom right, closes.
  ImGuiWindow* win = ImGui::FindWindowByName("##brenmark-runtime-ui");
  const ImVec2 resume = find(window_item(win, "Resume"), win->Pos.x + win->Size.x - 140.0f, win->Pos.x + win->Size.x,
                             win->Pos.y + win->Size.y - 60.0f, win->Pos.y + win->Size.y);
  ASSERT_GE(resume.x, 0.0f);
  // Drops the entries made since make(), so the comparison below sees what this click caused.
  host_.log.clear();
  click(resume.x, resume.y);
  EXPECT_EQ(ui_->open, 0);
  EXPECT_EQ(host_.log, std::vector<std::string>{"open 0"});
}

TEST_F(RuntimeUiImGui, WideWindowsShowTwoPanesAndFollowTheMouse) {
  make(688.0f);  // a 640-pixel window
  frame();
  ImGuiWindow* sections = child("##sections");
  ASSERT_TRUE(sections);
  ASSERT_TRUE(child("##items"));
  EXPECT_FLOAT_EQ(sections->Size.x, 190.0f);
  // Hovering the second section shows its items at once.
  mouse(sections->Pos.x + 60.0f, sections->Pos.y + 24.0f + 44.0f + 8.0f + 20.0f);
  // The pointer is 24 + 44 + 8 + 20 = 96 pixels below the pane's top, inside the second row, which
  // spans 76 to 120.
  frame();
  const std::string log = frame();
  EXPECT_EQ(ui_->section_index, 1u);
  EXPECT_EQ(ui_->in_section, 0);
  ImGuiWindow* items = child("##items");
  ASSERT_TRUE(items);
  // Hovering an item marks the model as inside the section.
  mouse(items->Pos.x + 60.0f, items->Pos.y + 24.0f + 13.0f + 8.0f + 8.0f + 20.0f);
  frame();
  EXPECT_EQ(ui_->in_section, 1);
  EXPECT_EQ(ui_->item_index, 0u);
  EXPECT_EQ(ui_->section_index, 1u);
}

TEST_F(RuntimeUiImGui, PlusStepsARangeAndTextEntryCommits) {
  make(688.0f);
  brenmark_runtime_ui_enter_section(ui_.get(), 0);
  frame();
  ImGuiWindow* items = child("##items");
  ASSERT_TRUE(items);
  const ImVec2 plus = find_right(items, row_item(items, 0, "+"));
  ASSERT_GE(plus.x, 0.0f) << "the range item has a + button";
  host_.log.clear();
  click(plus.x, plus.y);
  // From 3 with the default step of 1; the exact list also proves that one click sets the value
  // once.
  EXPECT_EQ(host_.log, (std::vector<std::string>{"set video.scale 4", "changed"}));
  const ImVec2 minus = find_right(items, row_item(items, 0, "-"));
  ASSERT_GE(minus.x, 0.0f);
  EXPECT_LT(minus.x, plus.x);
  // A disabled range item shows neither button.
  host_.disabled.insert("video.scale");
  // Searches a 40 by 20 pixel box around the place where "+" was just found, which takes 50 frames
  // instead of a scan of the whole pane. The host is asked about the item again, so the menu need
  // not be rebuilt.
  EXPECT_LT(find(row_item(items, 0, "+"), plus.x - 20.0f, plus.x + 20.0f, plus.y - 10.0f, plus.y + 10.0f).x, 0.0f);
  host_.disabled.clear();

  // The toast shows in the footer and counts down per frame.
  ui_->toast_frames = 2;
  // The counter was set by hand after the searches, since every frame they draw would have used it
  // up.
  std::string log = frame();
  EXPECT_NE(log.find("Saved"), std::string::npos);
  EXPECT_EQ(ui_->toast_frames, 1);

  // A click on the text row starts entry; typing and Enter commit.
  brenmark_runtime_ui_enter_section(ui_.get(), 1);
  frame();
  items = child("##items");
  // Row indexes count within the section: net.name is items_[2] but row 0 of Network.
  const ImVec2 row = find_right(items, row_item(items, 0, "##setting"));
  ASSERT_GE(row.x, 0.0f);
  host_.log.clear();
  click(row.x, row.y);
  EXPECT_EQ(ui_->editing, 1);
  EXPECT_STREQ(ui_->edit_text, "Player");
  // Gives the text field two frames to take the keyboard focus. ImGui drops queued characters at
  // the end of a frame, so typing earlier would be lost.
  frame();
  frame();
  ImGui::GetIO().AddInputCharactersUTF8("Zed");
  frame();
  ImGui::GetIO().KeysDown[1] = true;
  frame();
  ImGui::GetIO().KeysDown[1] = false;
  frame();
  // "Zed" replaces "Player" instead of being added to it, so the old text is selected when entry
  // starts.
  EXPECT_EQ(host_.log, (std::vector<std::string>{"text net.name Zed", "changed"}));
  EXPECT_EQ(ui_->editing, 0);
  EXPECT_EQ(host_.texts["net.name"], "Zed");
  // Escape ends entry without a commit.
  click(row.x, row.y);
  EXPECT_EQ(ui_->editing, 1);
  frame();
  frame();
  ImGui::GetIO().KeysDown[2] = true;
  frame();
  ImGui::GetIO().KeysDown[2] = false;
  frame();
  EXPECT_EQ(ui_->editing, 0);
  EXPECT_EQ(host_.texts["net.name"], "Zed");
}

TEST_F(RuntimeUiImGui, NothingDrawsWithoutAnOpenMenuOrDisplay) {
  make(688.0f);
  // Serves as a probe: a frame that draws the menu lowers this counter, so a 3 that stays 3 shows
  // that rendering returned early.
  ui_->toast_frames = 3;
  brenmark_runtime_ui_close(ui_.get());
  EXPECT_EQ(frame().find("Pause"), std::string::npos);
  EXPECT_EQ(ui_->toast_frames, 3);
  brenmark_runtime_ui_open(ui_.get());
  ImGui::GetIO().DisplaySize = ImVec2(0.0f, 700.0f);
  frame();
  EXPECT_EQ(ui_->toast_frames, 3);
  imgui_.reset();
  brenmark_runtime_ui_render_imgui(ui_.get());  // no context
  EXPECT_EQ(ui_->toast_frames, 3);
}

TEST_F(RuntimeUiImGui, TouchLayoutUsesItsSizes) {
  make(688.0f, 1);
  const std::string log = frame();
  EXPECT_NE(log.find("Tap a section or setting"), std::string::npos) << log;
  // Touch needs 900 pixels for two panes; the window fills the display.
  EXPECT_TRUE(child("##content"));
  ImGuiWindow* win = ImGui::FindWindowByName("##brenmark-runtime-ui");
  // The touch margin is 20 on each side, so 688 leaves 648, which is below the 900 needed for two
  // panes.
  EXPECT_FLOAT_EQ(win->Size.x, 688.0f - 2.0f * 20.0f);
}

}  // namespace
