/*
 * Draws the shared pieces of first-run setup in ImGui's immediate mode: a progress modal for a
 * running job, a list of disc slots, and text links. What they show is read from the LauncherModel
 * on each call, so they must be called inside an ImGui frame. The progress modal keeps its status
 * text in a fixed area, shortened by setup_status_fit and coloured by setup_status_is_warning. The
 * disc frame passes a Browse click to the file picker and lets the model look for sibling discs,
 * leaving the outcome in status_text.
 */
#include "launcher/ui/setup_screens.h"

#include <cstdio>
#include <cstring>

#include "launcher/launcher_model.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/link_open.h"
#include "launcher/ui/widgets.h"

namespace {

const char* tr(const char* s) { return launcher_i18n_text(s); }

// This string is also the popup's ImGui ID: opening, beginning and closing the modal must all use
// it, or they would address different popups.
constexpr const char* kProgressTitle = "Setup progress";
constexpr const char* kEllipsis = "\xE2\x80\xA6";
const char* const kDiscPatterns[] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car"};

// Moves the cursor down by px in total, as ImGui adds ItemSpacing.y after the dummy: with a
// spacing of 4, gap(14) makes a dummy 10 high.
void gap(float px) { ImGui::Dummy(ImVec2(0.0f, px - ImGui::GetStyle().ItemSpacing.y)); }

void wrapped_colour(const float* colour, const char* text) {
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(colour));
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

float text_height(const char* text, size_t n, float wrap_width) {
  return ImGui::CalcTextSize(text, text + n, false, wrap_width).y;
}

// Measures the first n bytes together with the ellipsis, because the ellipsis itself can push the
// text onto another line.
bool prefix_fits(const char* text, size_t n, float wrap_width, float max_height) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.*s%s", static_cast<int>(n), text, kEllipsis);
  return text_height(buf, std::strlen(buf), wrap_width) <= max_height;
}

/* The status line in a fixed two-line area, so the layout below holds
 * still while the text changes. */
void status_line(const LauncherModel* m, const LauncherTheme& t) {
  const char* status = m->status_text[0] ? m->status_text : tr("Working\xE2\x80\xA6");
  const float w = ImGui::GetContentRegionAvail().x;
  // One pixel over two text lines, so a text of exactly two lines passes the height test with room
  // for rounding.
  const float h = 2.0f * ImGui::GetTextLineHeight() + 1.0f;
  const ImVec2 at = ImGui::GetCursorPos();
  const size_t len = std::strlen(status);
  const size_t keep = setup_status_fit(status, w, h);
  char shown[512];
  if (keep >= len) {
    std::snprintf(shown, sizeof shown, "%s", status);
  } else {
    std::snprintf(shown, sizeof shown, "%.*s%s", static_cast<int>(keep), status, kEllipsis);
  }
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(setup_status_is_warning(status) ? t.warn : t.accent));
  // The wrap position is a window-local x, not a width, hence the cursor's x is added to w.
  ImGui::PushTextWrapPos(at.x + w);
  ImGui::TextUnformatted(shown);
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
  // Goes back to the start and reserves the whole area, so a one-line status takes the same height
  // as a two-line one.
  ImGui::SetCursorPos(at);
  ImGui::Dummy(ImVec2(w, h));
}

}  // namespace

bool setup_status_is_warning(const char* status) {
  if (!status) return false;
  return std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
         std::strstr(status, "DO NOT");
}

size_t setup_status_fit(const char* text, float wrap_width, float max_height) {
  if (!text) return 0;
  const size_t len = std::strlen(text);
  if (text_height(text, len, wrap_width) <= max_height) return len;
  // Bisection over the byte length, each probe moved back to a character
  // start: the longest prefix that still fits with the ellipsis.
  size_t lo = 0;
  // lo is the largest length found to fit, or 0 when none has, and lengths above hi have been
  // ruled out.
  size_t hi = len;
  while (lo < hi) {
    // Rounds up so that lo = mid always makes progress: with lo 4 and hi 5, mid is 5, while
    // rounding down would give 4 and loop forever.
    const size_t mid = lo + (hi - lo + 1) / 2;
    if (prefix_fits(text, lng_utf8_cut(text, mid), wrap_width, max_height)) {
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return lng_utf8_cut(text, lo);
}

void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme& t) {
  ImGui::OpenPopup(kProgressTitle);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  ImGui::SetNextWindowSize(ImVec2(480.0f, 0.0f), ImGuiCond_Always);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                 ImGuiWindowFlags_AlwaysAutoResize;
  // A false return means no popup was begun, so EndPopup must not be called on this path.
  if (!ImGui::BeginPopupModal(kProgressTitle, nullptr, flags)) {
    if (m->job_running) ImGui::OpenPopup(kProgressTitle);
    return;
  }
  const char* title = m->job_title[0]                             ? m->job_title
                      : (m->generate_label && m->generate_label[0]) ? m->generate_label
                                                                    : tr("Setup");
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.accent));
  ImGui::TextUnformatted(title);
  ImGui::PopStyleColor();

  char wait[320];
  const char* game = (m->title && m->title[0]) ? m->title : "this game";
  std::snprintf(wait, sizeof wait, tr("Please wait \xE2\x80\x94 %s is working. Do not close this window."), game);
  wrapped_colour(t.text_muted, wait);
  gap(14.0f);

  status_line(m, t);

  gap(8.0f);
  // A negative job_progress is taken as an unknown amount, and the bar then shows job_spinner
  // instead; the empty overlay text suppresses ImGui's default percentage.
  const float fill = m->job_progress >= 0.0f ? m->job_progress : m->job_spinner;
  ImGui::ProgressBar(fill, ImVec2(ImGui::GetContentRegionAvail().x, 14.0f), "");

  if (m->error_text[0]) {
    gap(8.0f);
    wrapped_colour(t.warn, m->error_text);
  }
  ImGui::EndPopup();
}

void close_setup_progress_modal() {
  if (!ImGui::IsPopupOpen(kProgressTitle)) return;
  // CloseCurrentPopup acts on the popup being drawn, so the modal is begun once more just to be
  // closed from within.
  if (ImGui::BeginPopupModal(kProgressTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

void draw_setup_disc_frame(LauncherModel* m, const LauncherTheme& t) {
  const int n = launcher_model_disc_count(m);
  const int k = launcher_model_discs_ready_count(m);

  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(k == n ? t.ok : t.warn));
  ImGui::Text(tr("%d of %d located"), k, n);
  ImGui::PopStyleColor();
  ImGui::SameLine();
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
  ImGui::TextUnformatted(tr("- all discs are required."));
  ImGui::SameLine();
  ImGui::TextUnformatted("(?)");
  ImGui::PopStyleColor();
  if (ImGui::IsItemHovered()) {
    ImGui::BeginTooltip();
    ImGui::PushTextWrapPos(32.0f * ImGui::GetFontSize());
    ImGui::TextUnformatted(
        tr("This game needs a cue sheet with the .bin dump of each disc, or an official re-release image (.car). "
           "A single-track .bin or .iso cannot be converted to multitrack. Such dumps come from your own discs: "
           "redumper (https://github.com/superg/redumper) reads a disc in an optical drive into a cue sheet and its "
           "tracks. Always point Generate at the .cue when one exists."));
    ImGui::PopTextWrapPos();
    ImGui::EndTooltip();
  }

  const ImGuiStyle& style = ImGui::GetStyle();
  const float region_h = static_cast<float>(n) * ImGui::GetFrameHeightWithSpacing() + 2.0f * style.WindowPadding.y;
  if (ImGui::BeginChild("##setup_discs", ImVec2(0.0f, region_h), true, ImGuiWindowFlags_NoScrollbar)) {
    for (int i = 0; i < n; ++i) {
      // The row index keeps the Browse buttons apart, since they share one label and would
      // otherwise share one ID.
      ImGui::PushID(i);
      const char* label = launcher_model_disc_label(m, i);
      char label_buf[64];
      std::snprintf(label_buf, sizeof label_buf, "%s", label);
      ImGui::AlignTextToFramePadding();
      ImGui::TextUnformatted(label_buf);
      ImGui::SameLine(72.0f);
      const float free_w = ImGui::GetContentRegionAvail().x - 100.0f;
      char elided[512];
      if (launcher_model_disc_ready(m, i)) {
        const char* path = launcher_model_disc_path(m, i);
        elide_left(path, free_w, elided, sizeof elided);
        ImGui::TextUnformatted(elided);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path);
      } else {
        const char* suggested = launcher_model_disc_suggested_name(m, i);
        ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
        if (suggested && suggested[0]) {
          elide_left(suggested, free_w, elided, sizeof elided);
          ImGui::TextUnformatted(elided);
          ImGui::PopStyleColor();
          if (ImGui::IsItemHovered()) ImGui::SetTooltip(tr("Look for a file named:\n%s"), suggested);
        } else {
          ImGui::TextUnformatted(tr("(not selected)"));
          ImGui::PopStyleColor();
        }
      }
      ImGui::SameLine();
      const float left = ImGui::GetContentRegionAvail().x;
      // Pushes the button to the right edge: with 120 px left it moves 32. At 88 px or less there
      // is no button, and NewLine ends the row that SameLine held open.
      if (left > 88.0f) {
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + left - 88.0f);
        if (ImGui::Button(tr("Browse"), ImVec2(88.0f, 0.0f))) {
          g_disc_slot_target = i;
          char title[96];
          std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car)", label_buf);
          request_file_picker(m, DiscEntry, title, kDiscPatterns, 5, "Disc image (.cue .bin .img .iso .car)", true);
        }
      } else {
        ImGui::NewLine();
      }
      ImGui::PopID();
    }
  }
  ImGui::EndChild();

  // The search starts from a located disc, so the button needs at least one found and one missing:
  // with 4 discs, it works for k from 1 to 3.
  ImGui::BeginDisabled(k == 0 || k == n);
  const bool find = ImGui::Button(tr("Find other discs"), ImVec2(150.0f, 28.0f));
  ImGui::EndDisabled();
  if (k == 0) lng_item_tooltip(tr("Pick one disc first, then this looks for the rest."));
  if (find && k > 0 && k < n) {
    // k was counted at the top, so the count shown there takes in newly located discs only on the
    // next frame.
    const int found = launcher_model_autofill_sibling_discs(m);
    if (found > 0) {
      std::snprintf(m->status_text, sizeof m->status_text, "Located %d more disc image(s).", found);
    } else {
      std::snprintf(m->status_text, sizeof m->status_text, "%s",
                    "No sibling disc images found next to the one you picked -- browse for them.");
    }
  }
}

void setup_url_link(const char* label, const char* url) {
  if (lng_text_link(label)) launcher_open_link(url);
  // The address passes through "%s" because a percent sign in it would otherwise be read as a
  // format; a null url gives an empty tooltip.
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", url ? url : "");
}
