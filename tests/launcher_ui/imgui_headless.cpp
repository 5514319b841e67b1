/*
 * Drives Dear ImGui frame by frame for tests. click is three calls of frame, which wraps
 * bare_frame. Mouse state lives in the context's IO and carries over into later frames until it is
 * changed.
 */
#include "imgui_headless.h"

#include <cstdint>

HeadlessImGui::HeadlessImGui(float width, float height) {
  ctx_ = ImGui::CreateContext();
  ImGuiIO& io = ImGui::GetIO();
  // Without a file name ImGui neither loads nor saves window layout, so runs cannot affect each
  // other.
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(width, height);
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* px = nullptr;
  int w = 0;
  int h = 0;
  // Fetching the pixels builds the font atlas, which must exist before NewFrame; the pixels
  // themselves go unused.
  io.Fonts->GetTexDataAsRGBA32(&px, &w, &h);
  io.Fonts->SetTexID(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(1)));
  io.MousePos = ImVec2(-1.0f, -1.0f);
}

HeadlessImGui::~HeadlessImGui() { ImGui::DestroyContext(ctx_); }

void HeadlessImGui::bare_frame(const std::function<void()>& body) {
  ImGui::NewFrame();
  body();
  ImGui::Render();
}

void HeadlessImGui::frame(const std::function<void()>& body) {
  bare_frame([&] {
    ImGui::SetNextWindowPos(ImVec2(0.0f, 0.0f));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("##test", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
    body();
    ImGui::End();
  });
}

void HeadlessImGui::move_mouse(float x, float y) { ImGui::GetIO().MousePos = ImVec2(x, y); }

void HeadlessImGui::click(float x, float y, const std::function<void()>& body) {
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = ImVec2(x, y);
  frame(body);  // hover first so the item under the mouse is known
  io.MouseDown[0] = true;
  frame(body);
  io.MouseDown[0] = false;
  frame(body);
}
