/*
 * Draws the launcher's modal dialogs, one pass per call, with the model's flags saying which are
 * up. A dialog raises its popup while its flag is set, draws its text and buttons, and hands a
 * press to a launcher_model function. The BIOS and rebuild dialogs then read the flag again and
 * close the popup once it has dropped; the skip and restore dialogs close it in the button's own
 * branch. The file browser window follows g_rom_picker instead of a model flag.
 */
#include "launcher/ui/dialogs.h"

#include <SDL_scancode.h>

#include <cfloat>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_model.h"
#include "launcher/ui/console_panels.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/netplay_views.h"
#include "launcher/ui/settings_panels.h"
#include "launcher/ui/setup_wizard.h"
#include "launcher/ui/widgets.h"

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }

// While raise is set, OpenPopup runs on every frame, which ImGui accepts for a popup that is
// already up. Once raise drops, an open popup goes on drawing until CloseCurrentPopup is called,
// so callers must close it themselves. EndPopup may be called only when this returned true.
bool begin_modal(const char* title, bool raise) {
  if (raise) ImGui::OpenPopup(title);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// ImGui adds ItemSpacing.y after the dummy as well, so that much is taken off its height. With a
// spacing of 4, gap(12) makes a dummy 8 high and the cursor moves 12 in all.
void gap(float px) { ImGui::Dummy(ImVec2(0.0f, px - ImGui::GetStyle().ItemSpacing.y)); }

void wrapped(float width, const char* text) {
  // The wrap position is an x coordinate within the window and not a width, so the cursor's x is
  // added to get the wanted width wherever the line begins.
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
}

// A path is wrapped on the lines below the prefix; a null or empty path shows the single line in
// empty instead.
void muted_line(const LauncherTheme& t, float width, const char* prefix, const char* path, const char* empty) {
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
  if (path && path[0]) {
    ImGui::TextUnformatted(prefix);
    wrapped(width, path);
  } else {
    ImGui::TextUnformatted(empty);
  }
  ImGui::PopStyleColor();
}

void bios_status(const LauncherModel* m, const LauncherTheme& t, float width) {
  if (!m->bios_message[0]) return;
  gap(6.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.warn));
  wrapped(width, m->bios_message);
  ImGui::PopStyleColor();
}

/* "Generate & rebuild…" with its availability and tooltips. */
bool generate_button(const LauncherModel* m) {
  const bool ok = dialogs_generate_available(m);
  ImGui::BeginDisabled(!ok);
  const bool pressed = ImGui::Button(tr("Generate & rebuild\xE2\x80\xA6"), ImVec2(200.0f, 32.0f));
  ImGui::EndDisabled();
  if (!ok) {
    // The missing hooks come first: with neither hook and no game path the player reads about the
    // project and SDK. The disc image text is left for the case where only rom_path is empty.
    if (!m->prepare_disc && !m->prepare_generate) {
      lng_item_tooltip(
          "Generate is unavailable (project/SDK not found).\nLaunch from Vornik, or run the game from its source tree "
          "(src/current).");
    } else {
      lng_item_tooltip("Select a disc image first");
    }
  }
  // The press is masked with ok as well, so an activation that reaches the disabled button starts
  // nothing.
  return pressed && ok;
}

// Escape answers a dialog as its Cancel does.
bool escaped() { return lng_scancode_pressed(SDL_SCANCODE_ESCAPE, false); }

// Answers the open confirmation as Cancel before asking for the other BIOS, so the two requests do
// not overlap. switch_bios tests bios_confirm_open after this call and so sees the outcome of both
// steps.
void use_openbios_from_switch(LauncherModel* m) {
  launcher_model_bios_confirm_cancel(m);
  launcher_model_request_bios_path(m, "");
}

void switch_bios(LauncherModel* m, const LauncherTheme& t) {
  if (!begin_modal("Switch BIOS?", m->bios_confirm_open)) return;
  const bool openbios = m->openbios_available;
  wrapped(420.0f, openbios ? "This retail BIOS is not compiled into the current build yet. Generate & rebuild will "
                             "emit its BIOS C and rebuild the game binary with your current disc and toolchain. "
                             "OpenBIOS switches never need this \xE2\x80\x94 use Use OpenBIOS instead."
                           : "This retail BIOS is not compiled into the current build yet. Generate & rebuild will "
                             "emit its BIOS C and rebuild the game binary with your current disc and toolchain.");
  gap(8.0f);
  muted_line(t, 420.0f, "Selected:", m->bios_staged_path, "Selected: OpenBIOS");
  bios_status(m, t, 420.0f);
  gap(12.0f);
  if (generate_button(m)) launcher_model_bios_confirm_accept(m);
  // Where this build has no open BIOS, switching to it would change nothing.
  if (openbios) {
    ImGui::SameLine();
    if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130.0f, 32.0f))) use_openbios_from_switch(m);
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(100.0f, 32.0f)) || escaped()) launcher_model_bios_confirm_cancel(m);
  // Read after the buttons, so a press that clears the flag closes the popup in the same frame,
  // and one that leaves it set keeps the dialog up.
  if (!m->bios_confirm_open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// "BIOS not ready to Play" for a retail image this build was not compiled
// with: rebuild with it, or leave it.
void bios_play_retail(LauncherModel* m, const LauncherTheme& t, bool openbios) {
  wrapped(440.0f, openbios ? "The selected retail BIOS is not compiled into this build. Generate & rebuild with it "
                             "(same disc and toolchain), switch to OpenBIOS to Play without rebuilding, or cancel "
                             "and keep the current selection."
                           : "The selected retail BIOS is not compiled into this build. Generate & rebuild with it "
                             "(same disc and toolchain), browse for a BIOS this build was compiled from, or cancel "
                             "and keep the current selection.");
  gap(8.0f);
  muted_line(t, 440.0f, "Current selection:", m->settings.bios_path, "Current selection: OpenBIOS");
  bios_status(m, t, 440.0f);
  gap(12.0f);
  if (generate_button(m)) launcher_model_bios_play_generate(m);
}

// The same dialog for a file no build could use (missing, the wrong size, a
// folder): the check's reason first, then the ways out.
void bios_play_unusable(LauncherModel* m, const LauncherTheme& t, bool openbios) {
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.warn));
  wrapped(440.0f, m->bios_message[0] ? m->bios_message : "BIOS verification failed.");
  ImGui::PopStyleColor();
  gap(8.0f);
  wrapped(440.0f, openbios ? "PLAY needs a BIOS file this build can use. Browse for another file, switch to OpenBIOS "
                             "to Play without one, open Settings, or cancel and keep the current selection."
                           : "PLAY needs a BIOS file this build can use. Browse for another file, open Settings, or "
                             "cancel and keep the current selection.");
  gap(8.0f);
  muted_line(t, 440.0f, "Current selection:", m->settings.bios_path, "Current selection: OpenBIOS");
  gap(12.0f);
}

// Two flags choose the button row. A retail image gives Generate, then Use OpenBIOS if there is
// one or Browse if not, then Cancel. An unusable file gives Browse, Use OpenBIOS if there is one,
// Settings and Cancel. Each optional button ends with its own SameLine, so the next one joins the
// row whichever are left out.
void bios_play(LauncherModel* m, const LauncherTheme& t) {
  if (!begin_modal("BIOS not ready to Play", m->bios_play_prompt)) return;
  const bool openbios = m->openbios_available;
  const bool retail = m->bios_needs_rebuild;
  if (retail) {
    bios_play_retail(m, t, openbios);
    // Only the retail variant has drawn a button by now; the other ends in a gap, so its first
    // button starts a new row.
    ImGui::SameLine();
  } else {
    bios_play_unusable(m, t, openbios);
  }
  // Without an open BIOS another file is the way to Play.
  if (!retail || !openbios) {
    if (ImGui::Button(tr("Browse\xE2\x80\xA6"), ImVec2(130.0f, 32.0f))) {
      // The prompt is cancelled first, because a bios_play_prompt that stayed set would raise this
      // dialog again on the next frame. The Settings button below keeps the same order before it
      // changes the view.
      launcher_model_bios_play_cancel(m);
      request_bios_picker(m, "Select BIOS file", false);
    }
    ImGui::SameLine();
  }
  if (openbios) {
    if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130.0f, 32.0f))) launcher_model_bios_play_use_openbios(m);
    ImGui::SameLine();
  }
  if (!retail) {
    if (ImGui::Button(tr("Settings"), ImVec2(100.0f, 32.0f))) {
      launcher_model_bios_play_cancel(m);
      launcher_model_set_view(m, LAUNCHER_VIEW_SETTINGS);
    }
    ImGui::SameLine();
  }
  if (ImGui::Button(tr("Cancel"), ImVec2(100.0f, 32.0f)) || escaped()) launcher_model_bios_play_cancel(m);
  if (!m->bios_play_prompt) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// Shared body of the two rebuild confirmations. flag is a copy taken before the dialog is drawn,
// so it serves only to raise the popup. still reads the live field after on_accept or on_cancel
// has run, and the popup closes when it returns false.
void rebuild_confirm(LauncherModel* m, const LauncherTheme& t, const char* title, bool flag, const char* text,
                     const char* warning, const char* note, const char* accept, float accept_w,
                     void (*on_accept)(LauncherModel*), void (*on_cancel)(LauncherModel*), bool (*still)(const LauncherModel*)) {
  if (!begin_modal(title, flag)) return;
  wrapped(460.0f, text);
  gap(8.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.warn));
  wrapped(460.0f, warning);
  ImGui::PopStyleColor();
  gap(6.0f);
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
  wrapped(460.0f, note);
  ImGui::PopStyleColor();
  gap(12.0f);
  if (ImGui::Button(tr(accept), ImVec2(accept_w, 32.0f))) on_accept(m);
  ImGui::SameLine();
  if (ImGui::Button(tr("Cancel"), ImVec2(100.0f, 32.0f)) || escaped()) on_cancel(m);
  if (!still(m)) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

void picker_window(LauncherModel* m, const LauncherTheme& t) {
  if (!g_rom_picker.open || g_rom_picker.embedded) return;
  // ImGui shows only the part before ## but hashes the whole string, so the suffix keeps this
  // popup's ID apart from another window with the same visible title.
  const char* title = g_rom_picker.kind == Bios           ? "Select BIOS file##builtin"
                      : g_rom_picker.kind == ToolchainZip ? "Select toolchain zip##builtin"
                                                          : "Select game file##builtin";
  ImGui::OpenPopup(title);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // On a small screen the browser fits the window and scrolls.
  ImGui::SetNextWindowSize(ImVec2(fit_modal_width(720.0f), 0.0f));
  // Only the height is limited, to 92 percent of the viewport: a viewport 720 high allows about
  // 662. FLT_MAX leaves the width without a maximum here.
  ImGui::SetNextWindowSizeConstraints(ImVec2(0.0f, 0.0f), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
  if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    draw_builtin_rom_picker_contents(m, t, true);
    ImGui::EndPopup();
  }
}

void skip_dialog(LauncherModel* m) {
  if (!begin_modal("Skip the launcher on boot?", m->skip_confirm_open)) return;
  wrapped(420.0f,
          "The launcher will no longer appear - the game boots straight in. Run with \"--launcher\" or set "
          "\"skip_launcher = false\" under [launcher] in settings.toml to bring it back.");
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f)) || escaped()) {
    launcher_model_skip_cancel(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Skip on Boot"), ImVec2(140.0f, 0.0f))) {
    launcher_model_skip_confirm(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

void restore_dialog(LauncherModel* m) {
  if (!begin_modal("Restore default settings?", m->restore_confirm)) return;
  wrapped(420.0f,
          "This resets display, audio, controller, and launcher choices. Your selected ROM, SRAM, and save states are "
          "not changed.");
  ImGui::Spacing();
  if (ImGui::Button(tr("Cancel"), ImVec2(120.0f, 0.0f)) || escaped()) {
    launcher_model_cancel_restore_defaults(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Restore Defaults"), ImVec2(150.0f, 0.0f))) {
    launcher_model_restore_defaults(m);
    ImGui::CloseCurrentPopup();
  }
  ImGui::EndPopup();
}

}  // namespace

// Either hook is enough, but the game path is needed with both. generate_button repeats these
// tests to pick its tooltip, so a new condition here needs a matching text there.
bool dialogs_generate_available(const LauncherModel* m) {
  return m->rom_path[0] && (m->prepare_disc || m->prepare_generate);
}

void draw_dialogs(LauncherModel* m, const LauncherTheme& t) {
  draw_setup_wizard_modal(m, t);
  switch_bios(m, t);
  bios_play(m, t);
  // The lambda captures nothing, which lets it convert to the plain function pointer that still
  // is; one with a capture would not compile here.
  rebuild_confirm(
      m, t, "Optimize FMV Playback?", m->pgo_confirm,
      "This will rebuild an instrumented binary, run the intro FMV in PGO training mode (video window open \xE2\x80\x94 do "
      "not close or interact with it), then rebuild the game with those profiles. Existing generated C is reused; the "
      "setup wizard is not run.",
      "Expect several minutes. Keep this launcher open until training finishes, then the optimized binary relaunches.",
      "Each peer may run this independently for rollback netplay. Digests must still match.", "Start training", 160.0f,
      launcher_model_pgo_confirm_accept, launcher_model_pgo_confirm_cancel,
      [](const LauncherModel* mm) { return mm->pgo_confirm; });
  rebuild_confirm(
      m, t, "Apply FMV Timing Opt?", m->fmv_timing_confirm,
      "This regenerates game C from game.toml (including load_charge_batch for VLC leaves), then rebuilds. It does not "
      "disable load-delay and does not run PGO training.",
      "Expect a few minutes for generate + rebuild. The launcher will relaunch the new binary when done.",
      "Both peers need the same load_charge_batch setting for matching rollback digests.", "Generate & rebuild",
      180.0f, launcher_model_fmv_timing_confirm_accept, launcher_model_fmv_timing_confirm_cancel,
      [](const LauncherModel* mm) { return mm->fmv_timing_confirm; });
  picker_window(m, t);
  skip_dialog(m);
  draw_netplay_dialogs(m, t);
  restore_dialog(m);
  draw_tpak_modal(m, t);
}
