// Dear ImGui frames without a window or GL: a context with the built-in
// font, a fixed display size and a mouse the tests move and press.
#ifndef PSX_TESTS_LAUNCHER_UI_IMGUI_HEADLESS_H
#define PSX_TESTS_LAUNCHER_UI_IMGUI_HEADLESS_H

#include <functional>

#include "launcher/ui/imgui_compat.h"

class HeadlessImGui {
 public:
  explicit HeadlessImGui(float width = 1100.0f, float height = 880.0f);
  ~HeadlessImGui();
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;

  // One frame: body runs inside a full-size window "##test".
  void frame(const std::function<void()>& body);
  // One frame of body with no window opened around it.
  void bare_frame(const std::function<void()>& body);
  // Mouse position for the next frames; click() presses in the next frame
  // and releases in the one after (two frames).
  void move_mouse(float x, float y);
  void click(float x, float y, const std::function<void()>& body);

 private:
  ImGuiContext* ctx_;
};

#endif
