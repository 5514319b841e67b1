/* The settings menu as a Dear ImGui window in the launcher's colours: two
 * panes on a wide window, a section list and "< Back" on a narrow one,
 * mouse and touch sizes, a text field for text items. */
#include <algorithm>

#include "launcher/support/runtime_ui_internal.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_theme.h"

namespace {

// A negative alpha, the default, keeps the theme's own alpha; zero or more replaces it, so
// colour(theme, 0, 0.98f) is 98 percent opaque whatever the theme says.
ImVec4 colour(const LauncherTheme& t, int n, float alpha = -1.0f) {
  const float* c = launcher_theme_colour(t, n);
  return ImVec4(c[0], c[1], c[2], alpha < 0.0f ? c[3] : alpha);
}

// Here the alpha is multiplied, not replaced. GetColorU32 also applies the current style alpha, so
// text painted between BeginDisabled and EndDisabled is dimmed further without extra code.
ImU32 colour32(const LauncherTheme& t, int n, float alpha_scale = 1.0f) {
  ImVec4 c = colour(t, n);
  c.w *= alpha_scale;
  return ImGui::GetColorU32(c);
}

/* Sizes of one layout: desktop (k = 1) or touch. */
struct Layout {
  // Set from bit 0 of desc.flags; it selects the size formulas throughout this layout.
  bool touch;
  // Scale for the desktop measures: a 44 px row becomes 44 * k, which on touch lies between 92 and
  // 124 px.
  float k;
};

// brenmark_runtime_ui_adjust_current takes no item, so the row that was clicked must be made the
// current one through here before it is called.
void focus_item(BrenmarkRuntimeUi* ui, size_t i) {
  ui->item_index = i;
  ui->in_section = 1;
}

// The false turns key repeat off: holding Escape counts once.
bool escape_pressed() { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false); }

/* One selectable per section: a click or mere hovering makes it the
 * section index; a click may also enter it. */
void section_list(BrenmarkRuntimeUi* ui, float row_h, bool enter_on_click) {
  for (size_t i = 0; i < ui->section_count; ++i) {
    ImGui::PushID(static_cast<int>(i));
    // A width of 0 stretches the row over the pane, so the whole line takes the click, not just
    // the text.
    if (ImGui::Selectable(ui->sections[i], i == ui->section_index, 0, ImVec2(0.0f, row_h))) {
      ui->section_index = i;
      if (enter_on_click) brenmark_runtime_ui_enter_section(ui, i);
    }
    // Hovering moves the index without entering the section; on a wide window the items pane,
    // drawn after this list, follows the mouse.
    if (ImGui::IsItemHovered()) ui->section_index = i;
    ImGui::PopID();
  }
}

void draw_sections(BrenmarkRuntimeUi* ui, const LauncherTheme& theme, bool enter_on_click) {
  section_list(ui, theme.row_height, enter_on_click);
}

/* The text field over edit_text, ending at the row's right inset. */
void draw_edit_field(BrenmarkRuntimeUi* ui, const BrenmarkRuntimeUiItem* item, const LauncherTheme& theme,
                     const Layout& lay, ImVec2 row_min, ImVec2 row_max, float f) {
  const float row_w = row_max.x - row_min.x;
  const float frame_h = ImGui::GetFrameHeight();
  // On touch the field takes 42 percent of the row within 240 to 520 px: a 1000 px row gives 420
  // px, a 500 px row 240 px.
  const float w = lay.touch ? std::clamp(0.42f * row_w, 240.0f, 520.0f) : 200.0f;
  const float h = lay.touch ? std::max(0.72f * f, frame_h) : frame_h;
  // Places the field's right edge space_md inside the row and centres it in the row height f.
  ImGui::SetCursorScreenPos(ImVec2(row_max.x - theme.space_md - w, row_min.y + (f - h) * 0.5f));
  ImGui::SetNextItemWidth(w);
  const ImVec2 pad = ImGui::GetStyle().FramePadding;
  // InputText has no height argument; its height is the font size plus twice the vertical padding.
  // For h = 50 and a 34 px font the padding becomes (50 - 34) / 2 = 8. On desktop h is the normal
  // frame height, so the padding stays as it was.
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding,
                      ImVec2(pad.x, std::max(pad.y, (h - ImGui::GetFontSize()) * 0.5f)));
  // Asks for the keyboard only while nothing is active. Once the field is active the request
  // stops, and a widget the user is holding does not lose its focus to it.
  if (!ImGui::IsAnyItemActive()) ImGui::SetKeyboardFocusHere();
  // The old text starts out selected, so the first key typed replaces it. With EnterReturnsTrue
  // the result is true on Enter, not on every edit.
  const bool entered = ImGui::InputText("##edit", ui->edit_text, sizeof ui->edit_text,
                                        ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::PopStyleVar();
  ui->edit_text[sizeof ui->edit_text - 1] = '\0';
  if (entered) {
    brenmark_runtime_ui_commit_text(ui, item, ui->edit_text);
    ui->editing = 0;
  } else if (escape_pressed() || (!ImGui::IsItemActive() && ImGui::IsAnyItemActive())) {
    ui->editing = 0;
  }
}

// Each row is one Selectable with a hidden label that takes the mouse. Its label, value and help
// are painted over it through the draw list, and the text field or the - and + buttons are then
// placed on top as real items.
void draw_items(BrenmarkRuntimeUi* ui, const LauncherTheme& theme, const Layout& lay) {
  const size_t count = brenmark_runtime_ui_section_item_count(ui, ui->section_index);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float line_h = ImGui::GetTextLineHeight();
  for (size_t i = 0; i < count; ++i) {
    const BrenmarkRuntimeUiItem* item = brenmark_runtime_ui_section_item(ui, ui->section_index, i);
    // Taken before the click and hover handling below, so a change of row is painted from the next
    // frame on.
    const bool focused = ui->in_section && i == ui->item_index;
    const bool enabled = brenmark_runtime_ui_item_enabled(ui, item) != 0;
    const bool range = item->kind == BRENMARK_RUNTIME_UI_RANGE;
    const bool text = item->kind == BRENMARK_RUNTIME_UI_TEXT;
    const bool has_help = item->help && item->help[0];
    char value[128];
    runtime_ui_value_text(ui, item, kRuntimeUiValueImGui, value, sizeof value);
    const float f = theme.row_height + (has_help ? theme.space_sm : 0.0f);
    // g is the width of a - or + button and h the gap between the two. On touch a 100 px row gives
    // 90 px buttons, and a 60 px row the minimum of 76.
    const float g = lay.touch ? std::max(0.9f * f, 76.0f) : 38.0f;
    const float h = lay.touch ? 12.0f : 6.0f;

    // Every row uses the same "##setting", "-" and "+" labels; the pushed index keeps their ImGui
    // IDs apart.
    ImGui::PushID(static_cast<int>(i));
    // Inside this scope a row reports neither clicks nor hovering, so the mouse cannot focus a
    // disabled item.
    ImGui::BeginDisabled(!enabled);
    // Without the overlap flag the Selectable, submitted first, would keep the mouse from the
    // buttons or text field laid over it.
    const ImGuiSelectableFlags flags = range || text ? ImGuiSelectableFlags_AllowItemOverlap : 0;
    if (ImGui::Selectable("##setting", focused, flags, ImVec2(0.0f, f))) {
      focus_item(ui, i);
      // A range can go two ways, so a click on its row only focuses it and the buttons change it;
      // other kinds take one step forward.
      if (!range) brenmark_runtime_ui_adjust_current(ui, 1, 1, 0);
    }
    if (ImGui::IsItemHovered()) focus_item(ui, i);
    // The rectangle calls describe the last submitted item, so they must come before the field or
    // buttons are added.
    const ImVec2 row_min = ImGui::GetItemRectMin();
    const ImVec2 row_max = ImGui::GetItemRectMax();
    // Where the next row starts. The field and buttons move the cursor, and it is put back here at
    // the end of the row.
    const ImVec2 below = ImGui::GetCursorScreenPos();

    const ImU32 label_col = enabled ? colour32(theme, 11) : colour32(theme, 12, 0.65f);
    dl->AddText(ImVec2(row_min.x + theme.space_md, row_min.y + theme.space_sm), label_col,
                item->label ? item->label : "");
    const bool editing_here = text && focused && enabled && ui->editing;
    if (!editing_here) {
      // Room kept right of the value for both buttons: on desktop 2 * 38 + 6 = 82 px plus
      // space_sm. It depends on the kind alone, so the value of a disabled range stays in place
      // although its buttons are not drawn.
      const float r = range ? 2.0f * g + h + theme.space_sm : 0.0f;
      const float vw = ImGui::CalcTextSize(value).x;
      dl->AddText(ImVec2(row_max.x - theme.space_md - r - vw, row_min.y + theme.space_sm),
                  enabled && focused ? colour32(theme, 10) : colour32(theme, 12), value);
    }
    if (has_help)
      dl->AddText(ImVec2(row_min.x + theme.space_md, row_min.y + theme.space_sm + line_h + 2.0f), colour32(theme, 12),
                  item->help);

    if (editing_here) draw_edit_field(ui, item, theme, lay, row_min, row_max, f);
    if (range && enabled) {
      const float bh = lay.touch ? std::max(0.72f * f, ImGui::GetFrameHeight()) : ImGui::GetFrameHeight();
      // With a row ending at x = 700 and a space_sm of 8, the desktop buttons start at 700 - 8 -
      // 76 - 6 = 610: "-" covers 610 to 648 and "+" 654 to 692.
      const float bx = row_max.x - theme.space_sm - 2.0f * g - h;
      const float by = row_min.y + (f - bh) * 0.5f;
      ImGui::SetCursorScreenPos(ImVec2(bx, by));
      if (ImGui::Button("-", ImVec2(g, bh))) {
        focus_item(ui, i);
        brenmark_runtime_ui_adjust_current(ui, -1, 1, 0);
      }
      ImGui::SetCursorScreenPos(ImVec2(bx + g + h, by));
      if (ImGui::Button("+", ImVec2(g, bh))) {
        focus_item(ui, i);
        brenmark_runtime_ui_adjust_current(ui, 1, 1, 0);
      }
    }
    ImGui::SetCursorScreenPos(below);
    ImGui::EndDisabled();
    ImGui::PopID();
  }
}

}  // namespace

// Call between ImGui's NewFrame and Render on each frame the menu should show. A null or closed
// menu, or a missing ImGui context, draws nothing. A call that draws the toast also uses up one of
// its frames.
extern "C" void brenmark_runtime_ui_render_imgui(BrenmarkRuntimeUi* ui) {
  if (!ui || !ui->open || !ImGui::GetCurrentContext()) return;
  const ImGuiIO& io = ImGui::GetIO();
  const ImVec2 display = io.DisplaySize;
  // Written as a negated comparison so that NaN is turned away together with zero and negative
  // sizes.
  if (!(display.x > 0.0f) || !(display.y > 0.0f)) return;
  const LauncherTheme& theme = *launcher_theme_for_console(ui->desc.console);
  const float n = std::min(display.x, display.y);
  Layout lay{(ui->desc.flags & 1) != 0, 1.0f};
  // Follows the shorter side, so turning the screen keeps the scale. A short side of 1300 gives
  // 110.5 / 44, about 2.5; one of 1080 gives 91.8, raised to 92, about 2.1.
  if (lay.touch) lay.k = std::clamp(0.085f * n, 92.0f, 124.0f) / 44.0f;
  const float k = lay.k;
  const ImVec2 max_size = lay.touch ? display : ImVec2(780.0f, 680.0f);
  const float margin = lay.touch ? std::max(0.025f * n, 20.0f) : 24.0f;
  // Compared with the window's width, not the display's. On desktop a 680 px display leaves 680 -
  // 48 = 632 px and one pane; 688 px leaves 640 and two panes.
  const float threshold = lay.touch ? 900.0f : 640.0f;

  // The background list lies behind all ImGui windows, so this shade darkens the picture below the
  // menu but not the menu.
  ImGui::GetBackgroundDrawList()->AddRectFilled(ImVec2(0.0f, 0.0f), display, IM_COL32(0, 0, 0, 150));

  // Number of style variables pushed, handed to PopStyleVar at the end. A push added here must be
  // counted, or ImGui's style stack no longer balances.
  int vars = 5;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 14.0f * k);
  ImGui::PushStyleVar(ImGuiStyleVar_ChildRounding, 6.0f * k);
  ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 6.0f * k);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(24.0f * k, 24.0f * k));
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8.0f * k, 8.0f * k));
  if (lay.touch) {
    const float bar = std::max(1.5f * 24.0f * k, 30.0f);
    ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, bar);
    ImGui::PushStyleVar(ImGuiStyleVar_GrabMinSize, bar);
    vars += 2;
  }
  // Eleven colours are pushed from here on, and the PopStyleColor at the end names that number.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, colour(theme, 0, 0.98f));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, colour(theme, 2, 0.96f));
  ImGui::PushStyleColor(ImGuiCol_Border, colour(theme, 6));
  ImGui::PushStyleColor(ImGuiCol_Text, colour(theme, 11));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled, colour(theme, 12));
  ImGui::PushStyleColor(ImGuiCol_Header, colour(theme, 5));
  ImGui::PushStyleColor(ImGuiCol_HeaderHovered, colour(theme, 3));
  ImGui::PushStyleColor(ImGuiCol_HeaderActive, colour(theme, 8));
  ImGui::PushStyleColor(ImGuiCol_Button, colour(theme, 4));
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, colour(theme, 5));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, colour(theme, 8));

  // The pivot of 0.5, 0.5 centres the window, and ImGuiCond_Always sets it again each frame so
  // that it follows a resized display.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
  // A 1280 x 720 desktop display gives min(1232, 780) = 780 by min(672, 680) = 672.
  ImGui::SetNextWindowSize(ImVec2(std::min(display.x - 2.0f * margin, max_size.x),
                                  std::min(display.y - 2.0f * margin, max_size.y)),
                           ImGuiCond_Always);
  const ImGuiWindowFlags wflags = ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                                  ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoCollapse |
                                  ImGuiWindowFlags_NoSavedSettings;
  if (ImGui::Begin("##brenmark-runtime-ui", nullptr, wflags)) {
    if (lay.touch) {
      const ImFont* font = ImGui::GetFont();
      const float base = font->FontSize * font->Scale * io.FontGlobalScale;
      // Aims at a text height of 3.6 percent of the short side, within 34 to 48 px, and divides by
      // the present size because ImGui wants a factor. A short side of 1080 and a 13 px font give
      // 38.9 / 13, about 3. The outer clamp never shrinks the text.
      ImGui::SetWindowFontScale(std::clamp(std::clamp(0.036f * n, 34.0f, 48.0f) / base, 1.0f, 4.0f));
    }
    const float right = ImGui::GetWindowContentRegionMax().x;

    // Passed through "%s" so that a percent sign in the title is not read as a format.
    ImGui::TextColored(colour(theme, 10), "%s", ui->desc.title ? ui->desc.title : "Settings");
    if (ui->desc.subtitle && ui->desc.subtitle[0]) {
      ImGui::SameLine();
      ImGui::SetCursorPosX(right - ImGui::CalcTextSize(ui->desc.subtitle).x);
      ImGui::TextDisabled("%s", ui->desc.subtitle);
    }
    ImGui::Separator();

    const float row_h = 44.0f * k;
    // Measured ahead of the body because the panes take the height that is left; a new footer
    // element needs its height added here. On touch with k = 92 / 44 it is about 33 + 75 = 109 px.
    const float footer_h = lay.touch ? 2.0f * 8.0f * k + std::max(0.82f * row_h, ImGui::GetFrameHeight())
                                     : ImGui::GetTextLineHeightWithSpacing() + 24.0f + 2.0f;
    const float body_h = ImGui::GetContentRegionAvail().y - footer_h;
    const float window_w = ImGui::GetWindowWidth();
    // An index past the end, as in a menu without sections, gives an empty heading and no read
    // beyond the array.
    const char* section = ui->section_index < ui->section_count ? ui->sections[ui->section_index] : "";
    if (window_w >= threshold) {
      const float list_w = lay.touch ? std::clamp(0.2f * window_w, 280.0f, 520.0f) : 190.0f;
      ImGui::BeginChild("##sections", ImVec2(list_w, body_h), true);
      // Both panes are visible, so a click has nothing to enter.
      section_list(ui, row_h, false);
      ImGui::EndChild();
      ImGui::SameLine();
      ImGui::BeginChild("##items", ImVec2(0.0f, body_h), true);
      ImGui::TextColored(colour(theme, 10), "%s", section);
      ImGui::Separator();
      draw_items(ui, theme, lay);
      ImGui::EndChild();
    } else {
      ImGui::BeginChild("##content", ImVec2(0.0f, body_h), true);
      // One pane at a time: in_section decides whether it shows the items or the list, where a
      // click enters the section.
      if (ui->in_section) {
        if (ImGui::SmallButton("< Back")) brenmark_runtime_ui_leave_section(ui);
        ImGui::SameLine();
        ImGui::TextUnformatted(section);
        ImGui::Separator();
        draw_items(ui, theme, lay);
      } else {
        draw_sections(ui, theme, true);
      }
      ImGui::EndChild();
    }

    ImGui::Separator();
    if (lay.touch) {
      ImGui::TextDisabled("Tap a section or setting");
    } else {
      ImGui::TextDisabled("%s  Select    %s  Back    D-pad / Arrows  Navigate",
                          ui->desc.select_label ? ui->desc.select_label : "Select",
                          ui->desc.back_label ? ui->desc.back_label : "Back");
    }
    if (ui->toast_frames > 0) {
      ImGui::SameLine();
      ImGui::TextColored(colour(theme, 10), "%s", ui->toast);
      // Counted only when the toast is drawn, so 90 frames last 1.5 seconds at 60 frames a second
      // and longer at a lower rate.
      runtime_ui_toast_tick(ui);
    }
    const float resume_w = std::max(2.0f * 24.0f * k + ImGui::CalcTextSize("Resume").x, lay.touch ? 320.0f : 0.0f);
    const float resume_h = lay.touch ? std::max(0.82f * row_h, ImGui::GetFrameHeight()) : 0.0f;
    ImGui::SameLine();
    ImGui::SetCursorPosX(right - resume_w);
    // Closing does not return early: End and both pops below still have to run in this frame.
    if (ImGui::Button("Resume", ImVec2(resume_w, resume_h))) brenmark_runtime_ui_close(ui);
  }
  // ImGui requires End even when Begin returned false, hence its place outside the block.
  ImGui::End();
  ImGui::PopStyleColor(11);
  ImGui::PopStyleVar(vars);
}
