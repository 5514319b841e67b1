/*
 * Draws the first-run setup dialog and switches between it and the progress modal, with
 * draw_setup_wizard_modal as the entry for each frame. That call polls the running job, then picks
 * what to show: the progress modal, the built-in file picker, the toolchain page or the media
 * page. The pages read the LauncherModel and write back choices, file picker requests and new
 * jobs; the wizard keeps no state of its own between frames. The media page stacks heading, BIOS
 * row, game row, preparation step and buttons, and its return value tells the modal to close.
 */
#include "launcher/ui/setup_wizard.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/codegen_host_toolchain_release.h"
#include "launcher/launcher_bios.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_setup.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/game_panel.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/settings_panels.h"
#include "launcher/ui/setup_screens.h"
#include "launcher/ui/widgets.h"

// Both the note in game_row and the link drawn under it use this constant, so the address read and
// the address opened stay the same.
const char* const kSetupDumpToolAddress = "https://github.com/superg/redumper";

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }

constexpr const char* kWizardTitle = "First-run setup";
// The lists end in nullptr, but the picker calls pass explicit counts that leave it out, such as 2
// for this one; a pattern added to a list needs its count raised at the call.
const char* const kBiosPatterns[] = {"*.bin", "*.rom", nullptr};
const char* const kZipPatterns[] = {"*.zip", nullptr};
const char* const kPsxDiscPrep[] = {"*.cue", "*.bin", "*.car", nullptr};
const char* const kDumpPatterns[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*", nullptr};

constexpr const char* kEmDash = "\xE2\x80\x94";

// Lowers the ASCII letters of hay only, so needle must be given in lower case: "PSX disc" contains
// "psx", but a needle "PSX" would never match. An empty needle matches any hay that is not empty.
bool contains_ci(const char* hay, const char* needle) {
  const size_t n = std::strlen(needle);
  for (const char* p = hay; *p; ++p) {
    size_t i = 0;
    for (; i < n && p[i]; ++i) {
      char c = p[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      if (c != needle[i]) break;
    }
    if (i == n) return true;
  }
  return false;
}

void gap(float px) { ImGui::Dummy(ImVec2(0.0f, px - ImGui::GetStyle().ItemSpacing.y)); }

/* Text wrapped at the content region's right edge. */
void para(const float* colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(colour));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void coloured(const float* colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(colour));
  ImGui::TextUnformatted(text);
  ImGui::PopStyleColor();
}

/* "OK" or "Needed", a path (left-elided) or a placeholder, then the row's
 * button; true when the button was pressed. */
bool pick_row(const LauncherTheme& t, bool ok, const char* path, float path_w, const char* empty, const char* button,
              float button_w) {
  // Lowers the text to the baseline of the framed button that ends the row.
  ImGui::AlignTextToFramePadding();
  coloured(ok ? t.ok : t.warn, ok ? tr("OK") : tr("Needed"));
  ImGui::SameLine();
  if (path && path[0]) {
    // The text is cut on the left so the file name stays visible, and the full path moves to the
    // tooltip.
    char elided[512];
    elide_left(path, path_w, elided, sizeof elided);
    coloured(t.text, elided);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
  } else {
    coloured(t.text_muted, empty);
  }
  ImGui::SameLine();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12.0f, 6.0f));
  const bool pressed = ImGui::Button(button, ImVec2(button_w, 32.0f));
  ImGui::PopStyleVar();
  return pressed;
}

void setup_texts(const LauncherModel* m, const LauncherTheme& t) {
  if (m->status_text[0]) {
    gap(8.0f);
    para(t.ok, m->status_text);
  }
  if (m->error_text[0]) {
    gap(6.0f);
    para(t.warn, m->error_text);
  }
}

// Wording for one frame, filled in by draw_setup_wizard_modal. title and noun are borrowed
// pointers to the model's strings or to literals, and the fallbacks there keep them from being
// null, so the pages pass them to "%s" unchecked.
struct WizardText {
  SetupFamily family;
  const char* title; /* T */
  const char* noun;  /* N */
};

/* ---- toolchain page ---- */

void toolchain_page(LauncherModel* m, const LauncherTheme& t, const WizardText& w) {
  // One page serves two cases. It is an update only when a check has run, has found a newer pack
  // and the user has not skipped it; otherwise the wording is that of a plain install.
  const bool update = m->tc_update_checked && m->tc_update_available && !m->tc_update_skipped;
  coloured(t.accent, update ? tr("Toolchain update") : tr("Build tools"));
  char text[512];
  std::snprintf(text, sizeof text,
                update ? tr("%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                            "install for this session, or install from an offline zip.")
                       : tr("%s builds game sources on your machine. Install the portable cmake/clang pack "
                            "(cmake-clang-v1), or provide a matching zip for offline setup."),
                w.title);
  para(t.text_muted, text);

  gap(12.0f);
  ImGui::TextUnformatted(tr("1. Portable toolchain"));
  para(t.text_muted,
       tr("Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
          "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset "
          "from the repo below)."));
  // Versions appear as soon as one is known, with a dash for the other: an empty installed version
  // and a latest of 1.4 give a dash after "Installed:" and 1.4 after "Latest:".
  if (update || m->tc_current_version[0] || m->tc_latest_version[0]) {
    gap(4.0f);
    std::snprintf(text, sizeof text, tr("Installed: %s   Latest: %s"),
                  m->tc_current_version[0] ? m->tc_current_version : kEmDash,
                  m->tc_latest_version[0] ? m->tc_latest_version : kEmDash);
    coloured(update ? t.warn : t.ok, text);
  }
  // Both strings must live until the links below are drawn, as the links take pointers into them.
  std::string repository;
  std::string releases;
  toolchain_repository_pages(&repository, &releases);
  gap(4.0f);
  coloured(t.text_muted, tr("Source / manual download:"));
  ImGui::SameLine();
  setup_url_link("Quillmark/vornik-toolchains", repository.c_str());

  gap(6.0f);
  // Checkbox returns true only in the frame of a change, so an old error is cleared once, when the
  // box is switched on, and not on every frame.
  if (ImGui::Checkbox(update ? tr("Download toolchain update##tc") : tr("Download latest portable toolchain##tc"),
                      &m->tc_auto_download) &&
      m->tc_auto_download) {
    m->error_text[0] = '\0';
  }
  if (!m->tc_auto_download) {
    gap(8.0f);
    ImGui::TextUnformatted(tr("Toolchain zip"));
    para(t.text_muted, tr("Select a cmake-clang-v1-*.zip from Quillmark/vornik-toolchains releases."));
    setup_url_link(tr("Open vornik-toolchains releases"), releases.c_str());
    gap(4.0f);
    if (pick_row(t, m->tc_zip_path[0] != '\0', m->tc_zip_path, 320.0f, tr("(none selected)"),
                 tr("Browse zip\xE2\x80\xA6##tc"), 128.0f)) {
      request_file_picker(m, ToolchainZip, "Select cmake-clang-v1 toolchain zip", kZipPatterns, 1,
                          "Toolchain zip archives", true);
    }
  }
  setup_texts(m, t);

  gap(14.0f);
  const bool can = launcher_model_can_advance_toolchain(m);
  ImGui::BeginDisabled(!can);
  const bool next = ImGui::Button(update ? tr("Update##tc_next") : tr("Next##tc_next"), ImVec2(140.0f, 34.0f));
  ImGui::EndDisabled();
  if (!can) lng_item_tooltip(tr("Enable automatic download or select a toolchain zip"));
  // If this sets job_running, draw_setup_wizard_modal notices it after the page and brings up the
  // progress modal in the same frame.
  if (next && can) launcher_model_start_ensure_toolchain(m);
  if (update) {
    ImGui::SameLine();
    if (ImGui::Button(tr("Skip for now##tc_skip"), ImVec2(140.0f, 34.0f))) launcher_model_skip_toolchain_update(m);
    lng_item_tooltip(tr("Keep the installed toolchain for this session."));
  }
  ImGui::SameLine();
  if (ImGui::Button(tr("Quit"), ImVec2(100.0f, 34.0f))) m->result = LAUNCHER_RESULT_QUIT;
}

/* ---- media page ---- */

void media_heading(const LauncherTheme& t, const WizardText& w, bool C, bool R, bool B, bool openbios) {
  char text[512];
  // A needed rebuild is tested first, so its text wins even when C is also true.
  if (R) {
    coloured(t.accent, tr("Rebuild required for this BIOS"));
    std::snprintf(text, sizeof text,
                  openbios ? tr("%s was built against a different BIOS. Keep your selection below and choose Generate "
                                "& rebuild to compile this one in (you need a disc image for that), or switch back to "
                                "OpenBIOS to play now.")
                           : tr("%s was built against a different BIOS. Keep your selection below and choose Generate "
                                "& rebuild to compile this one in (you need a disc image for that), or browse for the "
                                "BIOS it was built with."),
                  w.title);
  } else if (C) {
    coloured(t.accent, B ? tr("Confirm BIOS and disc") : tr("Confirm disc"));
    if (w.family == kSetupPlayStation && B) {
      std::snprintf(text, sizeof text,
                    tr("This build is already generated. Select a PlayStation BIOS (or keep OpenBIOS) and a "
                       "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks "
                       "were cleared from settings."),
                    w.title);
    } else if (B) {
      std::snprintf(text, sizeof text,
                    tr("This build is already ready. Confirm a BIOS image and a playable %s below \xE2\x80\x94 "
                       "previous picks were cleared from settings."),
                    w.noun);
    } else {
      std::snprintf(text, sizeof text,
                    tr("This build is already ready. Confirm a playable %s below \xE2\x80\x94 the previous pick was "
                       "cleared from settings."),
                    w.noun);
    }
  } else {
    coloured(t.accent, tr("Setup required"));
    const char* own_dump =
        "%s needs a playable %s before you can launch. Pick your file below (you must legally own this dump).";
    // Each fmt takes the title first and the noun second, in the order of the snprintf below; a
    // new text, or a translation of one, must keep both in that order.
    const char* fmt = own_dump;
    switch (w.family) {
      case kSetupPlayStation:
        fmt = B ? "%s needs a %s to launch. You must legally own the dumps." : own_dump;
        break;
      case kSetupGba:
        fmt = B ? "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick both below "
                  "(you must legally own these dumps)."
                : own_dump;
        break;
      case kSetupSnes:
        fmt = "%s needs a playable Super Nintendo %s before you can launch. Pick your file below (you must legally "
              "own this dump).";
        break;
      default:
        fmt = B ? "%s needs a BIOS image and a playable %s before you can launch. Pick both below (you must legally "
                  "own these dumps)."
                : own_dump;
        break;
    }
    std::snprintf(text, sizeof text, tr(fmt), w.title, w.noun);
  }
  para(t.text_muted, text);
  gap(10.0f);
}

void bios_row(LauncherModel* m, const LauncherTheme& t, const WizardText& w) {
  const bool psx = w.family == kSetupPlayStation;
  const bool gba = w.family == kSetupGba;
  // The open BIOS stands in for a dump only where this build can boot it.
  const bool openbios = psx && m->openbios_available;
  ImGui::TextUnformatted(gba        ? tr("1. GBA BIOS (required)")
                         : openbios ? tr("1. PlayStation BIOS (optional)")
                         : psx      ? tr("1. PlayStation BIOS (required)")
                                    : tr("1. BIOS"));
  para(t.text_muted,
       gba ? tr("Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df\xE2\x80\xA6 \xE2\x80\x94 dumped from a Game "
                "Boy Advance). Setup packages do not ship a redistributable GBA BIOS.")
       : openbios ? tr("Optional \xE2\x80\x94 OpenBIOS is used unless you browse for a retail dump (exactly 512 KB).")
       : psx      ? tr("This build has no OpenBIOS: browse for your PlayStation BIOS dump (exactly 512 KB).")
                  : tr("Browse for a BIOS image required by this console."));
  const char* path = m->settings.bios_path;
  // With no file chosen, the row names OpenBIOS where it can stand in; whether the row is marked
  // OK rests on bios_ok alone, not on the path.
  if (pick_row(t, m->bios_ok, path, 300.0f, openbios ? "OpenBIOS" : tr("(none selected)"), tr("Browse BIOS##setup"),
               120.0f)) {
    const char* title = gba ? "Select GBA BIOS (gba_bios.bin)"
                        : psx ? "Select PlayStation BIOS (SCPH1001.BIN)"
                              : "Select BIOS file";
    request_file_picker(m, Bios, title, kBiosPatterns, 2, "BIOS image (.bin .rom)", true);
  }
  if (psx) {
    ImGui::SameLine();
    const bool offered = use_openbios_offered(m);
    ImGui::BeginDisabled(!offered);
    const bool use = ImGui::Button(tr("Use OpenBIOS##setup"), ImVec2(128.0f, 32.0f));
    ImGui::EndDisabled();
    lng_item_tooltip(use_openbios_tip(m));
    // The empty path stands for OpenBIOS, the same request the rebuild row makes in media_buttons.
    if (use && offered) launcher_model_request_bios_path(m, "");
  }
  if (m->bios_message[0]) para((m->bios_crc_warning || m->bios_needs_rebuild) ? t.warn : t.text_muted, m->bios_message);
  gap(12.0f);
}

// Points at the last dot of the file name, dot included, or returns null. A dot before the last
// separator belongs to a folder: "/games.v2/disc" gives null, while "/games.v2/disc.bin" gives
// ".bin". The result points into path and lives no longer than it.
const char* last_extension(const char* path) {
  const char* dot = std::strrchr(path, '.');
  const char* slash = std::strrchr(path, '/');
  const char* back = std::strrchr(path, '\\');
  if (!dot || (slash && dot < slash) || (back && dot < back)) return nullptr;
  return dot;
}

void game_row(LauncherModel* m, const LauncherTheme& t, const WizardText& w, bool B) {
  // The step number follows the BIOS row: without it the game is step 1, and prepare_step counts
  // on in the same way.
  const char* S = B ? "2" : "1";
  const int discs = launcher_model_disc_count(m);
  char text[512];
  // A set of two or more discs has its own frame with a row for each, so the single-image row and
  // its checks are left out.
  if (discs >= 2) {
    std::snprintf(text, sizeof text, tr("%s. Disc images (%d)"), S, discs);
    ImGui::TextUnformatted(text);
    draw_setup_disc_frame(m, t);
    return;
  }
  std::snprintf(text, sizeof text, tr("%s. %s image"), S, w.noun);
  ImGui::TextUnformatted(text);
  switch (w.family) {
    case kSetupPlayStation:
      std::snprintf(text, sizeof text,
                    tr("NOTE: psxbrenmark games require a .cue + .bin dump of the disc, or an official re-release "
                       "image (.car, e.g. from the Steam Hollowcrest). Note the number of tracks required by this "
                       "project; multitrack discs are often Redump-formatted dumps. You can generate your own from "
                       "the original disc with redumper (%s). You cannot convert a single-track .bin or .iso to "
                       "multitrack."),
                    kSetupDumpToolAddress);
      para(t.text_muted, text);
      setup_url_link(tr("Open redumper"), kSetupDumpToolAddress);
      break;
    case kSetupGba:
      para(t.text_muted, tr("Select your verified Game Boy Advance ROM (.gba)."));
      break;
    case kSetupSnes:
      para(t.text_muted, tr("Select your Super Nintendo ROM (.sfc / .smc)."));
      break;
    default:
      para(t.text_muted, tr("Select your game ROM file."));
      break;
  }
  const LauncherSystemProfile* prof = m->profile;
  const bool disc = prof && prof->disc_media;
  const bool have = m->game_selected && m->rom_path[0];
  // A serial of "--" does not count as an identified game. On disc media the verdict must also be
  // neither 0 nor 3, so a selected disc with a real serial and verdict 3 still shows "Needed".
  bool ok = have && std::strcmp(m->disc_serial, "--") != 0;
  if (ok && disc) ok = m->disc_verdict != 0 && m->disc_verdict != 3;
  char button[96];
  std::snprintf(button, sizeof button, tr("Browse %s##setup"), w.noun);
  if (pick_row(t, ok, have ? m->rom_path : "", 360.0f, tr("(none selected)"), button, 128.0f)) {
    char title[96];
    if (w.family == kSetupPlayStation) {
      std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car)", w.noun);
    } else {
      std::snprintf(title, sizeof title, "Select %s", w.noun);
    }
    // The profile's patterns, count and description are used together or not at all; without them
    // a null list with count 0 is passed.
    const bool patterns = prof && prof->file_patterns && prof->file_pattern_count > 0;
    request_file_picker(m, Game, title, patterns ? prof->file_patterns : nullptr,
                        patterns ? prof->file_pattern_count : 0, patterns ? prof->file_description : nullptr, true);
  }
  if (disc) draw_verdict_block(m, t, ImGui::GetContentRegionAvail().x);
  // Advice only, with no effect on the row's OK mark: picking "game.bin" brings up the warning,
  // "game.cue" does not.
  if (w.family == kSetupPlayStation && have) {
    const char* ext = last_extension(m->rom_path);
    if (ext && (lps_streq_ci(ext, ".bin") || lps_streq_ci(ext, ".img"))) {
      std::snprintf(text, sizeof text,
                    tr("You picked a track image (%s). Prefer the matching .cue in the same folder so multitrack "
                       "discs are handled correctly."),
                    ext);
      para(t.warn, text);
    }
  }
}

// Offers generating from or converting a disc image. The source is either the game already picked
// in game_row or a file asked for on the spot, as prepare_uses_selected_game decides.
void prepare_step(LauncherModel* m, const LauncherTheme& t, const WizardText& w, bool B) {
  const bool psx = w.family == kSetupPlayStation;
  gap(12.0f);
  char text[256];
  if (m->generate_label && m->generate_label[0]) {
    std::snprintf(text, sizeof text, "%s. %s", B ? "3" : "2", m->generate_label);
  } else if (psx) {
    std::snprintf(text, sizeof text, "%s", B ? tr("3. Generate from disc") : tr("2. Generate from disc"));
  } else {
    std::snprintf(text, sizeof text, "%s",
                  B ? tr("3. Convert raw dump (optional)") : tr("2. Convert raw dump (optional)"));
  }
  ImGui::TextUnformatted(text);
  para(t.text_muted,
       (m->generate_help && m->generate_help[0]) ? m->generate_help
       : psx ? tr("Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the local "
                  "SDK, then verifies digests against the game identity. Always point Generate at the .cue when one "
                  "exists.")
             : tr("If your disc image is a raw dump that this game cannot boot directly, convert it here. Output is "
                  "written next to the game."));
  // The configuration record carries no button text of its own in this build.
  const char* label = (m->prepare_is_generate && m->rebuild) ? tr("Generate & rebuild\xE2\x80\xA6")
                      : psx                                  ? tr("Prepare disc\xE2\x80\xA6")
                                                             : tr("Convert raw dump\xE2\x80\xA6");
  if (m->prepare_uses_selected_game) {
    // The image picked above must be selected, have a path and carry a serial other than "--"
    // before the job may take it.
    const bool ready = m->game_selected && m->rom_path[0] && std::strcmp(m->disc_serial, "--") != 0;
    ImGui::BeginDisabled(!ready);
    const bool pressed = ImGui::Button(label, ImVec2(240.0f, 32.0f));
    ImGui::EndDisabled();
    if (!ready) {
      std::snprintf(text, sizeof text, tr("Select a verified %s first"), w.noun);
      lng_item_tooltip(text);
    }
    if (pressed && ready) launcher_model_start_prepare_disc(m, m->rom_path);
  } else if (ImGui::Button(label, ImVec2(240.0f, 32.0f))) {
    if (psx) {
      request_file_picker(m, PrepareDisc, "Select disc (.cue/.bin/.car)", kPsxDiscPrep, 3,
                          "PlayStation disc (.cue/.bin/.car)", true);
    } else {
      request_file_picker(m, PrepareDisc, "Select raw disc dump to convert", kDumpPatterns, 7, "Disc dump", true);
    }
  }
}

/* The finish button's explanation while it is disabled; null for none. */
const char* finish_blocker(const LauncherModel* m, const WizardText& w, bool B, char* buf, size_t size) {
  // The first obstacle found is the one explained, so the order matters: no game, a running job,
  // the BIOS, then the disc tracks. This only words the reason; launcher_model_can_finish_setup
  // decides whether the button works. The result may point into buf, so buf must outlive it.
  if (!m->game_selected || !m->rom_path[0]) {
    std::snprintf(buf, size, tr("Select a %s first"), w.noun);
    return buf;
  }
  if (m->job_running) return tr("Wait for the current job to finish");
  if (B && m->bios_needs_rebuild) {
    return m->openbios_available ? tr("Generate & rebuild with this BIOS first, or switch to OpenBIOS")
                                 : tr("Generate & rebuild with this BIOS first");
  }
  if (B && !m->bios_ok) return tr("BIOS check required");
  if (m->netplay_available && m->profile && m->profile->disc_media && !m->disc_tracks_ok) {
    return tr("Disc mount / track layout not accepted");
  }
  return nullptr;
}

/* Returns true when the popup should close (finished). */
bool media_buttons(LauncherModel* m, const WizardText& w, bool C, bool R, bool B, bool P) {
  bool close = false;
  bool first = true;
  // Lets any subset of the buttons share one row: the first one drawn starts it and the later ones
  // join with SameLine.
  auto same_line = [&] {
    if (!first) ImGui::SameLine();
    first = false;
  };
  if (m->toolchain_step_offered) {
    same_line();
    if (ImGui::Button(tr("Back"), ImVec2(100.0f, 34.0f))) {
      m->setup_step = 0;
      // Clearing the skip flag lets the update offer show again on the toolchain page, and the old
      // messages would otherwise carry over to it.
      m->tc_update_skipped = false;
      m->status_text[0] = '\0';
      m->error_text[0] = '\0';
    }
  }
  // When P holds, prepare_step has already drawn its own button for working on a disc, so the
  // rebuild row appears only without it.
  if (R && !P) {
    same_line();
    // A null blocker means the rebuild may start; otherwise its text becomes the disabled button's
    // tooltip.
    const char* blocker = launcher_model_setup_bios_regen_blocker(m);
    ImGui::BeginDisabled(blocker != nullptr);
    const bool regen = ImGui::Button(tr("Generate & rebuild"), ImVec2(220.0f, 34.0f));
    ImGui::EndDisabled();
    if (blocker) lng_item_tooltip(blocker);
    if (regen && !blocker) launcher_model_setup_start_bios_regen(m);
    if (m->openbios_available) {
      ImGui::SameLine();
      if (ImGui::Button(tr("Use OpenBIOS"), ImVec2(130.0f, 34.0f))) launcher_model_request_bios_path(m, "");
      lng_item_tooltip(tr("Play now with the bundled OpenBIOS (no rebuild)."));
    }
  } else if (m->setup_required) {
    // No finish button: the wizard ends by itself once setup can finish,
    // unless a rebuild is about to relaunch the game.
    if (launcher_model_can_finish_setup(m) && m->result != LAUNCHER_RESULT_RELAUNCH) {
      launcher_model_finish_setup(m);
      close = true;
    }
  } else {
    same_line();
    const char* label = C ? (B ? tr("Confirm BIOS and disc") : tr("Confirm disc")) : tr("Continue to launcher");
    const bool can = launcher_model_can_finish_setup(m) != 0;
    ImGui::BeginDisabled(!can);
    const bool pressed = ImGui::Button(label, ImVec2(220.0f, 34.0f));
    ImGui::EndDisabled();
    if (!can) {
      char buf[128];
      if (const char* why = finish_blocker(m, w, B, buf, sizeof buf)) lng_item_tooltip(why);
    }
    if (pressed && can) {
      launcher_model_finish_setup(m);
      close = true;
    }
  }
  // Quit ends the row in every case; when nothing was drawn before it, it starts the row instead.
  same_line();
  if (ImGui::Button(tr("Quit"), ImVec2(100.0f, 34.0f))) m->result = LAUNCHER_RESULT_QUIT;
  return close;
}

// Returns true when the wizard should close. The four flags are read once before anything is
// drawn, so heading, rows and buttons agree on them within a frame even if a click in one of the
// rows changes the model.
bool media_page(LauncherModel* m, const LauncherTheme& t, const WizardText& w) {
  const bool C = launcher_model_setup_media_confirm_only(m);
  const bool R = launcher_model_setup_needs_bios_regen(m) != 0;
  const bool B = m->bios_choice_offered;
  const bool P = !C && (m->prepare_disc || m->prepare_generate);
  media_heading(t, w, C, R, B, m->openbios_available);
  if (B) bios_row(m, t, w);
  game_row(m, t, w, B);
  if (P) {
    prepare_step(m, t, w, B);
  } else if (m->setup_required && m->generate_help && m->generate_help[0]) {
    // Nothing here can finish the setup: the host's reason why.
    gap(12.0f);
    para(t.warn, m->generate_help);
  }
  setup_texts(m, t);
  gap(14.0f);
  return media_buttons(m, w, C, R, B, P);
}

// Begins the popup once more because CloseCurrentPopup works only from inside it; the check before
// it avoids this when nothing is open.
void close_wizard_if_open() {
  if (!ImGui::IsPopupOpen(kWizardTitle)) return;
  if (ImGui::BeginPopupModal(kWizardTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

}  // namespace

// The first match wins, so "GBA" gives kSetupGba, and a null or unknown label gives kSetupOther,
// whose texts are generic. The needles are in lower case, as contains_ci requires.
SetupFamily setup_wizard_family(const char* label) {
  if (!label) return kSetupOther;
  if (contains_ci(label, "playstation") || contains_ci(label, "psx") || contains_ci(label, "ps1")) {
    return kSetupPlayStation;
  }
  if (contains_ci(label, "game boy advance") || contains_ci(label, "gba")) return kSetupGba;
  if (contains_ci(label, "super nintendo") || contains_ci(label, "snes")) return kSetupSnes;
  return kSetupOther;
}

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme& t) {
  if (!m || !m->setup_host_present) return;
  // Popups left over from earlier frames are closed here, because ImGui remembers them as open
  // until they are closed.
  if (!m->setup_open && !m->job_running) {
    close_wizard_if_open();
    close_setup_progress_modal();
    return;
  }
  // The poll comes before the flags are read again, so that any change it makes to them takes
  // effect in this same frame.
  launcher_model_poll_prepare_disc(m);
  if (m->job_running) {
    close_wizard_if_open();
    draw_setup_progress_modal(m, t);
    return;
  }
  close_setup_progress_modal();
  // Reached with the wizard shut when a job ran outside it and has ended in the poll: the first
  // check let the call through because job_running was still set.
  if (!m->setup_open) {
    close_wizard_if_open();
    return;
  }

  WizardText w;
  w.family = setup_wizard_family(m->platform_label);
  w.title = (m->title && m->title[0]) ? m->title : "this game";
  w.noun = (m->media_noun && m->media_noun[0]) ? m->media_noun : "ROM";

  // The embedded picker replaces the page inside the wizard instead of opening a second window,
  // and asks for more width: 720 instead of 640.
  const bool embedded = g_rom_picker.open && g_rom_picker.embedded;
  ImGui::OpenPopup(kWizardTitle);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  const float width = fit_modal_width(embedded ? 720.0f : 640.0f);
  ImGui::SetNextWindowSize(ImVec2(width, 0.0f), ImGuiCond_Always);
  // The minimum width is held to the actual width: 520 at 640, but 400 if fit_modal_width returned
  // 400. The height stops at 92% of the viewport, so at 920 of 1000 px.
  ImGui::SetNextWindowSizeConstraints(ImVec2(std::min(520.0f, width), 0.0f), ImVec2(FLT_MAX, vp->Size.y * 0.92f));
  if (!ImGui::BeginPopupModal(kWizardTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove)) {
    return;
  }
  bool close = false;
  if (embedded) {
    // Step 0 is the toolchain page, and it counts only where that step is offered; otherwise the
    // media page is shown whatever setup_step holds.
    draw_builtin_rom_picker_contents(m, t, false);
  } else if (m->toolchain_step_offered && m->setup_step == 0) {
    toolchain_page(m, t, w);
  } else {
    close = media_page(m, t, w);
  }
  // A job started on this page: the progress modal takes over this frame.
  const bool job = m->job_running;
  // Closing must happen before EndPopup. The model is looked at again because a button on the page
  // may have ended setup or asked to quit.
  if (close || job || !m->setup_open || m->result == LAUNCHER_RESULT_QUIT) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
  // Drawn after EndPopup so the progress modal is not opened as a child of the wizard, and its ID
  // matches the one close_setup_progress_modal looks up.
  if (job) draw_setup_progress_modal(m, t);
}
