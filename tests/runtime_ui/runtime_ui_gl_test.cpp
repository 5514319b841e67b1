// The settings menu's ImGui renderer in a real window: a small SDL + OpenGL
// 3.3 host that turns pushed SDL events into ImGui input, draws the menu
// over a cleared frame and reads the picture back.
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <backends/imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_theme.h"
#include "runtime_ui_fake_host.h"

namespace {

constexpr float kClear[3] = {0.2f, 0.4f, 0.6f};

class GlHost {
 public:
  bool open(int w, int h) {
    w_ = w;
    h_ = h;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    window_ = SDL_CreateWindow("menu", 0, 0, w, h, SDL_WINDOW_OPENGL);
    if (!window_) return false;
    gl_ = SDL_GL_CreateContext(window_);
    if (!gl_) return false;
    ctx_ = ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(static_cast<float>(w), static_cast<float>(h));
    io.DeltaTime = 1.0f / 60.0f;
    io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
    io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
    return ImGui_ImplOpenGL3_Init("#version 330");
  }
  ~GlHost() {
    if (ctx_) {
      ImGui_ImplOpenGL3_Shutdown();
      ImGui::DestroyContext(ctx_);
    }
    if (gl_) SDL_GL_DeleteContext(gl_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
  }

  // One frame: pending SDL events become ImGui input, the menu is drawn
  // and the picture kept for pixel().
  void frame(BrenmarkRuntimeUi* ui) {
    ImGuiIO& io = ImGui::GetIO();
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      // Only the test's own pushed events (no window): the X server's
      // pointer, wherever it rests, would otherwise move the mouse between a
      // pushed press and its release.
      if ((e.type == SDL_MOUSEMOTION && e.motion.windowID != 0) ||
          ((e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) && e.button.windowID != 0))
        continue;
      if (e.type == SDL_MOUSEMOTION) io.MousePos = ImVec2(static_cast<float>(e.motion.x), static_cast<float>(e.motion.y));
      if (e.type == SDL_MOUSEBUTTONDOWN || e.type == SDL_MOUSEBUTTONUP) {
        io.MousePos = ImVec2(static_cast<float>(e.button.x), static_cast<float>(e.button.y));
        io.MouseDown[0] = e.type == SDL_MOUSEBUTTONDOWN;
      }
      if (e.type == SDL_TEXTINPUT) io.AddInputCharactersUTF8(e.text.text);
      if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) io.KeysDown[e.key.keysym.scancode] = e.type == SDL_KEYDOWN;
    }
    ImGui_ImplOpenGL3_NewFrame();
    ImGui::NewFrame();
    brenmark_runtime_ui_render_imgui(ui);
    ImGui::Render();
    glViewport(0, 0, w_, h_);
    glClearColor(kClear[0], kClear[1], kClear[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
    glFinish();
    shot_.assign(static_cast<size_t>(w_) * h_ * 4, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w_, h_, GL_RGBA, GL_UNSIGNED_BYTE, shot_.data());
    SDL_GL_SwapWindow(window_);
  }
  // RGB of the last frame at (x, y) from the top left.
  const unsigned char* pixel(int x, int y) const {
    return shot_.data() + (static_cast<size_t>(h_ - 1 - y) * w_ + x) * 4;
  }

  static void push_mouse(int x, int y, Uint32 type = SDL_MOUSEMOTION) {
    SDL_Event e{};
    e.type = type;
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x;
      e.motion.y = y;
    } else {
      e.button.x = x;
      e.button.y = y;
      e.button.button = SDL_BUTTON_LEFT;
    }
    SDL_PushEvent(&e);
  }
  static void push_text(const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    SDL_PushEvent(&e);
  }
  static void push_key(SDL_Scancode code, bool down) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.scancode = code;
    SDL_PushEvent(&e);
  }

 private:
  int w_ = 0;
  int h_ = 0;
  SDL_Window* window_ = nullptr;
  SDL_GLContext gl_ = nullptr;
  ImGuiContext* ctx_ = nullptr;
  std::vector<unsigned char> shot_;
};

// src over dst with alpha a, per channel in 0..255.
float over(float src, float a, float dst) { return src * a + dst * (1.0f - a); }

bool near(const unsigned char* px, const float rgb[3]) {
  for (int c = 0; c < 3; ++c)
    if (std::fabs(px[c] - rgb[c]) > 2.5f) return false;
  return true;
}

ImGuiWindow* child(const char* name) {
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows)
    if (w->Active && std::strstr(w->Name, name)) return w;
  return nullptr;
}

class RuntimeUiGl : public ::testing::Test {
 protected:
  void SetUp() override {
    items_[0] = make_item("video.scale", "Video", 1, 1, 8);
    items_[1] = make_item("video.smooth", "Video", 0);
    items_[2] = make_item("net.name", "Network", 4);
    host_.values["video.scale"] = 2;
    host_.texts["net.name"] = "Player";
    const BrenmarkRuntimeUiDesc d = host_.desc(items_, 3);
    ui_.reset(brenmark_runtime_ui_create(&d));
    brenmark_runtime_ui_open(ui_.get());
  }
  // Expected colours: the dimmed clear colour, the window's background
  // over it and a child pane's background over that.
  void colours(float dimmed[3], float window[3], float pane[3]) {
    const LauncherTheme& t = *launcher_theme_default();
    for (int c = 0; c < 3; ++c) {
      dimmed[c] = over(0.0f, 150.0f / 255.0f, kClear[c] * 255.0f);
      window[c] = over(launcher_theme_colour(t, 0)[c] * 255.0f, 0.98f, dimmed[c]);
      pane[c] = over(launcher_theme_colour(t, 2)[c] * 255.0f, 0.96f, window[c]);
    }
  }

  FakeHost host_;
  BrenmarkRuntimeUiItem items_[3];
  Menu ui_;
};

TEST_F(RuntimeUiGl, WindowWidthPicksTheLayout) {
  float dimmed[3], window[3], pane[3];
  colours(dimmed, window, pane);
  // Displays of 648 and 688 pixels give windows of 600 and 640: the gap
  // between the two panes (x 238..245) exists only in the wide one.
  for (int width : {648, 688}) {
    GlHost host;
    ASSERT_TRUE(host.open(width, 600));
    host.frame(ui_.get());
    host.frame(ui_.get());
    EXPECT_TRUE(near(host.pixel(5, 5), dimmed)) << width;
    EXPECT_TRUE(near(host.pixel(30, 300), window)) << width << " window padding";
    const unsigned char* gap = host.pixel(242, 300);
    if (width == 688) {
      EXPECT_TRUE(near(gap, window)) << int{gap[0]} << "," << int{gap[1]} << "," << int{gap[2]};
    } else {
      EXPECT_TRUE(near(gap, pane)) << int{gap[0]} << "," << int{gap[1]} << "," << int{gap[2]};
    }
  }
}

TEST_F(RuntimeUiGl, PushedEventsReachTheHost) {
  GlHost host;
  ASSERT_TRUE(host.open(688, 600));
  host.frame(ui_.get());
  // The second section's row: the pane's padding 24, rows 44 + 8 apart.
  ImGuiWindow* sections = child("##sections");
  ASSERT_TRUE(sections);
  const int list_x = static_cast<int>(sections->Pos.x) + 60;
  const int list_y = static_cast<int>(sections->Pos.y) + 24 + 22;
  GlHost::push_mouse(list_x, list_y + 52);
  host.frame(ui_.get());
  host.frame(ui_.get());
  EXPECT_EQ(ui_->section_index, 1u);
  GlHost::push_mouse(list_x, list_y);
  host.frame(ui_.get());
  EXPECT_EQ(ui_->section_index, 0u);

  // "+" is the rightmost button-coloured box on the range row.
  const float* button = launcher_theme_colour(*launcher_theme_default(), 4);
  const float want[3] = {button[0] * 255.0f, button[1] * 255.0f, button[2] * 255.0f};
  ImGuiWindow* items = child("##items");
  ASSERT_TRUE(items);
  int plus_x = -1;
  int plus_y = -1;
  const int top = static_cast<int>(items->Pos.y);
  const int right = static_cast<int>(items->Pos.x + items->Size.x) - 2;
  for (int y = top; y < top + 150 && plus_x < 0; ++y)
    for (int x = right; x > right - 150; --x)
      if (near(host.pixel(x, y), want) && near(host.pixel(x - 10, y + 8), want) &&
          near(host.pixel(x - 20, y + 4), want)) {  // a filled box, not a border line
        plus_x = x - 10;
        plus_y = y + 6;
        break;
      }
  ASSERT_GE(plus_x, 0) << "no button on the range row";
  GlHost::push_mouse(plus_x, plus_y);
  host.frame(ui_.get());
  GlHost::push_mouse(plus_x, plus_y, SDL_MOUSEBUTTONDOWN);
  host.frame(ui_.get());
  GlHost::push_mouse(plus_x, plus_y, SDL_MOUSEBUTTONUP);
  host.frame(ui_.get());
  EXPECT_EQ(host_.values["video.scale"], 3) << "+ found at " << plus_x << "," << plus_y;

  // Text entry on the Network item: typed text and Enter commit it.
  brenmark_runtime_ui_enter_section(ui_.get(), 1);
  GlHost::push_mouse(5, 5);
  host.frame(ui_.get());
  brenmark_runtime_ui_adjust_current(ui_.get(), 1, 1, 0);
  ASSERT_EQ(ui_->editing, 1);
  host.frame(ui_.get());
  host.frame(ui_.get());
  GlHost::push_text("Zed");
  host.frame(ui_.get());
  GlHost::push_key(SDL_SCANCODE_RETURN, true);
  host.frame(ui_.get());
  GlHost::push_key(SDL_SCANCODE_RETURN, false);
  host.frame(ui_.get());
  EXPECT_EQ(host_.texts["net.name"], "Zed");
  EXPECT_EQ(ui_->editing, 0);
}

}  // namespace
