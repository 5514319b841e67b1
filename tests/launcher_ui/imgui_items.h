// Items of headless frames found by their ImGui IDs, so a test can press a
// button or tick a box the way keyboard navigation does (the press lands in
// the next frame that draws the item; a disabled item ignores it), and the
// text a frame showed.
#ifndef PSX_TESTS_LAUNCHER_UI_IMGUI_ITEMS_H
#define PSX_TESTS_LAUNCHER_UI_IMGUI_ITEMS_H

#include <imgui_internal.h>

#include <cstdio>
#include <initializer_list>
#include <string>

#include "imgui_headless.h"

namespace imgui_items {

// The ID seed of the current window's items (call inside the frame).
inline ImGuiID here() { return ImGui::GetCurrentWindow()->IDStack.back(); }

// The ID seed inside the child window `child` that the current window
// opens (call inside the frame, in the window that begins the child).
inline ImGuiID child_seed(const char* child) {
  const ImGuiID id = ImGui::GetID(child);
  char name[256];
  std::snprintf(name, sizeof name, "%s/%s_%08X", ImGui::GetCurrentWindow()->Name, child, id);
  return ImHashStr(name);
}

// The ID seed inside child windows nested one in the other, outermost first,
// that the current window opens (call inside the frame).
inline ImGuiID nested_child_seed(std::initializer_list<const char*> children) {
  std::string name = ImGui::GetCurrentWindow()->Name;
  ImGuiID seed = here();
  for (const char* child : children) {
    char buf[512];
    std::snprintf(buf, sizeof buf, "%s/%s_%08X", name.c_str(), child, ImHashStr(child, 0, seed));
    name = buf;
    seed = ImHashStr(name.c_str());
  }
  return seed;
}

// An item's ID below seed through the string ID scopes pushed around it.
inline ImGuiID item_id(ImGuiID seed, std::initializer_list<const char*> scopes, const char* label) {
  for (const char* s : scopes) seed = ImHashStr(s, 0, seed);
  return ImHashStr(label, 0, seed);
}

// The same below an integer scope (PushID(int)).
inline ImGuiID item_id_int(ImGuiID seed, int scope, const char* label) {
  return ImHashStr(label, 0, ImHashData(&scope, sizeof scope, seed));
}

// The text the body showed inside the test window.
inline std::string shown(HeadlessImGui& ui, const std::function<void()>& body) {
  static std::string text;
  text.clear();
  ImGui::GetIO().SetClipboardTextFn = [](void*, const char* t) { text += t; };
  ui.frame([&] {
    ImGui::LogToClipboard();
    body();
    if (ImGui::GetCurrentContext()->LogEnabled) ImGui::LogFinish();
  });
  return text;
}

// Presses the item: the request is made in one frame and served in the
// next, both drawing body.
inline void press(HeadlessImGui& ui, const std::function<ImGuiID()>& id_of, const std::function<void()>& body) {
  ui.frame([&] {
    ImGui::ActivateItem(id_of());
    body();
  });
  ui.frame(body);
  ui.frame(body);
}

}  // namespace imgui_items

#endif
