/* The in-game settings menu model: sections, cursor, value stepping, text
 * entry and the toast. Values live in the host behind its callbacks. */
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "launcher/support/runtime_ui_internal.h"

// Pins the sizes of the structures shared with the host; a field added or resized stops the build
// here, and the host side has to change with it.
static_assert(sizeof(BrenmarkRuntimeUiItem) == 72, "BrenmarkRuntimeUiItem layout");
static_assert(sizeof(BrenmarkRuntimeUiDesc) == 136, "BrenmarkRuntimeUiDesc layout");
static_assert(sizeof(BrenmarkRuntimeUiStandardDesc) == 200, "BrenmarkRuntimeUiStandardDesc layout");

namespace {

// strncpy leaves a text that is too long without a terminator, so the last byte is set by hand. A
// new toast replaces the current one and restarts its countdown.
void set_toast(BrenmarkRuntimeUi* ui, const char* text) {
  std::strncpy(ui->toast, text, sizeof ui->toast - 1);
  ui->toast[sizeof ui->toast - 1] = '\0';
  ui->toast_frames = kRuntimeUiToastFrames;
}

// Common end of a value or text change that the host's setter accepted; a refused one shows no
// toast and makes no on_changed call.
void accepted_change(BrenmarkRuntimeUi* ui) {
  set_toast(ui, "Saved");
  if (ui->desc.on_changed) ui->desc.on_changed(ui->desc.user);
}

void report_open(BrenmarkRuntimeUi* ui, int open) {
  if (ui->desc.on_open) ui->desc.on_open(ui->desc.user, open);
}

// Compares names rather than pointers, so items whose equal section names are separate strings
// still share a section.
bool section_is(const BrenmarkRuntimeUiItem& item, const char* name) {
  return std::strcmp(runtime_ui_item_section(&item), name) == 0;
}

/* The value table counts only when it has entries to read. */
bool has_value_table(const BrenmarkRuntimeUiItem* item) {
  return item->choice_values && item->choice_count > 0;
}

/* Position of value in the item's value table, -1 when absent. */
int64_t table_position(const BrenmarkRuntimeUiItem* item, int value) {
  for (size_t i = 0; i < item->choice_count; ++i)
    if (item->choice_values[i] == value) return static_cast<int64_t>(i);
  return -1;
}

// The remainder takes the sign of v in C++, so negative ones are lifted by n: wrap(-1, 3) is 2,
// wrap(3, 3) is 0.
int64_t wrap(int64_t v, int64_t n) {
  const int64_t r = v % n;
  return r < 0 ? r + n : r;
}

/* The value a step in direction dir (+1 or -1) gives; false when the item
 * does not move. 64-bit throughout: step and span may be any int. */
bool stepped_value(const BrenmarkRuntimeUiItem* item, int value, int dir, int repeat, int* out) {
  if (item->kind == BRENMARK_RUNTIME_UI_TOGGLE) {
    // A held key must not flip a toggle back and forth, so auto-repeat is ignored here while
    // choices and ranges accept it.
    if (repeat) return false;
    *out = value == 0 ? 1 : 0;
    return true;
  }
  if (item->kind == BRENMARK_RUNTIME_UI_CHOICE) {
    // Without a choice count the number of choices comes from the range: min 2 and max 5 give 4. A
    // max below min gives less than 1, and the item does not move.
    const int64_t n = item->choice_count > 0 ? static_cast<int64_t>(std::min<uint64_t>(item->choice_count, INT64_MAX))
                                             : static_cast<int64_t>(item->max) - item->min + 1;
    if (n < 1) return false;
    if (has_value_table(item)) {
      // A value missing from the table counts as position 0, so a step forward goes to the second
      // entry and a step back to the last.
      const int64_t at = table_position(item, value);
      *out = item->choice_values[wrap((at < 0 ? 0 : at) + dir, n)];
    } else {
      // A stored value below min still lands inside the range.
      *out = static_cast<int>(item->min + wrap(static_cast<int64_t>(value) - item->min + dir, n));
    }
    return true;
  }
  // Ranges stop at their ends instead of wrapping: with step 5 and max 100, 97 goes to 100, and
  // the next step up changes nothing. A step below 2 counts as 1.
  const int64_t step = item->step < 2 ? 1 : item->step;
  int64_t v = static_cast<int64_t>(value) + dir * step;
  if (v < item->min) v = item->min;
  if (v > item->max) v = item->max;
  *out = static_cast<int>(v);
  return true;
}

// Moves around a list of n entries, wrapping at both ends. A cursor beyond the list is brought
// back: up goes to the last entry, down to the first.
void move_cursor(size_t* cursor, size_t n, int dir) {
  if (n == 0) {
    *cursor = 0;
  } else if (dir < 0) {
    *cursor = *cursor == 0 || *cursor > n - 1 ? n - 1 : *cursor - 1;
  } else {
    *cursor = *cursor >= n - 1 ? 0 : *cursor + 1;
  }
}

// Outside a section the cursor walks the section list, inside one it walks that section's items;
// section_index stays fixed in the second case.
void navigate(BrenmarkRuntimeUi* ui, int dir) {
  if (!ui->in_section) {
    move_cursor(&ui->section_index, ui->section_count, dir);
    return;
  }
  if (ui->section_index >= ui->section_count || ui->desc.item_count == 0) {
    ui->item_index = 0;
    return;
  }
  move_cursor(&ui->item_index, brenmark_runtime_ui_section_item_count(ui, ui->section_index), dir);
}

// Text editing ends even when the menu is already closed, but the host hears of a close only when
// the menu was open. open is cleared before the callback, so a host that asks from there sees the
// menu closed.
void close_menu(BrenmarkRuntimeUi* ui) {
  ui->editing = 0;
  if (!ui->open) return;
  ui->open = 0;
  ui->in_section = 0;
  report_open(ui, 0);
}

// The three arrays exist only for a menu made by create_standard; for others the pointers are
// null, which free accepts.
void free_owned(BrenmarkRuntimeUiItem* items, const char** labels, int* values) {
  std::free(items);
  std::free(labels);
  std::free(values);
}

}  // namespace

// A null or empty section name falls back to one shared name, so such items are grouped together
// and callers need no null check.
const char* runtime_ui_item_section(const BrenmarkRuntimeUiItem* item) {
  return item->section && item->section[0] ? item->section : "Settings";
}

// Null when the cursor points at no item, which callers must expect; ui itself must not be null.
const BrenmarkRuntimeUiItem* runtime_ui_current_item(const BrenmarkRuntimeUi* ui) {
  if (ui->section_index >= ui->section_count) return nullptr;
  return brenmark_runtime_ui_section_item(ui, ui->section_index, ui->item_index);
}

// Turns a value into a label index, by its place in the value table or else by its distance from
// min: with min 1, value 3 reads label 2. A value outside the labels gives null.
const char* runtime_ui_choice_label(const BrenmarkRuntimeUiItem* item, int value) {
  if (!item->choice_labels || item->choice_count == 0) return nullptr;
  int64_t at = 0;
  if (has_value_table(item)) {
    at = table_position(item, value);
  } else {
    at = static_cast<int64_t>(value) - item->min;
  }
  if (at < 0 || static_cast<uint64_t>(at) >= item->choice_count) return nullptr;
  return item->choice_labels[at];
}

// Takes one frame off the toast per call and stops at zero.
void runtime_ui_toast_tick(BrenmarkRuntimeUi* ui) {
  if (ui->toast_frames > 0) --ui->toast_frames;
}

// Writes the text shown for an item's value in one of two styles. Text items get their own branch
// only in the ImGui form; an action has no value, so its case comes before the host is asked for
// one.
void runtime_ui_value_text(const BrenmarkRuntimeUi* ui, const BrenmarkRuntimeUiItem* item, RuntimeUiValueForm form,
                           char* out, size_t size) {
  const bool imgui = form == kRuntimeUiValueImGui;
  const char* unknown = imgui ? "Unavailable" : "?";
  if (imgui && item->kind == BRENMARK_RUNTIME_UI_TEXT) {
    brenmark_runtime_ui_current_text(ui, item, out, size);
    if (!out[0]) std::snprintf(out, size, "(not set)");
    return;
  }
  if (item->kind == BRENMARK_RUNTIME_UI_ACTION) {
    std::snprintf(out, size, "%s", imgui ? "OPEN" : ">");
    return;
  }
  int value = 0;
  // Either the host has no getter or it refused the item; the placeholder also serves for a value
  // that has no label.
  if (!brenmark_runtime_ui_current_value(ui, item, &value)) {
    std::snprintf(out, size, "%s", unknown);
  } else if (item->kind == BRENMARK_RUNTIME_UI_TOGGLE) {
    std::snprintf(out, size, "%s", value ? "On" : "Off");
  } else if (item->kind == BRENMARK_RUNTIME_UI_CHOICE && item->choice_labels && item->choice_count > 0) {
    const char* label = runtime_ui_choice_label(item, value);
    std::snprintf(out, size, "%s", label ? label : unknown);
  } else if (imgui && item->id && std::strcmp(item->id, "input.gyro_sensitivity") == 0) {
    // The value is held in hundredths: 150 prints as 1.50x.
    std::snprintf(out, size, "%.2fx", value / 100.0);
  } else {
    std::snprintf(out, size, "%d", value);
  }
}

// Needs at least one item. The description is copied but the item array is not, and section names
// point into the items, so the items and their strings must outlive the menu.
extern "C" BrenmarkRuntimeUi* brenmark_runtime_ui_create(const BrenmarkRuntimeUiDesc* desc) {
  if (!desc || !desc->items || desc->item_count == 0) return nullptr;
  auto* ui = static_cast<BrenmarkRuntimeUi*>(std::calloc(1, sizeof(BrenmarkRuntimeUi)));
  if (!ui) return nullptr;
  // One slot per item is enough even when every item names a different section.
  ui->sections = static_cast<const char**>(std::calloc(desc->item_count, sizeof(const char*)));
  if (!ui->sections) {
    std::free(ui);
    return nullptr;
  }
  ui->desc = *desc;
  for (size_t i = 0; i < desc->item_count; ++i) {
    const char* name = runtime_ui_item_section(&desc->items[i]);
    // Sections are listed in order of first appearance, so items of one section need not be
    // adjacent.
    size_t k = 0;
    while (k < ui->section_count && std::strcmp(ui->sections[k], name) != 0) ++k;
    if (k == ui->section_count) ui->sections[ui->section_count++] = name;
  }
  return ui;
}

// An open menu is reported closed first, while everything the callback might look at still exists.
extern "C" void brenmark_runtime_ui_destroy(BrenmarkRuntimeUi* ui) {
  if (!ui) return;
  if (ui->open) report_open(ui, 0);
  std::free(ui->sections);
  free_owned(ui->owned_items, ui->owned_labels, ui->owned_values);
  std::free(ui);
}

extern "C" int brenmark_runtime_ui_is_open(const BrenmarkRuntimeUi* ui) { return ui ? ui->open : 0; }

extern "C" void brenmark_runtime_ui_open(BrenmarkRuntimeUi* ui) {
  if (!ui) return;
  // Calling this on an open menu returns it to the section list without a second report to the
  // host; section_index is kept.
  ui->in_section = 0;
  ui->item_index = 0;
  if (ui->open) return;
  ui->open = 1;
  report_open(ui, 1);
}

extern "C" void brenmark_runtime_ui_close(BrenmarkRuntimeUi* ui) {
  if (ui) close_menu(ui);
}

extern "C" size_t brenmark_runtime_ui_section_item_count(const BrenmarkRuntimeUi* ui, size_t section) {
  if (!ui || section >= ui->section_count) return 0;
  size_t n = 0;
  for (size_t i = 0; i < ui->desc.item_count; ++i)
    if (section_is(ui->desc.items[i], ui->sections[section])) ++n;
  return n;
}

// Finds the n-th item of a section by counting matches across the whole item list, the same order
// that section_item_count counts in. Null past the last match.
extern "C" const BrenmarkRuntimeUiItem* brenmark_runtime_ui_section_item(const BrenmarkRuntimeUi* ui, size_t section,
                                                                          size_t n) {
  if (!ui || section >= ui->section_count) return nullptr;
  for (size_t i = 0; i < ui->desc.item_count; ++i) {
    if (!section_is(ui->desc.items[i], ui->sections[section])) continue;
    // n counts down the matches still to be skipped, so zero means this is the wanted one.
    if (n == 0) return &ui->desc.items[i];
    --n;
  }
  return nullptr;
}

// Without an is_enabled callback every item counts as enabled.
extern "C" int brenmark_runtime_ui_item_enabled(const BrenmarkRuntimeUi* ui, const BrenmarkRuntimeUiItem* item) {
  return !ui->desc.is_enabled || ui->desc.is_enabled(ui->desc.user, item) != 0 ? 1 : 0;
}

// Returns 1 only when the host supplied a value; on 0 the caller should not rely on out.
extern "C" int brenmark_runtime_ui_current_value(const BrenmarkRuntimeUi* ui, const BrenmarkRuntimeUiItem* item,
                                                 int* out) {
  return ui->desc.get && out && ui->desc.get(ui->desc.user, item, out) != 0 ? 1 : 0;
}

// A non-empty buffer always comes back terminated: empty without a getter or after a refusal,
// otherwise cut at its last byte whatever the host wrote.
extern "C" void brenmark_runtime_ui_current_text(const BrenmarkRuntimeUi* ui, const BrenmarkRuntimeUiItem* item,
                                                 char* buf, size_t len) {
  if (!buf || len == 0) return;
  buf[0] = '\0';
  if (!ui || !item || !ui->desc.get_text) return;
  if (!ui->desc.get_text(ui->desc.user, item, buf, len)) buf[0] = '\0';
  buf[len - 1] = '\0';
}

// Returns 1 only when the host took the text. The editing flag is not touched here, so ending the
// entry is up to the caller.
extern "C" int brenmark_runtime_ui_commit_text(BrenmarkRuntimeUi* ui, const BrenmarkRuntimeUiItem* item,
                                               const char* text) {
  if (!ui || !item || !text || !ui->desc.set_text) return 0;
  if (!ui->desc.set_text(ui->desc.user, item, text)) return 0;
  accepted_change(ui);
  return 1;
}

// Both flags are needed: editing alone does not count while the menu is closed.
extern "C" int brenmark_runtime_ui_wants_text_input(const BrenmarkRuntimeUi* ui) {
  return ui && ui->open && ui->editing ? 1 : 0;
}

// An index past the last section is ignored and leaves the cursor as it was.
extern "C" void brenmark_runtime_ui_enter_section(BrenmarkRuntimeUi* ui, size_t section) {
  if (!ui || section >= ui->section_count) return;
  ui->section_index = section;
  ui->item_index = 0;
  ui->in_section = 1;
}

extern "C" void brenmark_runtime_ui_leave_section(BrenmarkRuntimeUi* ui) {
  if (!ui) return;
  ui->in_section = 0;
  ui->item_index = 0;
}

// Acts on the item under the cursor. delta gives the direction and activate tells accept from left
// or right: text and action items answer only to a fresh accept, while the other kinds step either
// way. Disabled items do nothing.
extern "C" void brenmark_runtime_ui_adjust_current(BrenmarkRuntimeUi* ui, int delta, int activate, int repeat) {
  const BrenmarkRuntimeUiItem* item = runtime_ui_current_item(ui);
  if (!item || !brenmark_runtime_ui_item_enabled(ui, item)) return;
  const BrenmarkRuntimeUiDesc& d = ui->desc;
  if (item->kind == BRENMARK_RUNTIME_UI_TEXT) {
    if (!activate || repeat) return;
    // Editing starts from the host's current text, or from an empty one when there is no getter or
    // it refuses. The last byte is cleared in case the host filled the whole buffer.
    ui->edit_text[0] = '\0';
    if (d.get_text && !d.get_text(d.user, item, ui->edit_text, sizeof ui->edit_text)) ui->edit_text[0] = '\0';
    ui->edit_text[sizeof ui->edit_text - 1] = '\0';
    ui->editing = 1;
    return;
  }
  if (item->kind == BRENMARK_RUNTIME_UI_ACTION) {
    if (!activate || repeat) return;
    if (d.activate && d.activate(d.user, item)) set_toast(ui, "Done");
    return;
  }
  // Stepping starts from the host's value, so both callbacks are needed; the menu keeps no copy of
  // its own.
  if (!d.set || !d.get) return;
  int value = 0;
  if (!d.get(d.user, item, &value)) return;
  int next = value;
  // A range already at its end gives the same value back; returning here spares the host a
  // needless set and the user a false toast.
  if (!stepped_value(item, value, delta < 0 ? -1 : 1, repeat, &next) || next == value) return;
  if (d.set(d.user, item, next)) accepted_change(ui);
}

// Returns 1 when the menu consumed the input and 0 when it is left to the caller. A closed menu
// takes only a fresh press of the menu key.
extern "C" int brenmark_runtime_ui_handle_input(BrenmarkRuntimeUi* ui, int action, int pressed, int repeat) {
  if (!ui) return 0;
  if (!ui->open) {
    if (action != BRENMARK_RUNTIME_UI_INPUT_TOGGLE_MENU || !pressed || repeat) return 0;
    ui->item_index = 0;
    ui->open = 1;
    ui->in_section = 0;
    report_open(ui, 1);
    return 1;
  }
  // While the menu is open, releases are consumed too, though they do nothing.
  if (!pressed) return 1;
  switch (action) {
    case BRENMARK_RUNTIME_UI_INPUT_TOGGLE_MENU:
      if (!repeat) close_menu(ui);
      break;
    case BRENMARK_RUNTIME_UI_INPUT_BACK:
      // Back leaves one level per press; ignoring repeats keeps a held key from leaving the
      // section and then closing the menu.
      if (repeat) break;
      if (ui->in_section) {
        ui->in_section = 0;
        ui->item_index = 0;
      } else {
        close_menu(ui);
      }
      break;
    case BRENMARK_RUNTIME_UI_INPUT_UP:
    case BRENMARK_RUNTIME_UI_INPUT_DOWN:
      navigate(ui, action == BRENMARK_RUNTIME_UI_INPUT_UP ? -1 : 1);
      break;
    case BRENMARK_RUNTIME_UI_INPUT_ACCEPT:
      // Inside a section accept also steps values forward, as right does; on the section list it
      // enters the highlighted section.
      if (ui->in_section) {
        brenmark_runtime_ui_adjust_current(ui, 1, 1, repeat);
      } else if (!repeat) {
        brenmark_runtime_ui_enter_section(ui, ui->section_index);
      }
      break;
    case BRENMARK_RUNTIME_UI_INPUT_LEFT:
    case BRENMARK_RUNTIME_UI_INPUT_RIGHT:
      // Left and right have no effect on the section list, but the input still counts as consumed.
      if (ui->in_section)
        brenmark_runtime_ui_adjust_current(ui, action == BRENMARK_RUNTIME_UI_INPUT_LEFT ? -1 : 1, 0, repeat);
      break;
    default:
      break;
  }
  return 1;
}

namespace {

const char* const kFullscreenChoices[] = {"Windowed", "Borderless", "Exclusive"};
const char* const kTextureFilterChoices[] = {"Nearest", "Linear"};
const char* const kFmvFilterChoices[] = {"Nearest", "Bilinear", "Sharp", "Bicubic"};

// Selects how create_standard fills the range, step and choices of an item; several kinds end up
// as the same public item kind.
enum class StdKind { Toggle, WindowScale, ResolutionScale, Volume, Choice, ViewMode, Action };

// bit is the item's position in standard_flags and independent of the display order, so rows can
// be moved without changing what a flag means.
struct StandardItem {
  int bit;
  const char* id;
  const char* section;
  const char* label;
  StdKind kind;
  const char* const* choices;
  size_t choice_count;
  const char* help;
};

/* In display order: the FMV filter (bit 16) follows the texture filter. */
const StandardItem kStandardItems[] = {
    {0, "display.fullscreen", "Display", "Fullscreen", StdKind::Choice, kFullscreenChoices, 3,
     "Choose windowed or fullscreen output."},
    {1, "display.window_scale", "Display", "Window scale", StdKind::WindowScale, nullptr, 0,
     "Resize the window in native-size steps."},
    {2, "display.view_mode", "Display", "View mode", StdKind::ViewMode, nullptr, 0,
     "Native, fixed widescreen, or live window aspect."},
    {3, "display.widescreen_hud", "Display", "Edge HUD", StdKind::Toggle, nullptr, 0,
     "Anchor status groups to widescreen edges."},
    {4, "graphics.integer_scale", "Graphics", "Integer scaling", StdKind::Toggle, nullptr, 0,
     "Snap output to whole native-pixel multiples."},
    {5, "graphics.linear_filter", "Graphics", "Linear filter", StdKind::Toggle, nullptr, 0,
     "Smooth the final game image."},
    {6, "graphics.texture_filter", "Graphics", "Texture filtering", StdKind::Choice, kTextureFilterChoices, 2,
     "Choose nearest or linear sampling."},
    {16, "graphics.fmv_filter", "Graphics", "FMV filtering", StdKind::Choice, kFmvFilterChoices, 4,
     "Choose how full-motion video is scaled up."},
    {7, "graphics.resolution_scale", "Graphics", "Resolution scale", StdKind::ResolutionScale, nullptr, 0,
     "Set the internal rendering resolution."},
    {8, "graphics.color_correction", "Graphics", "Color correction", StdKind::Toggle, nullptr, 0,
     "Use display-aware handheld color correction."},
    {9, "graphics.lcd_ghosting", "Graphics", "LCD ghosting", StdKind::Toggle, nullptr, 0,
     "Simulate the original LCD response."},
    {10, "audio.enabled", "Audio", "Audio", StdKind::Toggle, nullptr, 0, "Enable or mute game audio output."},
    {11, "audio.volume", "Audio", "Volume", StdKind::Volume, nullptr, 0, "Set the in-game mixer volume."},
    {12, "system.resume", "System", "Resume game", StdKind::Action, nullptr, 0,
     "Close settings and return to the game."},
    {13, "system.save_state", "System", "Save state", StdKind::Action, nullptr, 0, "Save the current state."},
    {14, "system.load_state", "System", "Load state", StdKind::Action, nullptr, 0, "Load the current state slot."},
    {15, "system.reset", "System", "Reset game", StdKind::Action, nullptr, 0, "Reset the emulated machine."},
};

// The shift is done on the 64-bit value, so bit may be 0..63.
bool has_bit(uint64_t flags, int bit) { return ((flags >> bit) & 1u) != 0; }

}  // namespace

// Builds one item array from the flagged standard items followed by the caller's extras, then
// hands it to brenmark_runtime_ui_create. Returns null when nothing is selected or an allocation
// fails, with all of its own arrays released.
extern "C" BrenmarkRuntimeUi* brenmark_runtime_ui_create_standard(const BrenmarkRuntimeUiStandardDesc* desc) {
  if (!desc) return nullptr;
  // Only the bits that name an item take a slot: a stray bit would leave an
  // unwritten item for the renderers to read.
  size_t standard = 0;
  for (const StandardItem& s : kStandardItems) standard += has_bit(desc->standard_flags, s.bit) ? 1 : 0;
  const size_t extra = desc->extra_items ? desc->extra_count : 0;
  // Keeps both the sum and the byte count for the allocation from wrapping. The subtraction cannot
  // go below zero, as standard is at most the length of the short table above.
  if (extra > SIZE_MAX / sizeof(BrenmarkRuntimeUiItem) - standard) return nullptr;
  const size_t total = standard + extra;
  if (total == 0) return nullptr;
  auto* items = static_cast<BrenmarkRuntimeUiItem*>(std::calloc(total, sizeof(BrenmarkRuntimeUiItem)));
  const char** view_labels = nullptr;
  int* view_values = nullptr;
  size_t view_count = 0;
  if (items && has_bit(desc->standard_flags, 2)) {
    view_labels = static_cast<const char**>(std::calloc(3, sizeof(const char*)));
    view_values = static_cast<int*>(std::calloc(3, sizeof(int)));
    if (view_labels && view_values) {
      // Native is offered whatever view_modes says. With view_modes 4 the labels are Native and
      // Adaptive and the values 0 and 2, so a step forward from 2 wraps to 0.
      view_labels[view_count] = desc->native_label ? desc->native_label : "Native";
      view_values[view_count++] = 0;
      if (desc->view_modes & 2) {
        view_labels[view_count] = desc->fixed_label ? desc->fixed_label : "16:9 fixed";
        view_values[view_count++] = 1;
      }
      if (desc->view_modes & 4) {
        view_labels[view_count] = desc->adaptive_label ? desc->adaptive_label : "Adaptive";
        view_values[view_count++] = 2;
      }
    }
  }
  // Checked in one place because any of the three allocations may have failed; free_owned copes
  // with those that are null.
  if (!items || (has_bit(desc->standard_flags, 2) && (!view_labels || !view_values))) {
    free_owned(items, view_labels, view_values);
    return nullptr;
  }
  size_t n = 0;
  for (const StandardItem& s : kStandardItems) {
    if (!has_bit(desc->standard_flags, s.bit)) continue;
    BrenmarkRuntimeUiItem& it = items[n++];
    it.id = s.id;
    it.section = s.section;
    it.label = s.label;
    it.help = s.help;
    switch (s.kind) {
      case StdKind::Toggle:
        it.kind = BRENMARK_RUNTIME_UI_TOGGLE;
        it.min = 0;
        it.max = 1;
        it.step = 1;
        break;
      case StdKind::WindowScale:
      case StdKind::ResolutionScale: {
        const int limit = s.kind == StdKind::WindowScale ? desc->window_scale_max : desc->resolution_scale_max;
        it.kind = BRENMARK_RUNTIME_UI_RANGE;
        it.min = 1;
        // A limit of zero or less means the host set none, and the scale then runs from 1 to 8.
        it.max = limit < 1 ? 8 : limit;
        it.step = 1;
        break;
      }
      case StdKind::Volume:
        it.kind = BRENMARK_RUNTIME_UI_RANGE;
        it.min = 0;
        it.max = 100;
        it.step = 5;
        break;
      case StdKind::Choice:
        it.kind = BRENMARK_RUNTIME_UI_CHOICE;
        it.min = 0;
        // The values are the label indices themselves: three choices give 0..2, and no value table
        // is needed.
        it.max = static_cast<int>(s.choice_count) - 1;
        it.step = 1;
        it.choice_labels = s.choices;
        it.choice_count = s.choice_count;
        break;
      case StdKind::ViewMode:
        // The values stay 0, 1, 2 whichever modes are offered.
        it.kind = BRENMARK_RUNTIME_UI_CHOICE;
        it.min = 0;
        it.max = 2;
        it.step = 1;
        it.choice_labels = view_labels;
        it.choice_count = view_count;
        it.choice_values = view_values;
        break;
      case StdKind::Action:
        // The range and choice fields stay zero from calloc; an action does not use them.
        it.kind = BRENMARK_RUNTIME_UI_ACTION;
        break;
    }
  }
  // Extras are copied as plain structures, so the strings and tables they point to remain the
  // caller's and must outlive the menu.
  if (extra) std::memcpy(items + n, desc->extra_items, extra * sizeof(BrenmarkRuntimeUiItem));
  BrenmarkRuntimeUiDesc base = desc->base;
  // Whatever items the caller put in base are replaced; only its callbacks and other settings
  // carry over.
  base.items = items;
  base.item_count = total;
  BrenmarkRuntimeUi* ui = brenmark_runtime_ui_create(&base);
  if (!ui) {
    free_owned(items, view_labels, view_values);
    return nullptr;
  }
  // Ownership passes to the menu only after it was created, so the failure path above frees the
  // arrays once and destroy frees them otherwise.
  ui->owned_items = items;
  ui->owned_labels = view_labels;
  ui->owned_values = view_values;
  return ui;
}
