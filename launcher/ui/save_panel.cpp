/*
 * Draws the save panel in one of two forms and passes the player's choices on to the launcher
 * model. For save kind 2, panel_save_draw lays out one or two card tiles and draw_memcard_slot
 * fills each; other profiles get draw_save_row with the password and battery save. File choices go
 * to the desktop's dialog, which answers at once, or to the built-in browser through
 * request_file_picker. State is read from the model on every draw, while the password being edited
 * lives here between draws.
 */
#include "launcher/ui/save_panel.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_cards.h"
#include "launcher/launcher_consoles.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/main_screen.h"
#include "launcher/ui/ui_assets.h"
#include "launcher/ui/widgets.h"

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }

const char* const kCardPatterns[] = {"*.mcd", "*.mcr", "*.mc"};
const char* const kSramPatterns[] = {"*.srm", "*.sav"};

// Kept outside the draw function because the edit spans many frames; the model's password changes
// only on Save.
bool s_pw_editing = false;
char s_pw_buf[128];

// Accepts both separators, so "saves/a.mcd" and "saves\a.mcd" both give "a.mcd". Without a
// separator the whole path comes back, and a path ending in one gives an empty string. The path
// must not be null.
const char* last_component(const char* path) {
  const char* r = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') r = p + 1;
  }
  return r;
}

/* Card pickers: the desktop's dialog when there is one, else the browser. A
 * path the dialog gave that cannot be used is shown in the slot. */
void pick_card(LauncherModel* m, int slot) {
  if (launcher_native_file_picker_available()) {
    char path[512] = {};
    if (launcher_pick_file("Select memory card image", kCardPatterns, 3, "PS1 memory card (.mcd .mcr .mc)", path,
                           sizeof path)) {
      launcher_model_set_memcard_path(m, slot, path);
    } else if (launcher_pick_refusal()[0]) {
      launcher_model_set_memcard_note(m, slot, launcher_pick_refusal());
    }
    return;
  }
  // The request carries no slot number, so the target slot is stored before the browser is asked
  // for.
  g_card_slot_target = slot;
  request_file_picker(m, CardOpen, "Select memory card image", kCardPatterns, 3, "PS1 memory card (.mcd .mcr .mc)",
                      false);
}

void new_card(LauncherModel* m, int slot) {
  if (launcher_native_file_picker_available()) {
    char path[512] = {};
    if (launcher_pick_save_file("Create new memory card", kCardPatterns, 3, "PS1 memory card (.mcd)", path,
                                sizeof path)) {
      launcher_model_new_memcard(m, slot, path);
    } else if (launcher_pick_refusal()[0]) {
      launcher_model_set_memcard_note(m, slot, launcher_pick_refusal());
    }
    return;
  }
  // As in pick_card, the slot is recorded first, since the request itself names only the kind of
  // pick.
  g_card_slot_target = slot;
  request_file_picker(m, CardCreate, "Create new memory card", kCardPatterns, 3, "PS1 memory card (.mcd)", false);
}

void import_sram(LauncherModel* m) {
  if (launcher_native_file_picker_available()) {
    char path[512] = {};
    if (launcher_pick_file("Import SRAM save", kSramPatterns, 2, "Battery save (.srm .sav)", path, sizeof path)) {
      launcher_model_import_sram(m, path);
    }
    return;
  }
  request_file_picker(m, SramImport, "Import SRAM save", kSramPatterns, 2, "Battery save (.srm .sav)", false);
}

// Draws one slot's tile from the top down: art with the enabled box, name and status beside it,
// then the block strip, the effect text, the buttons and any note. With fill set, the art scales
// with the tile and the buttons move to its bottom; the caller must have opened a child of the
// tile's size.
void draw_memcard_slot(LauncherModel* m, const LauncherTheme& t, int i, bool fill) {
  ImGui::PushID(i);
  const bool on = m->settings.memcard_enabled[i] != 0;
  const ImVec2 origin = ImGui::GetCursorPos();
  const float Aw = ImGui::GetContentRegionAvail().x;
  // The low 15 bits stand for the card's blocks: a mask of 0x0007 counts as 3, shown as "3 / 15".
  const int used = __builtin_popcount(static_cast<unsigned>(launcher_model_memcard_blocks_used(m, i)) & 0x7FFFu);
  const int mask = launcher_model_memcard_blocks_used(m, i);
  // In fill mode the art is at most about half the tile's width, leaves 110 for the rest below it,
  // and stays within 92 to 200. A tile 300 wide and 250 high gives min(166.2, 140) = 140.
  const float b = fill ? std::clamp(std::min(Aw * 0.5f * 1.108108f, ImGui::GetContentRegionAvail().y - 110.0f), 92.0f,
                                    200.0f)
                       : 108.0f;
  float art_w;
  if (g_memcard.width > 0 && g_memcard.height > 0) {
    // The width follows the texture's own proportions at height b.
    art_w = static_cast<float>(g_memcard.width) * b / static_cast<float>(g_memcard.height);
    ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_memcard.id)), ImVec2(art_w, b));
  } else {
    // Without a texture an empty box of similar shape holds the place, so the text beside it keeps
    // its position: 108 high gives about 97 wide.
    art_w = 0.902439f * b;
    ImGui::Dummy(ImVec2(art_w, b));
  }
  const float x = origin.x + art_w + 14.0f;
  ImGui::SetCursorPos(ImVec2(x, origin.y));
  // The checkbox writes to a copy; the model does the switching, and the next draw reads its
  // answer.
  bool enabled = on;
  if (ImGui::Checkbox(tr("Enabled"), &enabled)) launcher_model_toggle_memcard(m, i);
  float y = origin.y + ImGui::GetFrameHeight() + 10.0f;
  ImGui::SetCursorPos(ImVec2(x, y));
  char name[40];
  const char* path = m->settings.memcard_path[i];
  if (path[0]) {
    lng_copy_utf8(name, sizeof name, last_component(path));
  } else {
    std::snprintf(name, sizeof name, "%s %d", tr("Memory Card"), i + 1);
  }
  ImGui::TextColored(lng_col(on ? t.accent : t.text_muted), "%s", name);
  // The blocks in use, or the few words of what the game will make of the
  // file; the whole sentence goes under the block strip.
  const int state = launcher_model_memcard_state(m, i);
  const bool problem = launcher_card_state_is_problem(state) != 0;
  y += ImGui::GetTextLineHeight() + 6.0f;
  ImGui::SetCursorPos(ImVec2(x, y));
  if (problem) {
    ImGui::TextColored(lng_col(t.warn), "%s", tr(launcher_card_state_text(state)));
  } else {
    ImGui::TextColored(lng_col(t.text_muted), "%d / 15", used);
  }

  ImGui::SetCursorPos(ImVec2(origin.x, origin.y + b + 14.0f));
  // A switched-off slot is dimmed from here to the buttons, but they still work, so a card can be
  // chosen before the slot is enabled.
  ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (on ? 1.0f : 0.4f));
  // 56 is the 14 gaps of 4 between 15 squares. With 300 to spare a square is (300 - 56) / 15,
  // about 16.3, and it never grows past 18.
  const float s = std::min(18.0f, (ImGui::GetContentRegionAvail().x - 56.0f) / 15.0f);
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  for (int j = 0; j < 15; ++j) {
    const ImVec2 a(p.x + static_cast<float>(j) * (s + 4.0f), p.y);
    const ImVec2 c(a.x + s, a.y + s);
    dl->AddRectFilled(a, c, ImGui::GetColorU32(lng_col((mask >> j) & 1 ? t.accent : t.field)), 3.0f);
    dl->AddRect(a, c, ImGui::GetColorU32(lng_col(t.border)), 3.0f, 0, 1.0f);
  }
  // Draw-list shapes take no layout space, so this reserves the strip's area for what follows.
  ImGui::Dummy(ImVec2(15.0f * s + 56.0f, s));
  const char* effect = tr(launcher_card_state_effect(state));
  if (effect[0]) coloured_wrapped(problem ? t.warn : t.text_muted, effect);
  // A refused pick's reason sits under the buttons, which stay at the
  // tile's bottom in fill mode.
  const char* note = m->memcard_note[i];
  // The note is measured before it is drawn, because the gap above the buttons has to leave room
  // for it.
  const float note_h =
      note[0] ? ImGui::CalcTextSize(note, nullptr, false, ImGui::GetContentRegionAvail().x).y +
                    ImGui::GetStyle().ItemSpacing.y
              : 0.0f;
  // In fill mode the gap takes all the height left after the 32 high buttons and the note, but at
  // least 16. With 200 left and no note it is 168.
  const float gap = fill ? std::max(ImGui::GetContentRegionAvail().y - 32.0f - note_h, 16.0f) : 16.0f;
  // ImGui adds ItemSpacing after the dummy, so that much is taken off to land on the intended gap.
  ImGui::Dummy(ImVec2(0.0f, gap - ImGui::GetStyle().ItemSpacing.y));
  const float G = t.space_sm;
  const float bw = (ImGui::GetContentRegionAvail().x - G) * 0.5f;
  if (ImGui::Button(tr("Browse"), ImVec2(bw, 32.0f))) pick_card(m, i);
  ImGui::SameLine(0.0f, G);
  if (ImGui::Button(tr("New"), ImVec2(bw, 32.0f))) new_card(m, i);
  ImGui::PopStyleVar();
  // Drawn after the alpha is restored, so the warning stays at full strength on a switched-off
  // slot.
  if (note[0]) coloured_wrapped(t.warn, note);
  ImGui::PopID();
}

/* The name cut from its end to fit, "…" marking the cut. */
void fit_name(const char* name, float room, char* out, size_t size) {
  // With no room to measure against, the name is copied without a width cut; only the size of out
  // limits it.
  if (room <= 0.0f || ImGui::CalcTextSize(name).x <= room) {
    lng_copy_utf8(out, size, name);
    return;
  }
  const char kEll[] = "\xE2\x80\xA6";
  char buf[128];
  // Starts from at most 124 bytes, as buf holds 128 and the mark needs 3 plus the terminator. Cuts
  // go through lng_utf8_cut so that a multibyte character is not split.
  size_t n = lng_utf8_cut(name, sizeof buf - sizeof kEll);
  while (n > 0) {
    std::snprintf(buf, sizeof buf, "%.*s%s", static_cast<int>(n), name, kEll);
    if (ImGui::CalcTextSize(buf).x <= room) {
      lng_copy_utf8(out, size, buf);
      return;
    }
    n = lng_utf8_cut(name, n - 1);
  }
  // Not even one character fits beside the mark, so the mark stands alone.
  lng_copy_utf8(out, size, kEll);
}

// Only a regular file counts; a null or empty path, a failed stat or a directory reads as no save.
bool sram_exists(const char* path) {
  if (!path || !path[0]) return false;
  struct stat st;
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Tiles are 300 wide and only a lone column narrower than that shrinks to the width available.
// Since c tiles need c * W + (c - 1) * G, the count is (A + G) / (W + G): A 620 and G 12 give 632
// / 312, so 2 columns, while A 250 gives one tile of 250. The card count must be at least 1 for
// the clamps.
void save_panel_tiles(float A, float G, int n, float* W, int* c) {
  int k = static_cast<int>((G + A) / (G + 300.0f));
  k = std::clamp(k, 1, n);
  *W = (k == 1 && A < 300.0f) ? A : 300.0f;
  *c = std::clamp(static_cast<int>((G + A) / (G + *W)), 1, n);
}

void panel_save_draw(LauncherModel* m, const LauncherTheme* theme) {
  const LauncherTheme& t = *theme;
  const LauncherSystemProfile* prof = m->profile;
  if (!prof || prof->save_kind != 2) {
    lng_begin_child_auto_y("save", 0.0f, true);
    eyebrow("SAVES");
    draw_save_row(m, t);
    lng_end_child_auto_y();
    return;
  }
  // Any count other than 1 or 2 is drawn as two slots, which also keeps the tile maths in range.
  const int n = (prof->card_count == 1 || prof->card_count == 2) ? prof->card_count : 2;
  const float G = t.space_sm;
  const float A = ImGui::GetContentRegionAvail().x;
  float W = 0.0f;
  int c = 1;
  save_panel_tiles(A, G, n, &W, &c);
  const float avail_h = ImGui::GetContentRegionAvail().y;
  // Fill mode must be requested through g_save_fill_h and needs more than 180 of height. The flag
  // is cleared after the tiles, so it has to be set again for the next draw.
  const bool F = g_save_fill_h && avail_h > 180.0f;
  g_save_fill_h = F;
  for (int i = 0; i < n; ++i) {
    // Tiles within a row are joined with SameLine; the first of a later row gets a vertical gap of
    // G instead.
    if (i % c != 0) {
      ImGui::SameLine(0.0f, G);
    } else if (i != 0) {
      ImGui::Dummy(ImVec2(0.0f, G - ImGui::GetStyle().ItemSpacing.y));
    }
    char outer[16];
    char inner[16];
    std::snprintf(outer, sizeof outer, "mcc%d", i);
    std::snprintf(inner, sizeof inner, "mcp%d", i);
    // Only the outer child is transparent. The colour is popped before the inner child so that it
    // keeps its card background, then pushed again so the single pop at the loop's end balances on
    // every path.
    ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
    if (F) {
      if (ImGui::BeginChild(outer, ImVec2(W, avail_h), false)) {
        ImGui::PopStyleColor();
        if (ImGui::BeginChild(inner, ImVec2(W, 0.0f), true,
                              ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse)) {
          draw_memcard_slot(m, t, i, true);
        }
        ImGui::EndChild();
        ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
      }
      ImGui::EndChild();
    } else {
      lng_begin_child_auto_y(outer, W, false);
      ImGui::PopStyleColor();
      if (lng_begin_child_auto_y(inner, W, true)) draw_memcard_slot(m, t, i, false);
      lng_end_child_auto_y();
      ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
      lng_end_child_auto_y();
    }
    ImGui::PopStyleColor();
  }
  g_save_fill_h = false;
}

void draw_save_row(LauncherModel* m, const LauncherTheme& t) {
  const float G = t.space_sm;
  const bool password = m->password_text_path || m->password_save_path;
  if (password) {
    // The second text wins over the first when both are set, and the plain word is used when
    // neither is.
    const char* label = m->password_aux_b && m->password_aux_b[0]   ? m->password_aux_b
                        : m->password_aux_a && m->password_aux_a[0] ? m->password_aux_a
                                                                    : "Password";
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(lng_col(t.text_muted), "%s", label);
    ImGui::SameLine(0.0f, t.space_lg);
    if (s_pw_editing) {
      // Leaves room for two 84 wide buttons and the two gaps, but never shrinks the field below
      // 80.
      ImGui::SetNextItemWidth(std::max(80.0f, ImGui::GetContentRegionAvail().x - 168.0f - 2.0f * G));
      ImGui::InputText("##pwedit", s_pw_buf, sizeof s_pw_buf);
      ImGui::SameLine(0.0f, G);
      if (ImGui::Button(tr("Save"), ImVec2(84.0f, 30.0f))) {
        launcher_model_password_commit(m, s_pw_buf);
        s_pw_editing = false;
      }
      ImGui::SameLine(0.0f, G);
      if (ImGui::Button(tr("Cancel"), ImVec2(84.0f, 30.0f))) s_pw_editing = false;
    } else {
      ImGui::AlignTextToFramePadding();
      if (m->password_text[0]) {
        ImGui::TextUnformatted(m->password_text);
      } else {
        ImGui::TextColored(lng_col(t.text_muted), "%s", "(Not set)");
      }
      ImGui::SameLine();
      ImGui::SetCursorPosX(ImGui::GetWindowContentRegionMax().x - 84.0f);
      if (ImGui::Button(tr("Edit"), ImVec2(84.0f, 30.0f))) {
        // Each edit starts from the model's current text, so whatever a cancelled edit left in the
        // buffer is overwritten.
        lng_copy_utf8(s_pw_buf, sizeof s_pw_buf, m->password_text);
        s_pw_editing = true;
      }
    }
    // A console with only a password ends here; with a battery save as well, its row follows.
    if (!m->battery_save_offered) return;
    ImGui::Dummy(ImVec2(0.0f, 4.0f - ImGui::GetStyle().ItemSpacing.y));
  }
  // The file is checked on every draw, so the name and the Clear button follow a save that appears
  // or disappears while the launcher is open.
  const bool exists = sram_exists(m->sram_path);
  const float line_x = ImGui::GetCursorPosX();
  ImGui::AlignTextToFramePadding();
  ImGui::TextColored(lng_col(t.text_muted), "%s", tr("Save"));
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::SetCursorPosX(line_x + 76.0f);
  const float avail = ImGui::GetContentRegionAvail().x;
  if (exists) {
    char shown[128];
    // The name gets what is left before the two buttons: with 400 available, G 8 and space_md 12,
    // that is 400 - 176 - 12 = 212.
    fit_name(last_component(m->sram_path), avail - (G + 168.0f) - t.space_md, shown, sizeof shown);
    ImGui::TextUnformatted(shown);
  } else {
    ImGui::TextColored(lng_col(t.text_muted), "%s", tr("no save yet"));
  }
  ImGui::SameLine(0.0f, 0.0f);
  // Starts the buttons two widths and a gap before the content's right edge, whatever the length
  // of the name.
  ImGui::SetCursorPosX(line_x + (ImGui::GetWindowContentRegionMax().x - ImGui::GetWindowContentRegionMin().x) - 168.0f - G);
  if (ImGui::Button("Import", ImVec2(84.0f, 30.0f))) import_sram(m);
  ImGui::SameLine(0.0f, G);
  ImGui::BeginDisabled(!exists);
  if (ImGui::Button(tr("Clear"), ImVec2(84.0f, 30.0f))) launcher_model_clear_sram(m);
  ImGui::EndDisabled();
}
