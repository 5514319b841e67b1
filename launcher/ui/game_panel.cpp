/*
 * Draws the game panel from top to bottom in one pass: the cover, the verdict block or the ROM
 * line, a small table, the browse button, any error, then the optional patch and save parts. It
 * keeps no state of its own; what to show is read from the model each frame, and a click goes
 * straight to a model call or to the file picker. The cover is the elastic part:
 * game_panel_cover_height sets aside room for the parts below it, so their sizes and its constants
 * belong together. Cover and placeholder take their colours from g_th, which must be set before
 * drawing, while the other parts use the theme passed in.
 */
#include "launcher/ui/game_panel.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_consoles.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/main_screen.h"
#include "launcher/ui/save_panel.h"
#include "launcher/ui/ui_assets.h"
#include "launcher/ui/widgets.h"

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }

constexpr float kVerdictBad[4] = {0.945f, 0.322f, 0.322f, 1.0f};
const char kDash[] = "\xE2\x80\x94";  // U+2014

// The size tests matter as much as the id: cover divides by both width and height.
bool usable(const LauncherTexture& t) { return t.id != 0 && t.width > 0 && t.height > 0; }

// Widens the integer id to pointer size before the cast, as ImTextureID is a pointer in this
// ImGui.
ImTextureID tex_id(const LauncherTexture& t) { return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(t.id)); }

// A model without a profile counts as a cartridge console.
bool disc_based(const LauncherModel* m) { return m->profile && m->profile->disc_media; }

// Stands in for missing box art; the shapes are fractions of v, so the drawing scales with w. With
// w = 200, v is 104, the body is 104 by about 108, and it starts 48 px in from the left.
void placeholder(ImDrawList* dl, const ImVec2& p, float w, float h) {
  const LauncherTheme& t = *g_th;
  dl->AddRectFilled(p, ImVec2(p.x + w, p.y + h), lng_col32(t.panel_inset), 6.0f);
  dl->AddRect(p, ImVec2(p.x + w, p.y + h), lng_col32(t.border), 6.0f, 0, 1.0f);
  const float v = 0.52f * w;
  const float bh = 1.04f * v;
  const ImVec2 b0(p.x + (w - v) * 0.5f, p.y + (h - bh) * 0.5f);
  const ImVec2 b1(b0.x + v, b0.y + bh);
  dl->AddRectFilled(b0, b1, lng_col32(t.accent_deep), 0.1f * v);
  // Three tabs, each 0.12 v wide with gaps of 0.12 v, sit centred on the top edge: 0.20 to 0.32,
  // 0.44 to 0.56 and 0.68 to 0.80. They start 0.052 v above the body, so they must be drawn after
  // it to overlap its edge.
  for (float at : {0.2f, 0.44f, 0.68f}) {
    dl->AddRectFilled(ImVec2(b0.x + at * v, b0.y - 0.052f * v), ImVec2(b0.x + (at + 0.12f) * v, b0.y + 0.104f * v),
                      lng_col32(t.accent), 0.03f * v);
  }
  dl->AddRectFilled(ImVec2(b0.x + 0.16f * v, b0.y + 0.312f * v), ImVec2(b1.x - 0.16f * v, b1.y - 0.1664f * v),
                    lng_col32(t.panel), 0.04f * v);
}

// Fits the picture into Aw by H with its proportions kept. Art of 600 by 800 at H = 320 is 240
// wide; art of 800 by 600 would be about 427 wide, so with Aw = 300 it becomes 300 by 225 and the
// parts below move up.
void cover(const LauncherModel* m, float Aw, float Ah) {
  const float H = game_panel_cover_height(m, Ah);
  float w;
  float h = H;
  if (usable(g_boxart)) {
    w = H * static_cast<float>(g_boxart.width) / static_cast<float>(g_boxart.height);
    if (w > Aw) {
      w = Aw;
      h = Aw / static_cast<float>(g_boxart.width) * static_cast<float>(g_boxart.height);
    }
  } else {
    w = std::min(Aw, 0.72f * H);
  }
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (Aw - w) * 0.5f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  if (usable(g_boxart)) {
    dl->AddImageRounded(tex_id(g_boxart), p, ImVec2(p.x + w, p.y + h), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4.0f);
    dl->AddRect(p, ImVec2(p.x + w, p.y + h), lng_col32(g_th->border), 4.0f, 0, 1.0f);
  } else {
    placeholder(dl, p, w, h);
  }
  // Draw-list calls do not move the layout cursor, so this item claims the space the picture
  // covers.
  ImGui::Dummy(ImVec2(w, h));
  // The spacer and the item spacing ImGui adds after it take 10 px together: with a spacing of 8
  // that is 2 + 8. The other spacers in this panel are worked out the same way.
  ImGui::Dummy(ImVec2(0.0f, 10.0f - ImGui::GetStyle().ItemSpacing.y));
}

// Each translated text is itself the format string, so a translation must keep exactly one %s.
// Text that does not fit the 64 bytes is cut off by snprintf.
void rom_line(LauncherModel* m, const LauncherTheme& t, float Aw, const char* noun) {
  const bool verified = m->game_selected && launcher_model_rom_verified(m);
  char text[64];
  if (!m->game_selected) {
    std::snprintf(text, sizeof text, tr("No %s loaded"), noun);
  } else if (verified) {
    std::snprintf(text, sizeof text, tr("%s verified"), noun);
  } else {
    std::snprintf(text, sizeof text, tr("%s not recognized"), noun);
  }
  const float lh = ImGui::GetTextLineHeight();
  const float tw = ImGui::CalcTextSize(text).x;
  // Centres mark and text as one group, taking the mark to be one text line wide. With Aw = 300,
  // text 150 and line height 18 the group is 174 wide and starts 63 px in.
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (Aw - (tw + lh + 6.0f)) * 0.5f);
  state_mark(verified, t);
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::TextColored(lng_col(verified ? t.ok : t.warn), "%s", text);
}

void browse_button(LauncherModel* m, float Aw, const char* noun) {
  const int count = launcher_model_disc_count(m);
  // 0 means that no number is shown: either there are fewer than two discs, or the model gives no
  // number of 1 or more for the selected one.
  const int number = count >= 2 ? launcher_model_disc_number(m, launcher_model_disc_selected(m)) : 0;
  char label[48];
  char title[64];
  if (number >= 1) {
    std::snprintf(label, sizeof label, "%s %s %d", tr("Browse For"), tr(noun), number);
    std::snprintf(title, sizeof title, "Select %s %d", noun, number);
  } else {
    std::snprintf(label, sizeof label, "%s %s", tr("Browse For"), tr(noun));
    std::snprintf(title, sizeof title, "Select %s", noun);
  }
  if (!ImGui::Button(label, ImVec2(Aw, 34.0f))) return;
  const LauncherSystemProfile* prof = m->profile;
  // Without patterns in the profile the picker is still opened, with a null list and a count of 0.
  if (prof && prof->file_patterns && prof->file_pattern_count > 0) {
    request_file_picker(m, Game, title, prof->file_patterns, prof->file_pattern_count, prof->file_description, false);
  } else {
    request_file_picker(m, Game, title, nullptr, 0, nullptr, false);
  }
}

void msu1_block(LauncherModel* m, const LauncherTheme& t, float Aw) {
  ImGui::Dummy(ImVec2(0.0f, 10.0f - ImGui::GetStyle().ItemSpacing.y));
  ImGui::PushStyleColor(ImGuiCol_ChildBg, lng_col(t.panel_inset));
  ImGui::PushStyleColor(ImGuiCol_Border, lng_col(t.warn));
  // The result can be ignored: the end call below is due in either case, and ImGui skips items in
  // a child that is out of sight.
  lng_begin_child_auto_y("msu1_patch_block", Aw, true, ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::TextColored(lng_col(t.warn), "%s", tr("MSU-1 patch available"));
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
  ImGui::TextWrapped("%s", m->msu1_text_a && m->msu1_text_a[0]
                               ? m->msu1_text_a
                               : "An MSU-1 patch exists for this game. Patch a copy beside your ROM (the original is "
                                 "never modified)?");
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
  // Read inside the child, so its padding is already taken off and both buttons get the same
  // width.
  const float bw = ImGui::GetContentRegionAvail().x;
  if (ImGui::Button(tr("Patch ROM"), ImVec2(bw, 32.0f))) launcher_model_apply_msu1_patch(m);
  ImGui::Dummy(ImVec2(0.0f, t.space_xs - ImGui::GetStyle().ItemSpacing.y));
  if (ImGui::Button(tr("Skip (Play Unpatched)"), ImVec2(bw, 32.0f))) launcher_model_skip_msu1_patch(m);
  lng_end_child_auto_y();
  // Removes the border and background colours pushed before the child; the text colour was popped
  // on its own above.
  ImGui::PopStyleColor(2);
}

}  // namespace

// Subtracts the room needed by the parts shown below the cover, then limits the result to
// 248..368. A disc console with a two-disc set reserves 318 + 62 = 380, so 700 px leave 320. A
// cartridge with a battery save and a patch offer reserves 492, so 600 px would leave 108 and the
// cover takes 248, making the panel taller than the height offered.
float game_panel_cover_height(const LauncherModel* m, float Ah) {
  float R = disc_based(m) ? 318.0f : 198.0f;
  if (launcher_model_disc_count(m) >= 2) R += 62.0f;
  if (m->battery_save_offered) R += 96.0f;
  if (m->password_text_path) R += 96.0f;
  if (m->msu1_patch_offer) R += 198.0f;
  return std::clamp(Ah - R, 248.0f, 368.0f);
}

void panel_game_draw(LauncherModel* m, const LauncherTheme* theme) {
  const LauncherTheme& t = *theme;
  // An auto-height child has no height of its own to fill: the cover then
  // sizes from the height the panel's column offers.
  const float offered_h = ImGui::GetContentRegionAvail().y - 2.0f * ImGui::GetStyle().WindowPadding.y;
  const bool open = g_game_fill_h ? ImGui::BeginChild("game", ImVec2(0.0f, 0.0f), true)
                                  : lng_begin_child_auto_y("game", 0.0f, true);
  if (open) {
    const ImVec2 A = ImGui::GetContentRegionAvail();
    // Both heights are measured without the window padding: A.y comes from inside the child, and
    // offered_h had the padding subtracted beforehand.
    cover(m, A.x, g_game_fill_h ? A.y : offered_h);
    const char* noun = m->media_noun && m->media_noun[0] ? m->media_noun : "ROM";
    if (disc_based(m)) {
      draw_verdict_block(m, t, A.x);
    } else {
      rom_line(m, t, A.x, noun);
    }
    ImGui::Dummy(ImVec2(0.0f, 10.0f - ImGui::GetStyle().ItemSpacing.y));
    if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp)) {
      ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76.0f);
      ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
      auto row = [&](const char* k, const char* v) {
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        ImGui::TextColored(lng_col(t.text_muted), "%s", tr(k));
        ImGui::TableSetColumnIndex(1);
        ImGui::TextUnformatted(v);
      };
      // Disc consoles already have a region row in the verdict checklist.
      if (!disc_based(m) && m->region && m->region[0]) row("Region", m->region);
      row("File", m->rom_display_name);
      ImGui::EndTable();
    }
    ImGui::Dummy(ImVec2(0.0f, 12.0f - ImGui::GetStyle().ItemSpacing.y));
    browse_button(m, A.x, noun);
    if (m->error_text[0]) {
      ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.warn));
      ImGui::TextWrapped("%s", m->error_text);
      ImGui::PopStyleColor();
    }
    if (m->msu1_patch_offer) msu1_block(m, t, A.x);
    if (m->battery_save_offered || m->password_text_path || m->password_save_path) {
      ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));
      ImGui::PushStyleColor(ImGuiCol_Separator, lng_col(t.border));
      ImGui::Separator();
      ImGui::PopStyleColor();
      ImGui::Dummy(ImVec2(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y));
      draw_save_row(m, t);
    }
  }
  // The end call stands outside the open test because ImGui wants it even when the child reports
  // nothing visible. g_game_fill_h must still hold the value it had at the begin call, or the
  // wrong end function runs and the remembered height goes astray.
  if (g_game_fill_h) {
    ImGui::EndChild();
  } else {
    lng_end_child_auto_y();
  }
}

// First picks text, colour and icon together, then draws the centred verdict, the disc choice and
// the checklist. The verdict number counts only while a game is selected; any value other than 1,
// 2 or 3 reads as not recognized.
void draw_verdict_block(LauncherModel* m, const LauncherTheme& t, float X) {
  const char* text;
  const float* colour;
  const LauncherTexture* icon;
  const bool loaded = m->game_selected;
  if (!loaded) {
    text = "No disc selected";
    colour = t.text_muted;
    icon = &g_verdict_none;
  } else if (m->disc_verdict == 1) {
    text = "Disc verified";
    colour = t.ok;
    icon = &g_verdict_ok;
  } else if (m->disc_verdict == 2) {
    text = "Disc verified (warnings)";
    colour = t.warn;
    icon = &g_verdict_warn;
  } else if (m->disc_verdict == 3) {
    text = "Disc verification failed";
    // The theme has colours for ok and warn but none for failure, hence the constant.
    colour = kVerdictBad;
    icon = &g_verdict_bad;
  } else {
    text = "Disc not recognized";
    colour = t.warn;
    icon = &g_verdict_none;
  }
  text = tr(text);
  const bool has_icon = icon->id != 0 && icon->height > 0;
  const float h = 1.35f * ImGui::GetTextLineHeight();
  // Keeps the icon's proportions: at a line height of 20, h is 27 and a 64 by 32 icon becomes 54
  // wide. Without an icon the place is a square of side h, which also avoids dividing by a zero
  // height.
  const float iw = has_icon ? h * static_cast<float>(icon->width) / static_cast<float>(icon->height) : h;
  const float tw = ImGui::CalcTextSize(text).x;
  ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (X - (tw + 6.0f + iw)) * 0.5f);
  if (has_icon) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::GetWindowDrawList()->AddImage(tex_id(*icon), p, ImVec2(p.x + iw, p.y + h));
    ImGui::Dummy(ImVec2(iw, h));
  } else if (loaded) {
    // Only verdict 1 gets the positive mark here; a disc verified with warnings does not.
    state_mark(m->disc_verdict == 1, t);
  } else {
    ImGui::Dummy(ImVec2(iw, h));
  }
  ImGui::SameLine(0.0f, 6.0f);
  ImGui::TextColored(lng_col(colour), "%s", text);
  ImGui::Dummy(ImVec2(0.0f, 8.0f - ImGui::GetStyle().ItemSpacing.y));

  const int count = launcher_model_disc_count(m);
  if (count >= 2) {
    ImGui::TextColored(lng_col(t.text_muted), "%s", tr("Disc Selection"));
    ImGui::Dummy(ImVec2(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y));
    const int sel = launcher_model_disc_selected(m);
    ImGui::SetNextItemWidth(X);
    // With nothing selected sel is negative, so the label lookup is skipped and the box shows an
    // empty preview.
    if (ImGui::BeginCombo("##disc_selection", sel >= 0 ? launcher_model_disc_label(m, sel) : "")) {
      for (int i = 0; i < count; ++i) {
        // Keeps entries with equal labels apart, since ImGui derives an item's id from its label.
        ImGui::PushID(i);
        if (ImGui::Selectable(launcher_model_disc_label(m, i), i == sel)) launcher_model_select_disc(m, i);
        if (i == sel) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    ImGui::Dummy(ImVec2(0.0f, 10.0f - ImGui::GetStyle().ItemSpacing.y));
  }

  const bool netplay = m->netplay_available;
  if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp)) {
    // Measures the longest key in its translated form, so the column grows with it: a text of 90
    // px gives 108, one of 60 px gives the minimum of 96.
    ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed,
                            std::max(ImGui::CalcTextSize(tr("ISO header")).x + 18.0f, 96.0f));
    ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28.0f);
    if (loaded) {
      kv_row("Serial", m->disc_serial[0] ? m->disc_serial : kDash, t, true, m->disc_serial[0] != 0);
      kv_row("Region", m->disc_region[0] ? m->disc_region : kDash, t, true, m->disc_region[0] != 0);
      kv_row("ISO header", m->disc_header_ok ? "OK" : "Mismatch", t, true, m->disc_header_ok);
      // The track row appears only with netplay, and needs either a count or a note; with a note
      // alone it shows the dash.
      if (netplay && (m->disc_track_count > 0 || m->disc_note[0])) {
        char tracks[16];
        if (m->disc_track_count > 0) {
          std::snprintf(tracks, sizeof tracks, "%d", m->disc_track_count);
        } else {
          std::snprintf(tracks, sizeof tracks, "%s", kDash);
        }
        kv_row("Tracks", tracks, t, true, m->disc_tracks_ok != 0);
      }
    } else {
      kv_row("Serial", kDash, t, false, false);
      kv_row("Region", kDash, t, false, false);
      kv_row("ISO header", kDash, t, false, false);
    }
    ImGui::EndTable();
  }
  if (loaded && netplay && m->disc_note[0] && !m->disc_tracks_ok) {
    ImGui::Dummy(ImVec2(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y));
    // The wrap position is an x coordinate in the window, not a width, so the cursor's own x has
    // to be added.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + X);
    ImGui::TextColored(lng_col(t.warn), "%s", m->disc_note);
    ImGui::PopTextWrapPos();
  }
}
