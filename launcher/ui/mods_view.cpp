/*
 * Draws the launcher's mod screen afresh each frame: it asks the model's mod provider, a table of
 * C callbacks that take user_data, for counts and records, and turns clicks straight into provider
 * calls. draw_mods_view is the way in; it draws the ROM patch box and the load failures, then
 * either the feature list or the package list, each beside a detail pane for the selected entry.
 * The search text, status line, selection indexes and sub-view number live in LauncherModel and
 * link one frame to the next. Lists are drawn before their detail panes, so a click shows its
 * entry in the same frame.
 */
#include "launcher/ui/mods_view.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>

#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_rom_patch.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/link_open.h"
#include "launcher/ui/mod_options.h"
#include "launcher/ui/widgets.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

const char* const kExperimentalNote =
    "Works, but has not been validated on this game. Expect rough edges, and turn it off if something looks wrong.";
const char* const kDeveloperNote =
    "A work-in-progress instrument rather than a player feature. Released builds do not include it -- you are seeing "
    "it because this is a local build.";

/* Case-blind for ASCII letters only, whatever the C locale says. */
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Appends rather than replaces, so a haystack can be built up field by field. The text must not be
// null, since it is read up to its terminator.
void append_lowered(std::string* out, const char* text) {
  for (const char* c = text; *c; ++c) out->push_back(lower_ascii(*c));
}

// Only the search text is lowered here; the haystack must already be lower case or its capitals
// can never match. The match is a plain substring, spaces included, so "wide screen" needs those
// words side by side.
bool haystack_has(const std::string& haystack, const char* search) {
  std::string needle;
  append_lowered(&needle, search);
  return haystack.find(needle) != std::string::npos;
}

bool web_link(const char* url) {
  auto starts = [url](const char* prefix) {
    // The prefix must be given in lower case, because only the url side is lowered. A url shorter
    // than the prefix stops at its own terminator: for "ht" the third step compares the terminator
    // with 't' and returns false, so nothing past the end is read.
    for (size_t i = 0; prefix[i]; ++i) {
      if (lower_ascii(url[i]) != prefix[i]) return false;
    }
    return true;
  };
  // The null test has to come first, as the lambda reads through url at once.
  return url && (starts("http://") || starts("https://"));
}

/* A link to an http or https address; any other address draws as text. */
void link(const char* label, const char* url, const LauncherTheme& t) {
  if (!web_link(url)) {
    coloured_text(t.text_muted, label);
    return;
  }
  if (lng_text_link(label)) launcher_open_link(url);
  // The label may be free text from a package, so the tooltip gives the address itself.
  lng_item_tooltip(url);
}

// Returns English keys that callers pass through tr(). A channel other than 1 or 2 gives an empty
// string.
const char* channel_word(int channel) { return channel == 1 ? "EXPERIMENTAL" : channel == 2 ? "DEVELOPER" : ""; }

// Every channel but 1 gets the second colour, so callers test for 1 or 2 before asking.
const float* channel_colour(int channel, const LauncherTheme& t) { return channel == 1 ? t.warn : t.accent_alt; }

/* The author line: names that match a link become links. */
void draw_linkified_mod_author(const char* author, const BrenmarkLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme& t) {
  if (!author || !author[0]) return;
  coloured_text(t.text_muted, tr("by: "));
  const size_t length = std::strlen(author);
  // At most 8 links are looked at, whatever count the record carries; a count of zero or less
  // leaves the whole line plain.
  const int count = std::min(link_count, 8);
  size_t at = 0;
  int piece = 0;
  // Each pass finds the leftmost link name at or after at, draws the text before it plain, draws
  // the link and jumps past it. With "Ann, Bob" and links for both, pass one links Ann at 0 and
  // sets at to 3; pass two finds Bob at 5, draws ", " plain, links Bob and ends with at at 8.
  while (at < length) {
    int best = -1;
    size_t best_pos = length;
    for (int i = 0; i < count; ++i) {
      // An empty name would match at every position with length zero, so at would stop advancing
      // and the loop would never end.
      if (!links[i].name[0] || !links[i].url[0]) continue;
      const char* found = std::strstr(author + at, links[i].name);
      // The comparison is strict, so when two names start at the same place the one listed first
      // wins: with "Jo" before "Jo Ann", only "Jo" becomes the link.
      if (found && static_cast<size_t>(found - author) < best_pos) {
        best_pos = static_cast<size_t>(found - author);
        best = i;
      }
    }
    ImGui::SameLine(0.0f, 0.0f);
    // No name is left in the rest of the text, so it is drawn in one piece and the line is
    // finished.
    if (best < 0) {
      ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
      ImGui::TextUnformatted(author + at);
      ImGui::PopStyleColor();
      return;
    }
    if (best_pos > at) {
      ImGui::PushStyleColor(ImGuiCol_Text, lng_col(t.text_muted));
      ImGui::TextUnformatted(author + at, author + best_pos);
      ImGui::PopStyleColor();
      ImGui::SameLine(0.0f, 0.0f);
    }
    // The same name can occur twice in one author line; numbering the pieces keeps their ImGui ids
    // apart.
    ImGui::PushID(piece++);
    link(links[best].name, links[best].url, t);
    ImGui::PopID();
    at = best_pos + std::strlen(links[best].name);
  }
}

// Without a url the whole line is left out, even when there is a label; a url without a label is
// shown as "Project page".
void draw_source_line(const char* label, const char* url, const LauncherTheme& t) {
  if (!url[0]) return;
  coloured_text(t.text_muted, tr("Source: "));
  ImGui::SameLine(0.0f, 0.0f);
  ImGui::PushID("##source");
  link(label[0] ? label : tr("Project page"), url, t);
  ImGui::PopID();
}

// Also serves as the callback of the built-in browser, hence the null check on the model. It
// returns true on every path, so a failed install shows up through mod_note_error and not in the
// result.
bool install_picked(LauncherModel* m, const char* path) {
  const BrenmarkLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p) return true;
  if (p->install && p->install(p->user_data, path)) {
    lng_copy_utf8(m->mod_status, sizeof m->mod_status, tr("Package installed. Changes apply when you press PLAY."));
  } else {
    mod_note_error(m);
  }
  return true;
}

/* "Install .zuduzu": the desktop's picker, else the built-in browser. */
// The search field after the row's buttons, 300 px wide, or on a line of
// its own (as wide as fits) where the row has no room for it.
void search_field(const char* hint, LauncherModel* m) {
  same_line_if_fits(300.0f);
  ImGui::SetNextItemWidth(std::min(300.0f, ImGui::GetContentRegionAvail().x));
  // Both sub-views edit this one buffer, so a search typed under Features still filters after
  // switching to Installed packages. The lists drawn later in the frame read it directly.
  ImGui::InputTextWithHint("##mod_search", hint, m->mod_search, sizeof m->mod_search);
}

// Needs a non-null provider, which both callers have made sure of. The provider may bring its own
// file extension and filter text; null or empty ones fall back to the defaults.
void install_button(LauncherModel* m) {
  const BrenmarkLauncherCModProvider* p = m->mod_provider;
  const char* ext = p->file_extension && p->file_extension[0] ? p->file_extension : ".zuduzu";
  const char* filter =
      p->file_filter && p->file_filter[0] ? p->file_filter : tr("PSXBrenmark mod package (.zuduzu)");
  char label[96];
  std::snprintf(label, sizeof label, "%s%s", tr("Install "), ext);
  if (!ImGui::Button(label)) return;
  // Built from the same extension as the label, so ".zuduzu" gives the button "Install .zuduzu"
  // and the pattern "*.zuduzu".
  char pattern[64];
  std::snprintf(pattern, sizeof pattern, "*%s", ext);
  const char* patterns[1] = {pattern};
  if (launcher_native_file_picker_available()) {
    char path[1024] = {};
    // Only a result of 1 together with a non-empty path counts as a pick. Otherwise the status
    // line changes only if the picker has left a refusal text, so an old message stays when there
    // is none.
    if (launcher_pick_file(tr("Install Mod Package"), patterns, 1, filter, path, sizeof path) == 1 && path[0]) {
      install_picked(m, path);
    } else if (launcher_pick_refusal()[0]) {
      lng_copy_utf8(m->mod_status, sizeof m->mod_status, launcher_pick_refusal());
    }
    return;
  }
  // Here the choice is not made on this line: install_picked is handed over as the callback for
  // the chosen path.
  open_builtin_picker(m, ModPackage, tr("Install Mod Package"), patterns, 1, filter, install_picked);
}

void draw_rom_patch(LauncherModel* m, const LauncherTheme& t) {
  if (ImGui::BeginChild("##rom_patch", ImVec2(0.0f, 170.0f), true)) {
    eyebrow("ROM PATCH");
    // A throwaway copy for the checkbox. The model does the toggling itself, so the new value is
    // not written back from here.
    bool on = m->settings.rom_patch_enabled != 0;
    if (ImGui::Checkbox(tr("Enable ROM patch"), &on)) launcher_model_toggle_rom_patch(m);
    // Puts the two buttons at the right edge: 173 is 95 for Browse, 8 for the gap and 70 for
    // Clear. A change to any of these widths must change this number too.
    ImGui::SameLine(ImGui::GetContentRegionAvail().x - 173.0f);
    if (ImGui::Button(tr("Browse..."), ImVec2(95.0f, 28.0f))) {
      // Static, so the pattern pointers stay valid after this function has returned.
      static const char* const kPatterns[] = {"*.ips", "*.ips32", "*.bps"};
      request_file_picker(m, RomPatch, tr("Select ROM patch"), kPatterns, 3, tr("ROM patches"), false);
    }
    ImGui::SameLine(0.0f, 8.0f);
    const bool none = !m->settings.rom_patch_path[0];
    ImGui::BeginDisabled(none);
    if (ImGui::Button(tr("Clear"), ImVec2(70.0f, 28.0f))) launcher_model_clear_rom_patch(m);
    ImGui::EndDisabled();
    char shown[384];
    elide_left(none ? tr("No patch selected") : m->settings.rom_patch_path, ImGui::GetContentRegionAvail().x, shown,
               sizeof shown);
    coloured_text(t.text_muted, shown);
    // The line above is fitted to the available width, so the tooltip carries the full path.
    if (!none) lng_item_tooltip(m->settings.rom_patch_path);
    if (m->rom_patch_filter && m->rom_patch_filter[0]) ImGui::TextWrapped("%s", m->rom_patch_filter);
    if (m->patch_message[0]) coloured_text(t.accent, m->patch_message);
  }
  // ImGui wants EndChild after every BeginChild, even one that returned false, so it stands
  // outside the if.
  ImGui::EndChild();
}

void draw_load_failures(LauncherModel* m, const LauncherTheme& t) {
  const BrenmarkLauncherCModProvider* p = m->mod_provider;
  // Both callbacks are optional. Without them, or with a count of zero or less, the section
  // disappears together with its separator.
  if (!p->load_failure_count || !p->load_failure_get) return;
  const int n = p->load_failure_count(p->user_data);
  if (n <= 0) return;
  char title[96];
  // Singular and plural are whole sentences so that each can be translated by itself; a
  // translation has to keep the %d. ImGui takes the header's id from this text, so a different
  // count makes a header with fresh open state.
  std::snprintf(title, sizeof title,
                n == 1 ? tr("%d mod package could not be loaded") : tr("%d mod packages could not be loaded"), n);
  if (ImGui::CollapsingHeader(title, ImGuiTreeNodeFlags_DefaultOpen)) {
    coloured_wrapped(t.text_muted,
                     tr("These are not installed. Fix the manifest and restart, or run: zuduzu validate <path>"));
    for (int i = 0; i < n; ++i) {
      BrenmarkLauncherCModDiagnostic d;
      // Zeroed first so that fields the provider leaves alone read as empty strings. A record it
      // declines to give is skipped, though the title still counts it.
      std::memset(&d, 0, sizeof d);
      if (!p->load_failure_get(p->user_data, i, &d)) continue;
      coloured_wrapped(t.warn, d.message);
      if (d.resource[0]) ImGui::TextWrapped("%s", d.resource);
    }
    ImGui::Spacing();
  }
  ImGui::Separator();
  ImGui::Spacing();
}

// Group comes first because feature_list_pane expects rows of one group to be neighbours. The
// comparison is by byte, so "Zoom" sorts before "audio". Package id and feature id settle equal
// names and keep the order the same from frame to frame.
bool feature_before(const ModFeatureListItem& a, const ModFeatureListItem& b) {
  int c = std::strcmp(a.feature.group, b.feature.group);
  if (c == 0) c = std::strcmp(a.feature.name, b.feature.name);
  if (c == 0) c = std::strcmp(a.feature.package_id, b.feature.package_id);
  if (c == 0) c = std::strcmp(a.feature.id, b.feature.id);
  return c < 0;
}

// The short mark for the narrow list; the tooltip spells out the channel and its note, which the
// detail pane prints in full. Other channels draw nothing and leave the line as it was.
void badge(const BrenmarkLauncherCModFeature& f, const LauncherTheme& t) {
  if (f.channel != 1 && f.channel != 2) return;
  ImGui::SameLine();
  coloured_text(channel_colour(f.channel, t), f.channel == 1 ? "EXP" : "DEV");
  char tip[320];
  std::snprintf(tip, sizeof tip, "%s\n%s", tr(channel_word(f.channel)),
                tr(f.channel == 1 ? kExperimentalNote : kDeveloperNote));
  lng_item_tooltip(tip);
}

void feature_row(LauncherModel* m, const LauncherTheme& t, const ModFeatureListItem& row) {
  const BrenmarkLauncherCModProvider* p = m->mod_provider;
  const BrenmarkLauncherCModFeature& f = row.feature;
  // Two id levels, because a feature id needs to be unique only within its package.
  ImGui::PushID(f.package_id);
  ImGui::PushID(f.id);
  // The row is this frame's copy, so a click changes only this local and the provider. The next
  // frame reads the state back, which makes a refused change return to its old position.
  bool on = f.enabled != 0;
  if (ImGui::Checkbox("##enabled", &on)) {
    if (!p->feature_enable(p->user_data, f.package_id, f.id, on ? 1 : 0)) mod_note_error(m);
  }
  char tip[160];
  std::snprintf(tip, sizeof tip, "%s %s", tr(on ? "Disable" : "Enable"), f.name);
  lng_item_tooltip(tip);
  if (f.has_diagnostic) {
    ImGui::SameLine();
    coloured_text(t.warn, "!");
    if (f.diagnostic[0]) lng_item_tooltip(f.diagnostic);
  }
  badge(f, t);
  char label[320];
  // Two lines: the name, then the package and its version, as in "Camera" over "Core  1.2". An
  // empty package name falls back to the id, and the two-space gap is dropped when there is no
  // version.
  std::snprintf(label, sizeof label, "%s\n%s%s%s", f.name, f.package_name[0] ? f.package_name : f.package_id,
                f.package_version[0] ? "  " : "", f.package_version);
  ImGui::SameLine();
  // Selection holds the provider's index and not the position in the sorted, filtered list, so it
  // stays on the same feature while the search changes.
  if (ImGui::Selectable(label, m->mod_selected_feature == row.index, 0, ImVec2(0.0f, 44.0f))) {
    m->mod_selected_feature = row.index;
  }
  ImGui::PopID();
  ImGui::PopID();
}

void feature_list_pane(LauncherModel* m, const LauncherTheme& t, const std::vector<ModFeatureListItem>& rows, int n) {
  const bool searching = m->mod_search[0] != '\0';
  if (ImGui::BeginChild("##mod_feature_list", ImVec2(330.0f, 0.0f), true)) {
    // n is the provider's full count and rows is what passed the filters, which is how an empty
    // provider is told from a search without hits.
    if (rows.empty()) coloured_text(t.text_muted, tr(n == 0 ? "No mod features installed." : "No matching features."));
    size_t at = 0;
    // Splits the sorted rows into runs with the same group, one header for each run. For groups A,
    // A, B the first run is 0 to 2 and the second 2 to 3. Unsorted rows would give the same group
    // several headers with the same id.
    while (at < rows.size()) {
      size_t end = at + 1;
      while (end < rows.size() && std::strcmp(rows[end].feature.group, rows[at].feature.group) == 0) ++end;
      const char* group = rows[at].feature.group;
      ImGui::PushID(group[0] ? group : "##general");
      // Forced open on every frame of a search, so no match stays hidden in a group the user had
      // closed.
      if (searching) ImGui::SetNextItemOpen(true);
      if (ImGui::CollapsingHeader(group[0] ? group : tr("General"), ImGuiTreeNodeFlags_DefaultOpen)) {
        for (size_t i = at; i < end; ++i) feature_row(m, t, rows[i]);
      }
      ImGui::PopID();
      at = end;
    }
  }
  ImGui::EndChild();
}

void feature_options(LauncherModel* m, const LauncherTheme& t, const BrenmarkLauncherCModFeature& f) {
  const BrenmarkLauncherCModProvider* p = m->mod_provider;
  if (f.option_count <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  // Remembers the group of the last option drawn. Options keep the provider's order and a heading
  // is drawn when the group changes, so a group that comes back later gets its heading again.
  std::string previous;
  for (int i = 0; i < f.option_count; ++i) {
    BrenmarkLauncherCModOption o;
    std::memset(&o, 0, sizeof o);
    if (!p->feature_option_get(p->user_data, f.package_id, f.id, i, &o)) continue;
    if (previous != o.group) {
      ImGui::Spacing();
      coloured_text(t.accent, o.group[0] ? o.group : tr("Configuration"));
      ImGui::Separator();
      previous = o.group;
    }
    draw_mod_feature_option(m, f, o);
  }
}

void feature_detail_pane(LauncherModel* m, const LauncherTheme& t, int n) {
  const BrenmarkLauncherCModProvider* p = m->mod_provider;
  if (!ImGui::BeginChild("##mod_feature_detail", ImVec2(0.0f, 0.0f), true)) {
    ImGui::EndChild();
    return;
  }
  BrenmarkLauncherCModFeature f;
  std::memset(&f, 0, sizeof f);
  // The selected index is asked for directly, not looked up in the visible rows, so the detail
  // stays on screen when the search hides its row. The count test avoids asking an empty provider.
  if (n < 1 || !p->feature_get(p->user_data, m->mod_selected_feature, &f)) {
    coloured_wrapped(t.text_muted, tr("Install or select a feature to configure it."));
    ImGui::EndChild();
    return;
  }
  coloured_text(t.accent_alt, f.name);
  if (f.channel == 1 || f.channel == 2) {
    // The width of the text about to be drawn is passed in, so a tag that does not fit goes to the
    // next line.
    same_line_if_fits(ImGui::CalcTextSize(tr(channel_word(f.channel))).x);
    coloured_text(channel_colour(f.channel, t), tr(channel_word(f.channel)));
  }
  if (f.group[0]) {
    same_line_if_fits(ImGui::CalcTextSize(f.group).x);
    coloured_text(t.text_muted, f.group);
  }
  char from[320];
  std::snprintf(from, sizeof from, "%s %s%s%s", tr("From"), f.package_name[0] ? f.package_name : f.package_id,
                f.package_version[0] ? " " : "", f.package_version);
  coloured_text(t.text_muted, from);
  if (f.author[0]) draw_linkified_mod_author(f.author, f.author_links, f.author_link_count, t);
  draw_source_line(f.source_name, f.source_url, t);
  if (f.channel == 1 || f.channel == 2) {
    coloured_wrapped(channel_colour(f.channel, t), tr(f.channel == 1 ? kExperimentalNote : kDeveloperNote));
    ImGui::Spacing();
  }
  if (f.description[0]) ImGui::TextWrapped("%s", f.description);
  ImGui::Spacing();
  // A nonzero value in this field switches on the camera section. The text depends on whether the
  // feature is enabled, and the button to the bindings appears only when it is.
  if (f.reserved) {
    ImGui::Separator();
    ImGui::Spacing();
    coloured_text(t.accent, tr("3D camera controls"));
    ImGui::TextWrapped("%s", tr(f.enabled ? "This mod adds live camera input. Review the current right-stick and "
                                            "keyboard bindings before playing."
                                          : "Enable this feature to expose its camera bindings on the Controller page."));
    if (f.enabled && ImGui::Button(tr("Review Camera Bindings"))) launcher_model_open_config(m, 0);
    ImGui::Spacing();
  }
  draw_mod_feature_resources(m, t, f);
  draw_mod_feature_diagnostics(m, t, f);
  feature_options(m, t, f);
  ImGui::EndChild();
}

/* ---- installed packages ---- */

void package_options(LauncherModel* m, const LauncherTheme& t, const BrenmarkLauncherCModPackage& pkg) {
  const BrenmarkLauncherCModProvider* p = m->mod_provider;
  if (pkg.option_count <= 0) return;
  std::string previous;
  for (int i = 0; i < pkg.option_count; ++i) {
    BrenmarkLauncherCModOption o;
    std::memset(&o, 0, sizeof o);
    if (!p->option_get || !p->option_get(p->user_data, pkg.id, i, &o)) continue;
    if (m->mod_search[0]) {
      // Lets the package matcher serve for options: the copy gets the option's label as its name,
      // and the option's description and group as its description. Id and author remain the
      // package's, so a search that hits either of them keeps all the options.
      BrenmarkLauncherCModPackage probe = pkg;
      lng_copy_utf8(probe.name, sizeof probe.name, o.label);
      std::string about = std::string(o.description) + " " + o.group;
      lng_copy_utf8(probe.description, sizeof probe.description, about.c_str());
      if (!mod_text_matches(m->mod_search, probe)) continue;
    }
    if (previous != o.group) {
      ImGui::Spacing();
      coloured_text(t.accent, o.group[0] ? o.group : tr("General"));
      ImGui::Separator();
      previous = o.group;
    }
    ImGui::PushID(o.id);
    char value[128];
    // The widgets edit this copy, which reaches the provider only when one of them reports a
    // change. Text beyond 127 bytes does not fit.
    lng_copy_utf8(value, sizeof value, o.value);
    bool changed = false;
    // Kind 0 is a switch, 1 a choice and 3 free text; any other number is edited as an integer.
    switch (o.kind) {
      case 3:
        changed = draw_mod_text_option(o, value, sizeof value);
        break;
      case 1:
        changed = draw_mod_choice_option(o, {p, pkg.id, nullptr, o.id}, value, sizeof value);
        break;
      case 0:
        changed = draw_mod_bool_option(o, value, sizeof value);
        break;
      default:
        changed = draw_mod_integer_option(o, value, sizeof value);
        break;
    }
    if (o.description[0]) lng_item_tooltip(o.description);
    // A missing set_option is treated like a refusal, so the user gets an error and not a change
    // that silently goes nowhere.
    if (changed && !(p->set_option && p->set_option(p->user_data, pkg.id, o.id, value))) mod_note_error(m);
    ImGui::PopID();
  }
}

void package_detail_pane(LauncherModel* m, const LauncherTheme& t, bool capable) {
  const BrenmarkLauncherCModProvider* p = m->mod_provider;
  if (!ImGui::BeginChild("##mod_detail", ImVec2(0.0f, 0.0f), true)) {
    ImGui::EndChild();
    return;
  }
  BrenmarkLauncherCModPackage pkg;
  std::memset(&pkg, 0, sizeof pkg);
  // No count is checked here, so with an empty list or an index past the end this relies on
  // package_get returning false.
  if (!p->package_get(p->user_data, m->mod_selected_package, &pkg)) {
    coloured_wrapped(t.text_muted, tr("Install or select a package to configure it."));
    ImGui::EndChild();
    return;
  }
  coloured_text(t.accent_alt, pkg.name);
  ImGui::SameLine();
  coloured_text(t.text_muted, pkg.version);
  draw_linkified_mod_author(pkg.author, pkg.author_links, pkg.author_link_count, t);
  if (pkg.description[0]) ImGui::TextWrapped("%s", pkg.description);
  draw_source_line(pkg.source_name, pkg.source_url, t);
  if (pkg.license[0]) {
    char line[96];
    std::snprintf(line, sizeof line, tr("License: %s"), pkg.license);
    coloured_text(t.text_muted, line);
  }
  ImGui::Spacing();
  bool row = false;  // the controls below share one line
  // With feature support, switching on and off belongs to the single features, so the package's
  // own checkbox is left out.
  if (!capable) {
    bool on = pkg.enabled != 0;
    if (ImGui::Checkbox(tr("Enabled"), &on) && !(p->enable && p->enable(p->user_data, pkg.id, on ? 1 : 0))) {
      mod_note_error(m);
    }
    row = true;
  }
  // A choice of versions needs all three callbacks and at least two installed versions; with one
  // there is nothing to roll back to.
  if (p->version_count && p->version_get && p->select && p->version_count(p->user_data, pkg.id) >= 2) {
    if (row) ImGui::SameLine();
    row = true;
    ImGui::SetNextItemWidth(170.0f);
    if (ImGui::BeginCombo("##mod_version", pkg.version)) {
      const int count = p->version_count(p->user_data, pkg.id);
      for (int i = 0; i < count; ++i) {
        BrenmarkLauncherCModVersion v;
        std::memset(&v, 0, sizeof v);
        if (!p->version_get(p->user_data, pkg.id, i, &v)) continue;
        ImGui::PushID(i);
        // The second test runs only on a click, so select is called once for each choice and a
        // false result is noted as an error.
        if (ImGui::Selectable(v.version, v.selected != 0) && !p->select(p->user_data, pkg.id, v.version)) {
          mod_note_error(m);
        }
        if (v.selected) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    lng_item_tooltip(tr("Select an installed version (rollback)"));
  }
  if (pkg.removable) {
    if (row) ImGui::SameLine();
    if (ImGui::Button(tr("Remove"))) ImGui::OpenPopup("Remove mod package?");
  }
  // The title is also the popup's id, so it must equal the string given to OpenPopup, and both
  // calls must sit at the same id level. That is why neither is translated.
  if (ImGui::BeginPopupModal("Remove mod package?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    char question[256];
    std::snprintf(question, sizeof question, tr("Remove %s %s from this installation?"), pkg.name, pkg.version);
    ImGui::PushTextWrapPos(420.0f);
    ImGui::TextWrapped("%s", question);
    ImGui::PopTextWrapPos();
    if (ImGui::Button(tr("Cancel"), ImVec2(110.0f, 0.0f))) ImGui::CloseCurrentPopup();
    ImGui::SameLine();
    if (ImGui::Button(tr("Remove"), ImVec2(110.0f, 0.0f))) {
      if (p->remove && p->remove(p->user_data, pkg.id, pkg.version)) {
        // A removal can shorten the list. Stepping back keeps the index in range: removing entry 2
        // of 0 to 2 leaves 0 to 1 and selects 1. Index 0 stays where it is.
        if (m->mod_selected_package > 0) --m->mod_selected_package;
      } else {
        mod_note_error(m);
      }
      ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
  }
  ImGui::Separator();
  if (!capable) package_options(m, t, pkg);
  ImGui::EndChild();
}

// The caller has checked package_count and package_get, so they are called here without a test.
void draw_mod_packages(LauncherModel* m, const LauncherTheme& t, bool capable) {
  const BrenmarkLauncherCModProvider* p = m->mod_provider;
  install_button(m);
  search_field(tr("Search mods and options..."), m);
  if (m->mod_status[0]) {
    same_line_if_fits(ImGui::CalcTextSize(m->mod_status).x);
    coloured_wrapped(t.warn, m->mod_status);
  }
  ImGui::Spacing();
  if (ImGui::BeginChild("##mod_list", ImVec2(300.0f, 0.0f), true)) {
    const int n = p->package_count(p->user_data);
    int shown = 0;
    for (int j = 0; j < n; ++j) {
      BrenmarkLauncherCModPackage pkg;
      std::memset(&pkg, 0, sizeof pkg);
      // The loop index stays the provider's index even when the search skips entries, so it can be
      // stored as the selection.
      if (!p->package_get(p->user_data, j, &pkg) || !mod_text_matches(m->mod_search, pkg)) continue;
      ++shown;
      ImGui::PushID(j);
      char label[196];
      if (capable) {
        std::snprintf(label, sizeof label, "%s\n%s", pkg.name, pkg.version);
      } else {
        std::snprintf(label, sizeof label, "%s\n%s  %s", pkg.name, pkg.version,
                      tr(pkg.enabled ? "[enabled]" : "[disabled]"));
      }
      if (ImGui::Selectable(label, m->mod_selected_package == j, 0, ImVec2(0.0f, 52.0f))) m->mod_selected_package = j;
      if (pkg.has_diagnostic) coloured_wrapped(t.warn, pkg.diagnostic);
      ImGui::PopID();
    }
    // Covers both an empty provider and a search without hits.
    if (shown == 0) coloured_text(t.text_muted, tr("No matching packages."));
  }
  ImGui::EndChild();
  ImGui::SameLine();
  package_detail_pane(m, t, capable);
}

}  // namespace

bool mod_provider_feature_capable(const BrenmarkLauncherCModProvider* p) {
  // The panes call feature_count, feature_get, feature_option_get and feature_enable without
  // testing them again, so a new unguarded callback there belongs in this check too.
  return p && p->feature_count && p->feature_get && p->feature_option_get && p->feature_enable &&
         p->feature_set_option;
}

bool mod_text_matches(const char* search, const BrenmarkLauncherCModPackage& pkg) {
  if (!search || !search[0]) return true;
  std::string haystack;
  bool first = true;
  // The fields are joined by single spaces, so a search may run from the end of one into the start
  // of the next: name "Wide" and id "hud" are found by "wide hud".
  for (const char* part : {pkg.name, pkg.id, pkg.author, pkg.description}) {
    if (!first) haystack.push_back(' ');
    first = false;
    append_lowered(&haystack, part);
  }
  return haystack_has(haystack, search);
}

bool mod_feature_matches(const char* search, const BrenmarkLauncherCModFeature& f) {
  if (!search || !search[0]) return true;
  std::string haystack;
  bool first = true;
  for (const char* part : {f.name, f.id, f.group, f.author, f.description, f.package_name, f.package_id,
                           f.diagnostic}) {
    if (!first) haystack.push_back(' ');
    first = false;
    append_lowered(&haystack, part);
  }
  // Written in lower case because haystack_has lowers only the search text. The leading space
  // separates the word from the diagnostic before it. Typing "exper" therefore lists the channel 1
  // features.
  if (f.channel == 1) haystack += " experimental";
  if (f.channel == 2) haystack += " developer";
  return haystack_has(haystack, search);
}

int mod_feature_list(LauncherModel* m, std::vector<ModFeatureListItem>* rows) {
  rows->clear();
  const BrenmarkLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  // Leaves the selection alone when there is no provider to measure it against.
  if (!p || !p->feature_count || !p->feature_get) return 0;
  const int n = p->feature_count(p->user_data);
  if (n <= 0) {
    m->mod_selected_feature = 0;
    return n < 0 ? 0 : n;
  }
  // The provider may have lost features since the last frame; with 3 left, a selection of 5
  // becomes 2. Only the upper end is corrected.
  if (m->mod_selected_feature >= n) m->mod_selected_feature = n - 1;
  rows->reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    // Filled in place: a record is 2.4 KB.
    ModFeatureListItem& item = rows->emplace_back();
    item.index = i;
    std::memset(&item.feature, 0, sizeof item.feature);
    // The order matters: the hidden flag and the search text are tested only once feature_get has
    // filled the record. An enabled feature is kept although hidden, so that it can still be
    // turned off.
    const bool shown = p->feature_get(p->user_data, i, &item.feature) &&
                       (!item.feature.hidden || item.feature.enabled) &&
                       (!m->mod_search[0] || mod_feature_matches(m->mod_search, item.feature));
    if (!shown) rows->pop_back();
  }
  // Sorted through an index list, the rows being large records; the
  // scratch lists keep their room from frame to frame.
  static std::vector<int> s_order;
  static std::vector<ModFeatureListItem> s_sorted;
  s_order.resize(rows->size());
  for (size_t i = 0; i < s_order.size(); ++i) s_order[i] = static_cast<int>(i);
  // Sorts positions and not records. Rows that compare equal keep the provider's order.
  std::stable_sort(s_order.begin(), s_order.end(), [rows](int a, int b) {
    return feature_before((*rows)[static_cast<size_t>(a)], (*rows)[static_cast<size_t>(b)]);
  });
  s_sorted.clear();
  s_sorted.reserve(rows->size());
  for (int i : s_order) s_sorted.push_back((*rows)[static_cast<size_t>(i)]);
  // Hands the sorted rows to the caller and keeps the caller's old storage as scratch for the next
  // call. With these statics the function must stay on one thread.
  rows->swap(s_sorted);
  // The full count, including hidden and filtered features, and not the number of rows.
  return n;
}

void set_all_mod_features(LauncherModel* m, bool enabled) {
  const BrenmarkLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_count || !p->feature_get || !p->feature_enable) return;
  const char* done = enabled ? "All mod features enabled. Changes apply on PLAY."
                             : "All mod features disabled. Changes apply on PLAY.";
  const int n = p->feature_count(p->user_data);
  if (n < 1) {
    lng_copy_utf8(m->mod_status, sizeof m->mod_status, tr(done));
    return;
  }
  // All records are read before the first switch. A failed read can then stop the call with
  // nothing changed, and the undo still knows each feature's earlier state.
  std::vector<BrenmarkLauncherCModFeature> snapshot(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    std::memset(&snapshot[static_cast<size_t>(i)], 0, sizeof snapshot[0]);
    if (!p->feature_get(p->user_data, i, &snapshot[static_cast<size_t>(i)])) {
      mod_note_error(m);
      return;
    }
  }
  std::vector<size_t> changed;
  for (size_t i = 0; i < snapshot.size(); ++i) {
    const BrenmarkLauncherCModFeature& f = snapshot[i];
    // Features already in the wanted state are passed over, so changed lists only what this call
    // switched and the undo touches nothing else.
    if ((f.enabled != 0) == enabled) continue;
    if (p->feature_enable(p->user_data, f.package_id, f.id, enabled ? 1 : 0)) {
      changed.push_back(i);
      continue;
    }
    // Keep the failure's own text before the undo calls replace it.
    char kept[256] = {};
    const char* first = p->error ? p->error(p->user_data) : nullptr;
    if (first && first[0]) lng_copy_utf8(kept, sizeof kept, first);
    // If A and B were switched on and C is refused, B goes off first and then A. Going backwards
    // means each step meets the state its own switch had left behind.
    for (auto it = changed.rbegin(); it != changed.rend(); ++it) {
      const BrenmarkLauncherCModFeature& undo = snapshot[*it];
      p->feature_enable(p->user_data, undo.package_id, undo.id, undo.enabled ? 1 : 0);
    }
    if (kept[0]) {
      lng_copy_utf8(m->mod_status, sizeof m->mod_status, kept);
    } else {
      mod_note_error(m);
    }
    return;
  }
  lng_copy_utf8(m->mod_status, sizeof m->mod_status, tr(done));
}

void draw_mod_features(LauncherModel* m, const LauncherTheme& t) {
  const BrenmarkLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  // Can be called without going through draw_mods_view, so it checks the model and all the
  // callbacks for itself.
  if (!mod_provider_feature_capable(p)) return;
  install_button(m);
  ImGui::SameLine();
  // These buttons act before the list is read further down, so the checkboxes show the new states
  // in the same frame.
  if (ImGui::Button(tr("Enable all"))) set_all_mod_features(m, true);
  lng_item_tooltip(tr("Enable every installed mod feature"));
  ImGui::SameLine();
  if (ImGui::Button(tr("Disable all"))) set_all_mod_features(m, false);
  lng_item_tooltip(tr("Disable every installed mod feature"));
  search_field(tr("Search features, groups, packages..."), m);
  if (m->mod_status[0]) coloured_wrapped(t.warn, m->mod_status);
  ImGui::Spacing();
  // Rebuilt every frame; the list keeps its room between frames.
  static std::vector<ModFeatureListItem> rows;
  const int n = mod_feature_list(m, &rows);
  feature_list_pane(m, t, rows, n);
  ImGui::SameLine();
  feature_detail_pane(m, t, n);
}

void draw_mods_view(LauncherModel* m, const LauncherTheme& t) {
  if (!m) return;
  const BrenmarkLauncherCModProvider* p = m->mod_provider;
  // The ROM patch box does not depend on a provider: it is drawn alone when there is none, and the
  // rest of the view is skipped.
  if (!p && !m->rom_patch_offered) return;
  if (m->rom_patch_offered) {
    draw_rom_patch(m, t);
    if (!p) return;
    ImGui::Dummy(ImVec2(0.0f, 8.0f));
  }
  draw_load_failures(m, t);
  const bool capable = mod_provider_feature_capable(p);
  if (capable) {
    // Every value other than 1 counts as Features, so an unexpected number still opens a valid
    // sub-view.
    if (ImGui::RadioButton(tr("Features"), m->mods_subview != 1)) m->mods_subview = 0;
    ImGui::SameLine();
    if (ImGui::RadioButton(tr("Installed packages"), m->mods_subview == 1)) m->mods_subview = 1;
    ImGui::Spacing();
    if (m->mods_subview != 1) {
      draw_mod_features(m, t);
      return;
    }
  } else {
    // Without feature support there are no radio buttons to switch with, so the model is set to
    // the package view.
    m->mods_subview = 1;
  }
  if (p->package_count && p->package_get) draw_mod_packages(m, t, capable);
}
