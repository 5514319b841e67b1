/*
 * Shows the front launcher notice as a modal centred in the main window. Each call fetches that
 * notice, asks ImGui to open the shared popup and draws it. OK drops the notice from the queue
 * before closing the popup, so a later call can open it again for the next one.
 */
#include "launcher/ui/notices.h"

#include <algorithm>
#include <string>

#include "launcher/launcher_notices.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/widgets.h"

void draw_notices(const LauncherTheme& t) {
  const char* caption = nullptr;
  const char* text = nullptr;
  if (!launcher_notice_front(&caption, &text)) return;
  // One popup id for every notice: the next one opens as this one closes.
  const std::string title = std::string(caption[0] ? caption : "Notice") + "###launcher_notice";
  // Asked for on every draw: the flag leaves an already open popup alone, and when that is another
  // dialog BeginPopupModal returns false below.
  ImGui::OpenPopup(title.c_str(), ImGuiPopupFlags_NoOpenOverExistingPopup);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  const ImGuiStyle& style = ImGui::GetStyle();
  const float width = fit_modal_width(480.0f) - 2.0f * style.WindowPadding.x;
  // A long text scrolls inside the dialog, which fits the window with its
  // title and OK in view.
  const float room = vp->Size.y - 2.0f * (ImGui::GetFrameHeightWithSpacing() + style.WindowPadding.y) - 48.0f;
  const float wanted = ImGui::CalcTextSize(text, nullptr, false, width).y + style.ItemSpacing.y;
  // The added scrollbar width keeps the bar off the wrapped text. The floor of 1 is needed because
  // ImGui takes a child height of 0 as all the space left.
  ImGui::BeginChild("##notice_text", ImVec2(width + style.ScrollbarSize, std::max(1.0f, std::min(wanted, room))));
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text));
  ImGui::PushTextWrapPos(width);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  ImGui::EndChild();
  ImGui::Spacing();
  if (ImGui::Button(launcher_i18n_text("OK"), ImVec2(120.0f, 0.0f))) {
    launcher_notice_dismiss();
    ImGui::CloseCurrentPopup();
  }
  ImGui::SetItemDefaultFocus();
  ImGui::EndPopup();
}
