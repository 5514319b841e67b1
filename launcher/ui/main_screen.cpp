/*
 * Draws the whole launcher window once per frame: background, header, divider, a body chosen by
 * m->view, then footer, dialogs and notices. The view number links the parts: header buttons and
 * lobby_switch() change it, and body() maps it to a page, from 0 for the dashboard to 7 for the
 * lobby room. Panels are looked up by name through the system profile and drawn by draw_panel(),
 * which accepts a missing one. Three globals carry layout and sync state to code outside these
 * functions.
 */
#include "launcher/ui/main_screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_cards.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/dialogs.h"
#include "launcher/ui/footer.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/mods_view.h"
#include "launcher/lobby_client.h"
#include "launcher/ui/netplay_views.h"
#include "launcher/ui/notices.h"
#include "launcher/ui/pad_labels.h"
#include "launcher/ui/panels.h"
#include "launcher/ui/ui_assets.h"
#include "launcher/ui/widgets.h"

// Set by dashboard() before the panels are drawn; true only in the two-column layout that has
// neither a save nor a tpak panel.
bool g_game_fill_h = false;
// True only while the save panel is drawn inside the fixed-height right column, and reset straight
// afterwards.
bool g_save_fill_h = false;
// False makes the lobby settings dialog read its values from the callbacks again. lobby_switch()
// clears it on entering and on leaving a room.
bool g_lobby_settings_synced = false;

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }

// Two vertical gradients meet 42 percent of the way down, running from bg to bg_mid and back. In a
// window 1000 pixels high the seam is at 420, and it does not show because both use c1 there.
void background(const LauncherTheme& t) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  const ImVec2 a = vp->Pos;
  const ImVec2 b(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y);
  const float mid = a.y + vp->Size.y * 0.42f;
  ImDrawList* bg = ImGui::GetBackgroundDrawList();
  const ImU32 c0 = lng_col32(t.bg);
  const ImU32 c1 = lng_col32(t.bg_mid);
  bg->AddRectFilledMultiColor(a, ImVec2(b.x, mid), c0, c0, c1, c1);
  bg->AddRectFilledMultiColor(ImVec2(a.x, mid), b, c1, c1, c0, c0);
  const ImU32 glow = lng_col32(t.accent, 0.1f);
  // The same accent colour at zero alpha, so the 90 pixel glow at the top fades in opacity without
  // shifting hue.
  const ImU32 clear = lng_col32(t.accent, 0.0f);
  bg->AddRectFilledMultiColor(a, ImVec2(b.x, a.y + 90.0f), glow, glow, clear, clear);
  if (t.scanlines) {
    // The foreground list is drawn over all windows, so the scanlines cover the widgets too: one
    // pixel row in three, or 240 rows at a height of 720.
    ImDrawList* fg = ImGui::GetForegroundDrawList();
    const ImU32 line = lng_col32(t.scanline);
    for (float y = a.y; y < b.y; y += 3.0f) fg->AddRectFilled(ImVec2(a.x, y), ImVec2(b.x, y + 1.0f), line);
  }
}

/* In a lobby the room view shows; leaving it returns to the lobby list. */
void lobby_switch(LauncherModel* m) {
  if (!m->netplay_available) return;
  // The callback's answer wins; the model's own flag is used only when the table or the slot is
  // missing.
  auto in_lobby_slot = m->netplay_callbacks ? m->netplay_callbacks->in_lobby : nullptr;
  const bool in_lobby = in_lobby_slot ? in_lobby_slot(m->netplay_callbacks->user_data) != 0 : m->np.in_lobby;
  // Any other view is replaced while in a lobby, so the room cannot be left by switching views,
  // only by leaving the lobby. Clearing the sync flag makes the settings dialog load this room's
  // values.
  if (in_lobby && m->view != 7) {
    launcher_model_set_view(m, 7);
    g_lobby_settings_synced = false;
  } else if (!in_lobby && m->view == 7) {
    // The dialog flags are cleared too, or the popups would open by themselves in the next room.
    // Clearing list_requested marks the lobby list as not yet requested.
    m->np.in_lobby = false;
    m->np.room_settings_open = false;
    m->np.room_mods_open = false;
    g_lobby_settings_synced = false;
    launcher_model_set_view(m, 3);
    m->np.list_requested = false;
  }
}

/* "Mods: ..." of the lobby room header. */
void mods_summary(const LauncherModel* m, char* out, size_t size) {
  const BrenmarkLauncherCModProvider* mp = m->mod_provider;
  // Without a mod provider there is nothing to summarise, so the header shows a plain title.
  if (!mp) {
    std::snprintf(out, size, "%s", "LOBBY");
    return;
  }
  int enabled = 0;
  char first[128] = {};
  if (mp->feature_count && mp->feature_get) {
    const int n = mp->feature_count(mp->user_data);
    for (int i = 0; i < n; ++i) {
      BrenmarkLauncherCModFeature f;
      std::memset(&f, 0, sizeof f);
      // Hidden features are not filtered out here, so an enabled one counts toward the total.
      if (!mp->feature_get(mp->user_data, i, &f) || !f.enabled) continue;
      // The post-increment counts each enabled feature but copies only the first name. Three
      // enabled features therefore read as "Mods: first +2 more".
      if (enabled++ == 0) lng_copy_utf8(first, sizeof first, f.name);
    }
  }
  if (enabled == 0) {
    std::snprintf(out, size, "%s", "Mods: vanilla match");
  } else if (enabled == 1) {
    std::snprintf(out, size, "Mods: %s", first);
  } else {
    std::snprintf(out, size, "Mods: %s +%d more", first, enabled - 1);
  }
}

// Places logo, title and right-hand buttons by explicit cursor positions. The starting left edge
// and the bottom of the title block are saved, so the cursor can return under the title however
// the buttons moved it.
void header(LauncherModel* m, const LauncherTheme& t) {
  const float L = ImGui::GetTextLineHeight();
  const float S = ImGui::GetStyle().ItemSpacing.y;
  const float top = ImGui::GetCursorPosY();
  const float left = ImGui::GetCursorPosX();
  const LauncherSystemProfile* prof = m->profile;
  // The width test also guards the division by g_brand.width below.
  if (g_brand.id && g_brand.width > 0) {
    float bw = 44.0f;
    float bh = 33.0f;
    // A logo supplied by the profile is fitted to a height of 32 and a width of at most 130; any
    // other gets a 44 by 33 box.
    if (prof && prof->brand_image && g_brand.height > 0) {
      bh = 32.0f;
      bw = std::min(130.0f, static_cast<float>(g_brand.width) * 32.0f / static_cast<float>(g_brand.height));
    }
    // Taking the smaller ratio keeps the proportions. A 200 by 100 profile logo gets a 64 by 32
    // box and scale 0.32; a 400 by 50 one is held by the width limit at 0.325.
    const float s = std::min(bw / static_cast<float>(g_brand.width),
                             g_brand.height > 0 ? bh / static_cast<float>(g_brand.height) : bh);
    const float drawn_h = g_brand.height < 1 ? bh : static_cast<float>(g_brand.height) * s;
    // Centres the logo on the block of title, spacing and one text line. With L = 16, S = 4 and a
    // logo 32 high, the block is 44.8 and the logo moves down 6.4.
    ImGui::SetCursorPosY(top + (1.55f * L + S + L - drawn_h) * 0.5f);
    if (g_brand.height > 0) {
      ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_brand.id)),
                   ImVec2(static_cast<float>(g_brand.width) * s, drawn_h));
    } else {
      ImGui::Dummy(ImVec2(bw, bh));
    }
    ImGui::SameLine(0.0f, 12.0f);
    // SameLine returns to the logo's lowered position, so the cursor is moved back up for the
    // title.
    ImGui::SetCursorPosY(top);
  }
  ImGui::BeginGroup();
  ImGui::SetWindowFontScale(1.55f);
  ImGui::TextUnformatted(m->title ? m->title : "(null)");
  // The font scale belongs to the window and lasts until changed, so it is put back before
  // anything else is drawn.
  ImGui::SetWindowFontScale(1.0f);
  if (g_wordmark.id && g_wordmark.width > 0) {
    ImGui::Dummy(ImVec2(0.0f, 2.0f - S));
    if (g_wordmark.height < 1) {
      ImGui::Dummy(ImVec2(240.0f, 20.0f));
    } else {
      // Fits the wordmark into 240 by 20 with its proportions kept: 480 by 60 scales by a third to
      // 160 by 20.
      const float s = std::min(240.0f / static_cast<float>(g_wordmark.width),
                               20.0f / static_cast<float>(g_wordmark.height));
      ImGui::Image(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(g_wordmark.id)),
                   ImVec2(static_cast<float>(g_wordmark.width) * s, static_cast<float>(g_wordmark.height) * s));
    }
  } else if (m->platform_label && m->platform_label[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
    ImGui::TextUnformatted(m->platform_label);
    ImGui::PopStyleColor();
  }
  ImGui::EndGroup();
  const float below = ImGui::GetCursorPosY();

  const float R = ImGui::GetWindowContentRegionMax().x;
  const ImVec2 tab(110.0f, 34.0f);
  const float y = top + 6.0f;
  // Only the dashboard shows the tabs. The array has room for Settings plus the three conditional
  // ones, so a further tab needs a larger array.
  if (m->view == 0) {
    struct Tab {
      const char* label;
      int view;
    } tabs[4];
    int n = 0;
    tabs[n++] = {"Settings", 1};
    if (m->mod_provider) tabs[n++] = {"Mods", 4};
    if (m->assist_tools_offered) tabs[n++] = {"Assist Tools", 5};
    if (m->credits_text && m->credits_text[0]) tabs[n++] = {"Credits", 6};
    // Right-aligns the row: three tabs take 3 * 110 + 2 * 6 = 342, so the first starts at R - 342.
    // Steps of 116 then end the last one exactly at R.
    float x = R - (static_cast<float>(n) * 110.0f + static_cast<float>(n - 1) * 6.0f);
    for (int i = 0; i < n; ++i) {
      ImGui::SetCursorPos(ImVec2(x, y));
      if (ImGui::Button(tr(tabs[i].label), tab)) launcher_model_set_view(m, tabs[i].view);
      x += 116.0f;
    }
  } else if (m->view == 7) {
    // The lobby room has no Back button, since lobby_switch() would return to it at once. The mod
    // summary takes that place, right-aligned and centred in the 34 pixel button row.
    char text[192];
    mods_summary(m, text, sizeof text);
    const ImVec2 ts = ImGui::CalcTextSize(text);
    ImGui::SetCursorPos(ImVec2(R - ts.x, y + (34.0f - ts.y) * 0.5f));
    ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.accent_alt));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
  } else {
    if (m->view == 3 && m->netplay_available) {
      // The button is 170 wide, so it ends at R - 116 and leaves a 6 pixel gap before Back.
      ImGui::SetCursorPos(ImVec2(R - 286.0f, y));
      const char* name = m->settings.player_name[0] ? m->settings.player_name : tr("Set player name");
      char label[96];
      // The text after "##" is not displayed but is part of the widget id, which keeps it apart
      // from a widget that happens to show the same name.
      std::snprintf(label, sizeof label, "%s##player_name", name);
      if (ImGui::Button(label, ImVec2(170.0f, 34.0f))) {
        // The edit buffer is filled from the saved name before the dialog opens, so editing starts
        // from the current name and not from an abandoned attempt.
        lng_copy_utf8(m->np.player_name, sizeof m->np.player_name, m->settings.player_name);
        m->np.name_dialog_open = true;
      }
    }
    if (m->view >= 1 && m->view <= 6) {
      ImGui::SetCursorPos(ImVec2(R - 110.0f, y));
      if (ImGui::Button(tr("< Back"), tab)) launcher_model_set_view(m, 0);
    }
  }
  ImGui::SetCursorPos(ImVec2(left, below));
  // ImGui adds ItemSpacing.y after an item, so it is subtracted to make the gap 8 pixels in total.
  // The other Dummy gaps on these pages use the same arithmetic.
  ImGui::Dummy(ImVec2(0.0f, 8.0f - S));
}

// Draws a 2 pixel line that fades from strong on the left to faint on the right, with a soft glow
// around its left half.
void divider(const LauncherTheme& t) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  const float w = ImGui::GetContentRegionAvail().x;
  dl->AddRectFilledMultiColor(p, ImVec2(p.x + w, p.y + 2.0f), lng_col32(t.accent_alt, 0.9f),
                              lng_col32(t.accent_alt, 0.15f), lng_col32(t.accent_alt, 0.15f),
                              lng_col32(t.accent_alt, 0.9f));
  const float mid = p.x + w * 0.5f;
  const float margins[3] = {6.0f, 4.0f, 2.0f};
  const float alphas[3] = {1.0f / 60.0f, 1.0f / 30.0f, 1.0f / 20.0f};
  // The rectangles shrink as their opacity rises, so their overlap builds up toward the line:
  // about 1/60 at the outer edge and close to 0.1 where all three cover.
  for (int i = 0; i < 3; ++i) {
    const float g = margins[i];
    dl->AddRectFilled(ImVec2(p.x - g, p.y - g), ImVec2(mid + g, p.y + 2.0f + g), lng_col32(t.accent_alt, alphas[i]),
                      g);
  }
  ImGui::Dummy(ImVec2(w, 2.0f));
  ImGui::Dummy(ImVec2(0.0f, 12.0f - ImGui::GetStyle().ItemSpacing.y));
}

// Returns null without a profile; draw_panel() ignores that, and dashboard() also uses null to
// choose its layout.
const LauncherPanelDesc* dash(const LauncherModel* m, const char* name) {
  return m->profile ? launcher_panel_for(m, m->profile->panels_dashboard, name) : nullptr;
}

void draw_panel(const LauncherPanelDesc* d, LauncherModel* m, const LauncherTheme& t) {
  // A missing panel or one without a draw function is skipped, so lookup results can be passed in
  // unchecked.
  if (!d || !d->draw) return;
  // Panels draw their own frames on the panel colour; the columns around
  // them are layout only.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, lng_col(t.panel));
  d->draw(m, &t);
  ImGui::PopStyleColor();
}

// Chooses between a single stacked column, two full-height columns, and two columns sized to their
// content with a full-width panel below. The choice depends on the window width and on which
// panels the profile provides.
void dashboard(LauncherModel* m, const LauncherTheme& t, int window_width) {
  const float G = t.space_md;
  const LauncherPanelDesc* game = dash(m, "game");
  const LauncherPanelDesc* ctrl = dash(m, "controller");
  const LauncherPanelDesc* save = dash(m, "save");
  const LauncherPanelDesc* tpak = dash(m, "tpak");
  const LauncherPanelDesc* ident = dash(m, "identity");
  // At 819 pixels the panels stack in this fixed order; from 820 on there are two columns.
  if (window_width < 820) {
    g_game_fill_h = false;
    for (const LauncherPanelDesc* d : {game, ctrl, ident, save, tpak}) draw_panel(d, m, t);
    return;
  }
  // With no save or tpak panel, both columns take all the remaining height, and the flag tells the
  // game panel so before it is drawn.
  if (!save && !tpak) {
    g_game_fill_h = true;
    const float h = ImGui::GetContentRegionAvail().y;
    if (ImGui::BeginChild("dash_l", ImVec2(400.0f, h), false)) draw_panel(game, m, t);
    ImGui::EndChild();
    ImGui::SameLine(0.0f, G);
    if (ImGui::BeginChild("dash_r", ImVec2(0.0f, h), false)) {
      draw_panel(ctrl, m, t);
      if (ident) {
        ImGui::Dummy(ImVec2(0.0f, G - ImGui::GetStyle().ItemSpacing.y));
        draw_panel(ident, m, t);
      }
    }
    ImGui::EndChild();
    return;
  }
  g_game_fill_h = false;
  const float top_y = ImGui::GetCursorPosY();
  lng_begin_child_auto_y("dash_l", 400.0f, false);
  draw_panel(game, m, t);
  lng_end_child_auto_y();
  // Remembers where the left column ends; after the right column it becomes the lower of the two,
  // so tpak starts clear of both.
  float bottom = ImGui::GetCursorPosY();
  if (ctrl) {
    ImGui::SameLine(0.0f, G);
    const float gap = G - ImGui::GetStyle().ItemSpacing.y;
    // With one or two visible players the right column grows with its content. From three on it
    // gets a fixed height, and the controller panel sits in a child of its own so that a long list
    // scrolls there.
    if (launcher_model_visible_player_count(m) < 3) {
      lng_begin_child_auto_y("dash_r", 0.0f, false);
      draw_panel(ctrl, m, t);
      if (ident) {
        ImGui::Dummy(ImVec2(0.0f, gap));
        draw_panel(ident, m, t);
      }
      if (save) {
        ImGui::Dummy(ImVec2(0.0f, gap));
        draw_panel(save, m, t);
      }
      lng_end_child_auto_y();
    } else {
      const float h = std::max(80.0f, ImGui::GetContentRegionAvail().y);
      if (ImGui::BeginChild("dash_r", ImVec2(0.0f, h), false, ImGuiWindowFlags_NoScrollbar)) {
        const float inner = ImGui::GetContentRegionAvail().y;
        // Keeps 300 pixels plus a gap for what follows. With inner = 600 and G = 16 the controller
        // area gets 284; with inner = 380 the result of 64 is raised to 100.
        if (ImGui::BeginChild("dash_ctrl", ImVec2(0.0f, std::max(100.0f, inner - 300.0f - G)), false)) {
          draw_panel(ctrl, m, t);
        }
        ImGui::EndChild();
        if (ident) {
          ImGui::Dummy(ImVec2(0.0f, gap));
          draw_panel(ident, m, t);
        }
        ImGui::Dummy(ImVec2(0.0f, gap));
        // The flag surrounds just this draw call, so a save panel drawn in another layout does not
        // see it set.
        g_save_fill_h = true;
        draw_panel(save, m, t);
        g_save_fill_h = false;
      }
      ImGui::EndChild();
    }
    bottom = std::max(bottom, ImGui::GetCursorPosY());
  }
  (void)top_y;
  if (tpak) {
    ImGui::SetCursorPosY(bottom);
    ImGui::Dummy(ImVec2(0.0f, G - ImGui::GetStyle().ItemSpacing.y));
    draw_panel(tpak, m, t);
  }
}

// True when at least one video option is offered, which lets the panel size itself to its rows
// instead of the fixed 240 pixels. A panel whose only option is missing from this list would stay
// at the fixed height.
bool video_auto_height(const LauncherModel* m) {
  return m->window_size_offered || m->renderer_offered || m->supersampling_offered || m->antialiasing_offered ||
         m->texture_filter_offered || m->screen_kind_offered || m->interp_fps_offered || m->skip_fmv_offered ||
         m->perspective_offered || m->rewind_offered || m->vsync_offered || m->integer_scale_offered ||
         m->sharp_fractional_offered || m->affine_filter_offered || m->frame_blend_offered ||
         m->shader_presets_offered || m->hdpack_offered || m->fmv_filter_offered || m->display_layout_count > 0;
}

// The same choice for the audio panel: a device or language list is enough to make it size itself.
bool audio_auto_height(const LauncherModel* m) {
  return m->audio_options_offered || m->language_count > 0 || m->audio_device_count > 0;
}

// Puts video on the left and audio on the right, adds further panels under audio, and lets a
// hotkeys panel not yet placed span the bottom. Positions are tracked by hand because the two
// columns end at different heights.
void settings_view(LauncherModel* m, const LauncherTheme& t) {
  const float G = t.space_md;
  const float avail = ImGui::GetContentRegionAvail().x;
  // Below this column width the panels' rows no longer fit beside their
  // labels: the right column then stacks under the left, full width.
  constexpr float kColumnMin = 400.0f;
  // With G = 16, a width of 900 gives columns of 442 and stays side by side; 800 gives 392 and
  // stacks.
  const bool stacked = (avail - G) * 0.5f < kColumnMin;
  const float W = stacked ? avail : (avail - G) * 0.5f;
  const char* const* list = m->profile ? m->profile->panels_settings : nullptr;
  const bool psx = m->profile && m->profile->id && std::strcmp(m->profile->id, "psx") == 0;
  const LauncherPanelDesc* video = launcher_panel_for(m, list, "video");
  const LauncherPanelDesc* audio = launcher_panel_for(m, list, "audio");
  const float x0 = ImGui::GetCursorPosX();
  const float y0 = ImGui::GetCursorPosY();
  float left_bottom = y0;
  float right_bottom = y0;
  float right_x = x0;
  bool right = false;
  if (video) {
    if (video_auto_height(m)) {
      lng_begin_child_auto_y("set_l", W, false);
      draw_panel(video, m, t);
      lng_end_child_auto_y();
    } else {
      if (ImGui::BeginChild("set_l", ImVec2(W, 240.0f), false)) draw_panel(video, m, t);
      ImGui::EndChild();
    }
    left_bottom = ImGui::GetCursorPosY();
    // Without a video panel right_x stays at the left edge, so audio moves over instead of leaving
    // a hole.
    right_x = stacked ? x0 : x0 + W + G;
  }
  if (audio) {
    // When stacked, left_bottom already includes the item spacing, so that is taken off to leave a
    // gap of exactly G. Side by side, both columns start at y0.
    ImGui::SetCursorPos(ImVec2(right_x, stacked && video ? left_bottom - ImGui::GetStyle().ItemSpacing.y + G : y0));
    if (audio_auto_height(m)) {
      lng_begin_child_auto_y("set_r", W, false);
      draw_panel(audio, m, t);
      lng_end_child_auto_y();
    } else {
      if (ImGui::BeginChild("set_r", ImVec2(W, 240.0f), false)) draw_panel(audio, m, t);
      ImGui::EndChild();
    }
    right = true;
    // right_bottom is the true lower edge without item spacing, whereas left_bottom includes it.
    // Code that compares the two has to add the spacing back first.
    right_bottom = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
  }
  bool placed_right = false;
  bool hotkeys_placed = false;
  for (const char* const* n = list; n && *n; ++n) {
    const char* name = *n;
    if (!std::strcmp(name, "video") || !std::strcmp(name, "audio")) continue;
    const bool hot = !std::strcmp(name, "hotkeys");
    // On other systems hotkeys are left for the full-width place at the end; only the psx profile
    // puts them in the right column.
    if (hot && !psx) continue;
    const LauncherPanelDesc* d = launcher_panel_for(m, list, name);
    if (!d || !(d->column == 1 || (hot && psx))) continue;
    // Without an audio panel there is no right column to extend, so the panel is drawn in the
    // normal flow.
    if (right) {
      char id[64];
      // Building the child id from the panel name keeps the stacked children distinct.
      std::snprintf(id, sizeof id, "set_r_%s", name);
      ImGui::SetCursorPos(ImVec2(right_x, right_bottom + G));
      lng_begin_child_auto_y(id, W, false);
      draw_panel(d, m, t);
      lng_end_child_auto_y();
      right_bottom = ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y;
      placed_right = true;
    } else {
      draw_panel(d, m, t);
    }
    hotkeys_placed = hotkeys_placed || hot;
  }
  if (right && placed_right) {
    // Continues below the longer column with a gap of G. With spacing 4, G = 16, left_bottom 504
    // and right_bottom 600, the larger value is 604 and the cursor lands on 616, which is 600 +
    // 16.
    ImGui::SetCursorPos(ImVec2(x0, std::max(left_bottom, right_bottom + ImGui::GetStyle().ItemSpacing.y) + G -
                                       ImGui::GetStyle().ItemSpacing.y));
  } else if (right) {
    ImGui::SetCursorPosY(std::max(left_bottom, right_bottom + ImGui::GetStyle().ItemSpacing.y));
  }
  // Catches hotkeys that the loop skipped or did not find; a failed lookup draws nothing.
  if (!hotkeys_placed) draw_panel(launcher_panel_for(m, list, "hotkeys"), m, t);
}

// One bordered page holding the enable switch, the fast-forward speed and the shortcut table.
// Edits go directly into m->settings, while rebinding is handed to the model's capture functions.
void assist_view(LauncherModel* m, const LauncherTheme& t) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, lng_col(t.panel));
  lng_begin_child_auto_y("assist_tools_page", 0.0f, true);
  eyebrow("ASSIST TOOLS / CHEATS");
  bool on = m->settings.assist_tools_enabled != 0;
  if (ImGui::Checkbox(tr("Enable Assist Tools / Cheats"), &on)) m->settings.assist_tools_enabled = on ? 1 : 0;
  ImGui::Dummy(ImVec2(0.0f, 6.0f - ImGui::GetStyle().ItemSpacing.y));
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
  ImGui::TextWrapped("%s", m->assist_tools_text && m->assist_tools_text[0]
                               ? m->assist_tools_text
                               : "This optional host mode enables game-specific convenience features. The game window "
                                 "should disclose when it is active.");
  ImGui::PopStyleColor();
  const float gap8 = 8.0f - ImGui::GetStyle().ItemSpacing.y;
  // The slider appears only for a real range; equal limits would leave nothing to choose.
  if (m->ff_speed_min < m->ff_speed_max) {
    ImGui::Dummy(ImVec2(0.0f, gap8));
    ImGui::TextColored(lng_col(t.accent_alt), "%s", tr("FAST-FORWARD SPEED"));
    ImGui::TextColored(lng_col(t.text_muted), "%s", tr("Target emulation speed while Fast-forward is held or latched."));
    ImGui::SetNextItemWidth(360.0f);
    ImGui::SliderInt("##assist_fast_forward_speed", &m->settings.ff_speed, m->ff_speed_min, m->ff_speed_max, "%dx");
  }
  if (m->host_shortcuts_offered) {
    ImGui::Dummy(ImVec2(0.0f, gap8));
    // At most eight shortcuts are listed, whatever hotkey_count says.
    const int n = std::min(m->hotkey_count, 8);
    const bool assist = m->assist_tools_offered;
    if (m->hotkey_labels && n > 0) {
      ImGui::TextColored(lng_col(t.accent_alt), "%s", tr(assist ? "ASSIST CONTROLS" : "HOST SHORTCUTS"));
      ImGui::TextColored(lng_col(t.text_muted), "%s",
                         tr(assist ? "Global controls; they only operate while Assist Tools is enabled."
                                   : "Press a controller button or chord."));
      if (ImGui::BeginTable("assist_binds", 3, ImGuiTableFlags_RowBg)) {
        ImGui::TableSetupColumn(tr("Action"), ImGuiTableColumnFlags_WidthFixed, 150.0f);
        ImGui::TableSetupColumn(tr("Keyboard"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
        ImGui::TableSetupColumn(tr("Controller"), ImGuiTableColumnFlags_WidthFixed, 180.0f);
        ImGui::TableHeadersRow();
        for (int i = 0; i < n; ++i) {
          // The rows reuse the same button suffixes, so the row index is pushed to keep their ids
          // apart.
          ImGui::PushID(i);
          ImGui::TableNextRow();
          ImGui::TableSetColumnIndex(0);
          ImGui::TextUnformatted(m->hotkey_labels[i] ? m->hotkey_labels[i] : "");
          ImGui::TableSetColumnIndex(1);
          // Shows the prompt only in the cell being rebound: shortcut capture must be active, for
          // this row and for the keyboard. pad_cap differs only in capture_from_pad, so the two
          // cells of a row cannot both prompt.
          const bool key_cap = m->capture_active && m->capture_shortcut && !m->capture_from_pad && m->capture_index == i;
          const int sc = m->settings.hotkey_key[i];
          // Scancodes below 1 mean no key. SDL returns an empty name for a key it cannot name, and
          // that is shown as unbound as well.
          const char* kn = sc >= 1 ? SDL_GetScancodeName(static_cast<SDL_Scancode>(sc)) : "";
          char kbuf[64];
          std::snprintf(kbuf, sizeof kbuf, "%s##k", key_cap ? "[ press a key... ]" : (kn && kn[0] ? kn : "(unbound)"));
          // The last argument selects the device to listen to: 0 for the keyboard here, 1 for the
          // controller in the next column.
          if (ImGui::Button(kbuf, ImVec2(170.0f, 0.0f))) launcher_model_begin_assist_capture(m, i, 0);
          ImGui::TableSetColumnIndex(2);
          const bool pad_cap = m->capture_active && m->capture_shortcut && m->capture_from_pad && m->capture_index == i;
          char plabel[48];
          settings_pad_label(m->settings.hotkey_pad[i], plabel, sizeof plabel);
          char pbuf[80];
          std::snprintf(pbuf, sizeof pbuf, "%s##p", pad_cap ? "[ press a button... ]" : plabel);
          if (ImGui::Button(pbuf, ImVec2(170.0f, 0.0f))) launcher_model_begin_assist_capture(m, i, 1);
          ImGui::PopID();
        }
        ImGui::EndTable();
      }
    }
    if (ImGui::Button(tr(assist ? "Reset Assist Controls" : "Reset Host Shortcuts"))) {
      launcher_model_reset_assist_bindings(m);
    }
    if (m->capture_active && m->capture_shortcut) {
      ImGui::SameLine();
      ImGui::TextColored(lng_col(t.warn), "%s", tr("Listening... (Esc cancels)"));
    }
  }
  lng_end_child_auto_y();
  ImGui::PopStyleColor();
}

void credits_view(const LauncherModel* m, const LauncherTheme& t) {
  ImGui::PushStyleColor(ImGuiCol_ChildBg, lng_col(t.panel));
  lng_begin_child_auto_y("credits_page", 0.0f, true);
  eyebrow("CREDITS");
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text));
  // The text is passed as an argument to "%s", so percent signs in a title's credits are printed
  // as they are.
  ImGui::TextWrapped("%s", m->credits_text && m->credits_text[0] ? m->credits_text
                                                                   : "Credits have not been supplied for this title.");
  ImGui::PopStyleColor();
  lng_end_child_auto_y();
  ImGui::PopStyleColor();
}

// Maps the view number to a page. The controller page needs a profile to look up its panel, and an
// unknown number leaves the body empty.
void body(LauncherModel* m, const LauncherTheme& t, int window_width) {
  switch (m->view) {
    case 0:
      dashboard(m, t, window_width);
      break;
    case 1:
      settings_view(m, t);
      break;
    case 2:
      if (m->profile) draw_panel(launcher_panel_for(m, m->profile->panels_controller, "controller_config"), m, t);
      break;
    case 3:
      draw_netplay(m, t);
      break;
    case 4:
      draw_mods_view(m, t);
      break;
    case 5:
      assist_view(m, t);
      break;
    case 6:
      credits_view(m, t);
      break;
    case 7:
      draw_lobby(m, t);
      break;
    default:
      break;
  }
}

}  // namespace

// Builds one frame and has to run between ImGui's NewFrame and Render. window_width only decides
// how the dashboard is laid out; the window itself takes its size from the viewport.
void draw_ui(LauncherModel* m, const LauncherTheme& t, int window_width, int) {
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  background(t);
  // The window is transparent because background() paints into the list behind it; an opaque
  // colour would hide the gradients. Begin has used the colour by the time it is popped.
  ImGui::PushStyleColor(ImGuiCol_WindowBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
  ImGui::Begin("##launcher", nullptr,
               ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus |
                   ImGuiWindowFlags_NoSavedSettings);
  ImGui::PopStyleColor();
  // Runs before the header and body so that both see the same view in the frame in which a lobby
  // is entered or left.
  lobby_switch(m);
  header(m, t);
  divider(t);
  // Keeps 92 pixels free below the body for the footer. With 700 available the body gets 608; with
  // 150 it is held at 80 and the rest runs past the bottom.
  const float body_h = std::max(80.0f, ImGui::GetContentRegionAvail().y - 92.0f);
  // Transparent children keep the background visible between panels; draw_panel() pushes the panel
  // colour over this for the panels themselves.
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0.0f, 0.0f, 0.0f, 0.0f));
  if (ImGui::BeginChild("body", ImVec2(0.0f, body_h), false)) body(m, t, window_width);
  ImGui::EndChild();
  ImGui::PopStyleColor();
  draw_footer(m, t);
  // Submitted outside the body child and whatever the view, so dialogs work on all pages and are
  // not tied to the body's scrolling.
  draw_dialogs(m, t);
  draw_notices(t);
  ImGui::End();
}
