#include "launcher/ui/imgui_compat.h"

#include <imgui_internal.h>

namespace {

/* Keys of the children open through lng_begin_child_auto_y, innermost last. */
constexpr int kAutoYDepth = 16;
ImGuiID s_auto_y_keys[kAutoYDepth];
int s_auto_y_depth = 0;

ImVec4 s_link_colour(0.604f, 0.361f, 1.0f, 1.0f);

}  // namespace

void lng_imgui_check_version() { IMGUI_CHECKVERSION(); }

void lng_nav_cursor_keep_visible() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  g.NavDisableHighlight = false;
}

bool lng_item_nav_focused() { return ImGui::IsItemFocused() && !ImGui::GetCurrentContext()->NavDisableHighlight; }

void lng_focus_last_item() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  if (g.LastItemData.ID == 0) return;
  ImGui::SetFocusID(g.LastItemData.ID, g.CurrentWindow);
  g.NavDisableHighlight = false;
  g.NavDisableMouseHover = true;
}

bool lng_begin_child_auto_y(const char* id, float width, bool border, ImGuiWindowFlags flags) {
  // The height is remembered in the parent's state storage under a key of
  // its own, so it survives the frame as long as the context does.
  const ImGuiID key = ImHashStr("##lng_auto_y", 0, ImGui::GetID(id));
  float h = ImGui::GetStateStorage()->GetFloat(key, -1.0f);
  if (h < 0.0f) {
    // Nothing measured yet: the room left, so that the whole content is laid
    // out (a child out of its parent's sight skips its items) and measured.
    h = ImGui::GetContentRegionAvail().y;
  }
  if (h < 1.0f) h = 1.0f;
  if (s_auto_y_depth < kAutoYDepth) s_auto_y_keys[s_auto_y_depth] = key;
  ++s_auto_y_depth;
  return ImGui::BeginChild(id, ImVec2(width, h), border, flags | ImGuiWindowFlags_NoScrollbar);
}

void lng_end_child_auto_y() {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  // A child out of its parent's sight skips its items and measures nothing:
  // it keeps the height it had, or it would shrink to its padding.
  const bool laid_out = !w->SkipItems;
  const float h = (w->DC.CursorMaxPos.y - w->DC.CursorStartPos.y) + 2.0f * w->WindowPadding.y;
  ImGui::EndChild();
  --s_auto_y_depth;
  if (laid_out && s_auto_y_depth >= 0 && s_auto_y_depth < kAutoYDepth) {
    ImGui::GetStateStorage()->SetFloat(s_auto_y_keys[s_auto_y_depth], h);
  }
  if (s_auto_y_depth < 0) s_auto_y_depth = 0;
}

bool lng_scancode_pressed(int sdl_scancode, bool repeat) {
  if (sdl_scancode < 0 || sdl_scancode >= IM_ARRAYSIZE(ImGui::GetIO().KeysDown)) return false;
  return ImGui::IsKeyPressed(sdl_scancode, repeat);
}

void lng_item_tooltip(const char* text) {
  if (text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

bool lng_item_hovered_delay_normal() {
  if (!ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) return false;
  // 1.86 keeps the hovered item's contiguous hover time, disabled items too.
  const ImGuiContext& g = *ImGui::GetCurrentContext();
  return g.LastItemData.ID != 0 && g.HoveredId == g.LastItemData.ID && g.HoveredIdTimer >= kLngHoverDelayNormal;
}

bool lng_text_link(const char* label) {
  ImGuiWindow* w = ImGui::GetCurrentWindow();
  if (w->SkipItems) return false;
  const ImGuiID id = w->GetID(label);
  const ImVec2 size = ImGui::CalcTextSize(label, nullptr, true);
  const ImVec2 pos = w->DC.CursorPos;
  const ImRect bb(pos, ImVec2(pos.x + size.x, pos.y + size.y));
  ImGui::ItemSize(size, 0.0f);
  if (!ImGui::ItemAdd(bb, id)) return false;
  bool hovered = false;
  bool held = false;
  const bool pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  ImGui::RenderNavHighlight(bb, id);
  const ImU32 col = ImGui::GetColorU32(s_link_colour);
  w->DrawList->AddText(pos, col, label, ImGui::FindRenderedTextEnd(label));
  if (hovered) {
    w->DrawList->AddLine(ImVec2(bb.Min.x, bb.Max.y - 1.0f), ImVec2(bb.Max.x, bb.Max.y - 1.0f), col);
    ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  }
  return pressed;
}

void lng_set_text_link_colour(const ImVec4& colour) { s_link_colour = colour; }

ImVec4 lng_text_link_colour() { return s_link_colour; }
