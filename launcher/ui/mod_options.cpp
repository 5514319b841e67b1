/*
 * Turns a provider's mod options and resources into ImGui controls and sends confirmed edits back
 * through the provider's callbacks. An option's text is copied into a local buffer, a widget
 * chosen by its kind may rewrite that buffer, and only a true return leads to feature_set_option.
 * Picked paths end in set_resource_path, either straight from the desktop's dialog or later
 * through s_pending and resource_picked. Unfinished typing has to outlive a frame, so it is kept
 * in state keyed by ImGui ID, which needs a stable and distinct ID scope around each option.
 * Rejected writes are reported through mod_note_error.
 */
#include "launcher/ui/mod_options.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "launcher/ui/file_browser.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/widgets.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

struct ModIntegerEditState {
  // The number in the field; during typing it may lie outside the bounds or off the step grid.
  int64_t value = 0;
  std::string text; /* the value text value was last taken from */
};

/* Integer fields by ImGui ID; entries live for the process. */
std::unordered_map<ImGuiID, ModIntegerEditState>& edits() {
  // Built on first use. References to entries stay valid when the map grows, so a widget can hold
  // one while it draws.
  static std::unordered_map<ImGuiID, ModIntegerEditState> map;
  return map;
}

/* The free-text field being edited and its owner (0: none). */
char s_edit[128];
ImGuiID s_owner = 0;

/* The resource a built-in browser pick goes to. */
struct PendingResource {
  // Owned strings rather than pointers: the resource record is a local of the drawing loop and is
  // gone by the time the browser reports a pick.
  std::string package_id;
  std::string feature_id;
  std::string resource_id;
  std::string label;
};
// A single slot, so a later request replaces the target of an earlier one.
PendingResource s_pending;

// Caps the destination at 128 bytes even when the caller's buffer is larger, so all widgets keep
// to the same value length.
void copy_value(char* out, size_t size, const char* text) {
  if (!out || size == 0) return;
  lng_copy_utf8(out, size < 128 ? size : 128, text);
}

/* Label, then the control at x = 260, 230 px wide; in a pane too narrow
 * for that, the control goes under its label, as wide as fits. */
void option_label(const BrenmarkLauncherCModOption& option) {
  // Measured before the label is drawn, while the cursor is still at the start of the row.
  const float line = ImGui::GetContentRegionAvail().x;
  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(option.label);
  // The side-by-side layout needs 490 px. A 489 px pane puts the control below at 230 px, and a
  // 180 px pane narrows it to 180 px.
  if (line >= 260.0f + 230.0f) {
    ImGui::SameLine(260.0f);
    ImGui::SetNextItemWidth(230.0f);
  } else {
    ImGui::SetNextItemWidth(std::min(230.0f, ImGui::GetContentRegionAvail().x));
  }
}

// Does nothing without a provider or its callback. Otherwise the provider's answer decides the
// status line: its acceptance names the label, its refusal shows the provider's own error.
void set_resource_path(LauncherModel* m, const std::string& package_id, const std::string& feature_id,
                       const std::string& resource_id, const std::string& label, const char* path) {
  const BrenmarkLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->feature_resource_set_path) return;
  if (p->feature_resource_set_path(p->user_data, package_id.c_str(), feature_id.c_str(), resource_id.c_str(), path)) {
    char text[256];
    // The translated text serves as the format string, so a translation must keep exactly one %s.
    std::snprintf(text, sizeof text, tr("%s verified. Changes apply on PLAY."), label.c_str());
    lng_copy_utf8(m->mod_status, sizeof m->mod_status, text);
  } else {
    mod_note_error(m);
  }
}

// Returns true even when the provider refuses the path; the refusal then shows only in the status
// line.
bool resource_picked(LauncherModel* m, const char* path) {
  set_resource_path(m, s_pending.package_id, s_pending.feature_id, s_pending.resource_id, s_pending.label, path);
  return true;
}

/* The button of one resource: a path from the desktop's dialog, else the
 * built-in browser, whose pick arrives through resource_picked. */
void pick_resource(LauncherModel* m, const BrenmarkLauncherCModFeature& f, const BrenmarkLauncherCModResource& r) {
  const bool folder = mod_resource_is_folder(r.format);
  if (launcher_native_file_picker_available()) {
    char path[1024] = {};
    int chosen = 0;
    if (folder) {
      chosen = launcher_pick_folder(r.label, path, sizeof path);
    } else {
      const std::vector<std::string> patterns = mod_resource_patterns(r.file_patterns);
      std::vector<const char*> list;
      // These pointers refer into the strings of patterns, which must stay alive and unchanged
      // until the call is over.
      for (const std::string& p : patterns) list.push_back(p.c_str());
      chosen = launcher_pick_file(r.label, list.empty() ? nullptr : list.data(), static_cast<int>(list.size()),
                                  r.file_description[0] ? r.file_description : nullptr, path, sizeof path);
    }
    // Both a result of 1 and a non-empty path are needed. Failing that, a refusal text goes to the
    // status line, and with no such text the status stays as it was.
    if (chosen == 1 && path[0]) {
      set_resource_path(m, f.package_id, f.id, r.id, r.label, path);
    } else if (launcher_pick_refusal()[0]) {
      lng_copy_utf8(m->mod_status, sizeof m->mod_status, launcher_pick_refusal());
    }
    return;
  }
  // Filled before the browser opens, because resource_picked receives only the path and takes the
  // rest from here.
  s_pending = {f.package_id, f.id, r.id, r.label};
  if (folder) {
    open_builtin_picker(m, ModOwnerFolder, r.label, nullptr, 0, nullptr, resource_picked);
    return;
  }
  const std::vector<std::string> patterns = mod_resource_patterns(r.file_patterns);
  std::vector<const char*> list;
  for (const std::string& p : patterns) list.push_back(p.c_str());
  open_builtin_picker(m, ModOwnerFile, r.label, list.empty() ? nullptr : list.data(), static_cast<int>(list.size()),
                      r.file_description[0] ? r.file_description : nullptr, resource_picked);
}

// Returns a pointer into path, not a copy. Both slash styles count, so "C:\games/disc.bin" gives
// "disc.bin", and a path without a separator comes back whole.
const char* last_component(const char* path) {
  const char* name = path;
  for (const char* c = path; *c; ++c) {
    if (*c == '/' || *c == '\\') name = c + 1;
  }
  return name;
}

}  // namespace

// A missing provider, a missing error callback and a null or empty error text all lead to the
// general message.
void mod_note_error(LauncherModel* m) {
  if (!m) return;
  const BrenmarkLauncherCModProvider* p = m->mod_provider;
  const char* text = p && p->error ? p->error(p->user_data) : nullptr;
  lng_copy_utf8(m->mod_status, sizeof m->mod_status, text && text[0] ? text : tr("The mod operation failed."));
}

int64_t mod_integer_shown(const char* text, int64_t minimum, int64_t maximum) {
  int64_t number = minimum;
  if (text && text[0]) {
    // strtoll sets errno on overflow but does not clear it on success, so an old error would
    // otherwise reject a good number.
    errno = 0;
    char* end = nullptr;
    const long long parsed = std::strtoll(text, &end, 10);
    // The whole text must be a number: "12abc" gives the minimum, not 12. A number too large for
    // 64 bits also gives the minimum, not the maximum.
    if (errno == 0 && end != text && *end == '\0') number = parsed;
  }
  // The minimum is applied last, so it wins if the bounds are crossed.
  if (number > maximum) number = maximum;
  if (number < minimum) number = minimum;
  return number;
}

// With minimum 5, maximum 20 and step 4, the number 12 is 7 above the minimum; 7 % 4 = 3 is taken
// off, giving 9. The maximum is reachable only when it lies on the grid: 20 becomes 17.
int64_t mod_integer_taken(int64_t number, int64_t minimum, int64_t maximum, int64_t step) {
  if (number > maximum) number = maximum;
  if (number < minimum) number = minimum;
  // At least 1, so the remainder below never divides by zero.
  const uint64_t grid = step < 2 ? 1u : static_cast<uint64_t>(step);
  // number >= minimum, so the distance fits in 64 unsigned bits even when
  // the bounds span the whole signed range.
  const uint64_t distance = static_cast<uint64_t>(number) - static_cast<uint64_t>(minimum);
  // Subtracting unsigned avoids signed overflow. The remainder never exceeds the distance, so the
  // result cannot fall below the minimum.
  return static_cast<int64_t>(static_cast<uint64_t>(number) - distance % grid);
}

std::vector<std::string> mod_resource_patterns(const char* text) {
  std::vector<std::string> out;
  if (!text) return out;
  const char* start = text;
  // The loop has no end test because the terminator acts as a last comma: the final piece is
  // stored before the break. "*.bin,,*.cue" gives "*.bin" and "*.cue".
  for (const char* c = text;; ++c) {
    if (*c == ',' || *c == '\0') {
      if (c > start) out.emplace_back(start, static_cast<size_t>(c - start));
      if (*c == '\0') break;
      start = c + 1;
    }
  }
  return out;
}

// The match is exact and case-sensitive; any other format, or null, asks for a file.
bool mod_resource_is_folder(const char* format) {
  return format && (std::strcmp(format, "directory") == 0 || std::strcmp(format, "folder") == 0);
}

bool draw_mod_bool_option(const BrenmarkLauncherCModOption& option, char* value, size_t size) {
  // Any text other than "true" shows as unticked, and it is not rewritten until the box is
  // clicked.
  bool on = std::strcmp(value, "true") == 0;
  if (!ImGui::Checkbox(option.label, &on)) return false;
  copy_value(value, size, on ? "true" : "false");
  return true;
}

bool draw_mod_choice_option(const BrenmarkLauncherCModOption& option, const ModChoiceSource& source, char* value,
                            size_t size) {
  std::vector<BrenmarkLauncherCModChoice> choices;
  const BrenmarkLauncherCModProvider* p = source.provider;
  for (int i = 0; p && i < option.choice_count; ++i) {
    BrenmarkLauncherCModChoice c;
    // Cleared so that fields the provider leaves unset read as empty text.
    std::memset(&c, 0, sizeof c);
    int ok = 0;
    if (source.feature_id) {
      ok = p->feature_choice_get ? p->feature_choice_get(p->user_data, source.package_id, source.feature_id,
                                                         source.option_id, i, &c)
                                 : 0;
    } else {
      ok = p->choice_get ? p->choice_get(p->user_data, source.package_id, source.option_id, i, &c) : 0;
    }
    // A failed fetch is skipped, so positions in this list can differ from the provider's indices.
    // Choices are therefore matched by value text, not by position.
    if (ok) choices.push_back(c);
  }
  // A value that matches no choice is shown as its raw text.
  const char* preview = value;
  for (const BrenmarkLauncherCModChoice& c : choices) {
    if (std::strcmp(c.value, value) == 0) {
      preview = c.label[0] ? c.label : c.value;
      break;
    }
  }
  option_label(option);
  bool changed = false;
  if (ImGui::BeginCombo("##choice", preview)) {
    for (size_t i = 0; i < choices.size(); ++i) {
      const BrenmarkLauncherCModChoice& c = choices[i];
      const bool current = std::strcmp(c.value, value) == 0;
      // The position serves as ID, so choices with equal labels remain separate items.
      ImGui::PushID(static_cast<int>(i));
      // The changed check allows one write per frame. Picking the current choice again also counts
      // as a change.
      if (ImGui::Selectable(c.label, current) && !changed) {
        copy_value(value, size, c.value);
        changed = true;
      }
      if (current) ImGui::SetItemDefaultFocus();
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  return changed;
}

bool draw_mod_integer_option(const BrenmarkLauncherCModOption& option, char* value, size_t size) {
  option_label(option);
  // Not GetID: in this ImGui it keeps the ID alive, and an active field
  // kept alive before the widget's group hides the field from the group
  // (a typed edit then trips ImGui's edit check).
  const ImGuiID id = ImGui::GetCurrentWindow()->GetIDNoKeepAlive("##integer");
  const int64_t shown = mod_integer_shown(value, option.min, option.max);
  auto [it, fresh] = edits().try_emplace(id);
  ModIntegerEditState& state = it->second;
  // Comparing texts rather than numbers tells an outside change from typing: typing alters
  // state.value but leaves state.text equal to value.
  if (fresh || state.text != value) {
    // A value changed elsewhere replaces the field; unconfirmed typing
    // survives frames in which the value text stays the same.
    state.value = shown;
    state.text = value;
  }
  int64_t step = option.step < 2 ? 1 : option.step;
  // Kept to notice a step button, which changes the number without making the text field active.
  const int64_t before = state.value;
  ImGui::InputScalar("##integer", ImGuiDataType_S64, &state.value, &step, &step, "%lld");
  ImGuiContext& g = *GImGui;
  // InputScalar gives its text field this ID and its step buttons others, so this is true only
  // during keyboard entry. The number can change with each key, and none of these changes may be
  // reported yet.
  const bool typing = g.ActiveId == id;
  // The previous frame's active ID shows that the text field ended the edit, not a released step
  // button.
  const bool typed_end = g.ActiveIdPreviousFrame == id && ImGui::IsItemDeactivatedAfterEdit();
  const bool stepped = state.value != before && !typing;
  if (!typed_end && !stepped) return false;
  // Typing 37 with bounds 0 to 100 and step 5 stores 35, and the field shows 35 too.
  state.value = mod_integer_taken(state.value, option.min, option.max, option.step);
  char text[32];
  std::snprintf(text, sizeof text, "%lld", static_cast<long long>(state.value));
  copy_value(value, size, text);
  // Marks the new text as seen. If the caller passes the old text next frame because the provider
  // refused the change, the texts differ and the field goes back to it.
  state.text = value;
  return true;
}

bool draw_mod_text_option(const BrenmarkLauncherCModOption& option, char* value, size_t size) {
  option_label(option);
  const ImGuiID id = ImGui::GetCurrentWindow()->GetIDNoKeepAlive("##text");
  // The field that owns the buffer is not reloaded, since that would overwrite its typing with the
  // stored value.
  if (s_owner != id) lng_copy_utf8(s_edit, sizeof s_edit, value);
  ImGui::InputText("##text", s_edit, sizeof s_edit);
  if (ImGui::IsItemActivated()) s_owner = id;
  bool changed = false;
  // Reported once when an edited field loses focus, not at each key.
  if (ImGui::IsItemDeactivatedAfterEdit()) {
    copy_value(value, size, s_edit);
    changed = true;
  }
  // The owner check keeps a field that loses focus from clearing ownership another field took in
  // the same frame.
  if (ImGui::IsItemDeactivated() && s_owner == id) s_owner = 0;
  return changed;
}

void draw_mod_feature_option(LauncherModel* m, const BrenmarkLauncherCModFeature& f,
                             const BrenmarkLauncherCModOption& option) {
  const BrenmarkLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p) return;
  // The widgets use fixed IDs such as "##integer"; this scope keeps options apart, and with them
  // their saved edit states.
  ImGui::PushID(option.id);
  // The widgets edit this copy, so the option record stays unchanged and the provider alone
  // decides what is stored.
  char value[128];
  lng_copy_utf8(value, sizeof value, option.value);
  const bool disabled = option.disabled != 0;
  if (disabled) ImGui::BeginDisabled();
  bool changed = false;
  switch (option.kind) {
    case 3:
      changed = draw_mod_text_option(option, value, sizeof value);
      break;
    case 1:
      changed = draw_mod_choice_option(option, {p, f.package_id, f.id, option.id}, value, sizeof value);
      break;
    case 0:
      changed = draw_mod_bool_option(option, value, sizeof value);
      break;
    // Every kind other than 0, 1 and 3 is edited as an integer.
    default:
      changed = draw_mod_integer_option(option, value, sizeof value);
      break;
  }
  if (ImGui::IsItemHovered() && option.description[0]) ImGui::SetTooltip("%s", option.description);
  if (disabled) ImGui::EndDisabled();
  if (!disabled && changed) {
    // A missing callback counts as a failure, so the user gets a message instead of a change that
    // silently disappears.
    const int ok = p->feature_set_option ? p->feature_set_option(p->user_data, f.package_id, f.id, option.id, value) : 0;
    if (!ok) mod_note_error(m);
  }
  ImGui::PopID();
}

void draw_mod_feature_resources(LauncherModel* m, const LauncherTheme& t, const BrenmarkLauncherCModFeature& f) {
  const BrenmarkLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  // All three callbacks are required, so no section appears whose buttons could not store a path.
  if (!p || !p->feature_resource_count || !p->feature_resource_get || !p->feature_resource_set_path) return;
  const int n = p->feature_resource_count(p->user_data, f.package_id, f.id);
  if (n <= 0) return;
  ImGui::Spacing();
  ImGui::Separator();
  ImGui::Spacing();
  coloured_text(t.accent, tr("Required owner files"));
  for (int i = 0; i < n; ++i) {
    BrenmarkLauncherCModResource r;
    std::memset(&r, 0, sizeof r);
    // Skips before PushID, which keeps the ID stack balanced.
    if (!p->feature_resource_get(p->user_data, f.package_id, f.id, i, &r)) continue;
    ImGui::PushID(r.id);
    ImGui::TextUnformatted(r.label);
    if (r.description[0]) ImGui::TextWrapped("%s", r.description);
    // Colour and text are independent: valid picks the colour, while the provider's status
    // supplies the words when it has any.
    coloured_text(r.valid ? t.accent_alt : t.warn, r.status[0] ? r.status : tr("Not selected"));
    if (r.path[0]) {
      coloured_text(t.text_muted, last_component(r.path));
      lng_item_tooltip(r.path);
    }
    const bool folder = mod_resource_is_folder(r.format);
    const char* button = folder ? (r.path[0] ? "Change folder" : "Select folder")
                                : (r.path[0] ? "Change file" : "Select file");
    if (ImGui::Button(tr(button))) pick_resource(m, f, r);
    ImGui::Spacing();
    ImGui::PopID();
  }
}

void draw_mod_feature_diagnostics(LauncherModel* m, const LauncherTheme& t, const BrenmarkLauncherCModFeature& f) {
  // Drawn ahead of the provider checks, so this line appears even when the provider offers no
  // diagnostic list.
  if (f.diagnostic[0]) {
    ImGui::Spacing();
    coloured_wrapped(f.has_diagnostic ? t.warn : t.text_muted, f.diagnostic);
  }
  const BrenmarkLauncherCModProvider* p = m ? m->mod_provider : nullptr;
  if (!p || !p->diagnostic_count || !p->diagnostic_get) return;
  const int n = p->diagnostic_count(p->user_data, f.package_id, f.id);
  if (n <= 0) return;
  ImGui::Spacing();
  coloured_text(t.accent, tr("Validation"));
  ImGui::Separator();
  for (int i = 0; i < n; ++i) {
    BrenmarkLauncherCModDiagnostic d;
    std::memset(&d, 0, sizeof d);
    if (!p->diagnostic_get(p->user_data, f.package_id, f.id, i, &d)) continue;
    ImGui::PushID(i);
    // Severity 2 alone gets the warning colour.
    coloured_wrapped(d.severity == 2 ? t.warn : t.text_muted, d.message);
    char line[512];
    if (d.resource[0]) {
      std::snprintf(line, sizeof line, tr("Resource: %s"), d.resource);
      coloured_wrapped(t.text_muted, line);
    }
    if (d.other_feature[0]) {
      // Package "base" with feature "maps" reads "base / maps"; without a package the separator is
      // dropped too. A translation must keep the three %s in this order.
      std::snprintf(line, sizeof line, tr("Also involved: %s%s%s"), d.other_package, d.other_package[0] ? " / " : "",
                    d.other_feature);
      coloured_wrapped(t.text_muted, line);
    }
    ImGui::PopID();
  }
}
