/*
 * Lets the user pick a file or folder, through the desktop's dialog when there is one and
 * otherwise through a browser drawn with ImGui, and hands the result to the model. A request
 * either applies the desktop's answer at once or fills the shared picker state, which the draw
 * function then shows and edits each frame until a pick is accepted or cancelled. A table indexed
 * by picker kind decides titles, refusal texts and what counts as a valid pick. Slot targets must
 * be set before a request for a disc, card or cartridge slot, since both the start folder and the
 * final hand-over read them.
 */
#include "launcher/ui/file_browser.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "launcher/launcher_bios.h"
#include "launcher/launcher_cards.h"
#include "launcher/launcher_consoles.h"
#include "launcher/launcher_jobs.h"
#include "launcher/launcher_model.h"
#include "launcher/launcher_pickers.h"
#include "launcher/launcher_rom_patch.h"
#include "launcher/ui/imgui_compat.h"
#include "launcher/ui/launcher_i18n.h"
#include "launcher/ui/widgets.h"

BuiltinPickerState g_rom_picker;
// -1 means no slot is chosen. The hand-over puts a target back to -1 once used, so a later pick
// cannot land in the same slot by accident.
int g_disc_slot_target = -1;
int g_card_slot_target = -1;
int g_tpak_slot_target = -1;
char g_pick_buf[512];

namespace {

// Decides how a selection is checked and which desktop dialog may serve it; NewFile goes straight
// to the built-in browser.
enum class PickMode { ExistingFile, NewFile, Folder };

struct PickerKindInfo {
  const char* default_title;
  const char* refusal;
  PickMode mode;
  size_t path_bytes; /* the buffer a pick goes to, NUL included */
};

// Rows are found by kind number, so their order must match BuiltinPickerKind. A kind added without
// a row would leave null texts here.
const PickerKindInfo kKinds[kBuiltinPickerKindCount] = {
    {"Select game file", "Select an existing file matching this game's file types.", PickMode::ExistingFile, 512},
    {"Select BIOS file", "Select an existing BIOS image (.bin / .rom).", PickMode::ExistingFile, 512},
    {"Select toolchain zip", "Select an existing toolchain .zip archive.", PickMode::ExistingFile, 512},
    {"Select game file", "Select an existing file matching this game's file types.", PickMode::ExistingFile, 512},
    {"Select memory card image", "Select an existing memory card image (.mcd / .mcr / .mc).", PickMode::ExistingFile,
     512},
    {"Create new memory card", "Choose a new memory card file name.", PickMode::NewFile, 512},
    {"Import SRAM save", "Select an existing battery save (.srm / .sav).", PickMode::ExistingFile, 512},
    {"Select GLSL shader", "Select an existing shader file (.glsl / .glslp).", PickMode::ExistingFile, 512},
    {"Select MSU-1 music folder", "Open an existing folder, then use it.", PickMode::Folder, 512},
    {"Select HD pack folder (contains hires.txt)", "Open an existing folder, then use it.", PickMode::Folder, 512},
    {"Select disc (.cue/.bin/.car)", "Select an existing disc image.", PickMode::ExistingFile, 512},
    {"Select Game Boy cartridge", "Select an existing Game Boy cartridge (.gb / .gbc).", PickMode::ExistingFile, 512},
    {"Select battery save", "Select an existing battery save (.sav / .srm).", PickMode::ExistingFile, 512},
    {"Select ROM patch", "Select an existing ROM patch (.ips / .ips32 / .bps).", PickMode::ExistingFile, 512},
    {"Install Mod Package", "Select an existing mod package file.", PickMode::ExistingFile, 1024},
    {"Select file", "Select an existing file of the kind this mod asks for.", PickMode::ExistingFile, 1024},
    {"Select folder", "Open an existing folder, then use it.", PickMode::Folder, 1024},
};

const PickerKindInfo& kind_info(int kind) {
  // A number outside the table falls back to the Game row, so callers always get valid texts.
  return kKinds[(kind >= 0 && kind < kBuiltinPickerKindCount) ? kind : Game];
}

// Changes only A to Z, whatever the locale, so the bytes of UTF-8 names stay intact.
char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lowered(const char* s, size_t n) {
  std::string r(s, n);
  for (char& c : r) c = lower_ascii(c);
  return r;
}

// A path ending in a slash gives an empty name, which the new-file check relies on to refuse it.
const char* base_name(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

bool is_regular_file(const char* path) {
  // stat follows links, so a link to a file counts as a file. Null and empty paths give false,
  // which lets callers pass getenv results directly.
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_folder(const char* path) {
  struct stat st;
  return path && path[0] && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

std::string current_folder() {
  char buf[4096];
  return getcwd(buf, sizeof buf) ? std::string(buf) : std::string(".");
}

/* The folder part of a path ("" for a bare name; "/" for a name at the
 * root), trailing slashes ignored. */
std::string parent_of(const std::string& path) {
  std::string p = path;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  // "/a/b/" gives "/a", "/a" gives "/", and "/" stays "/", so going up from the root is harmless.
  if (p == "/") return p;
  const size_t slash = p.rfind('/');
  if (slash == std::string::npos) return "";
  if (slash == 0) return "/";
  return p.substr(0, slash);
}

std::string join(const std::string& folder, const char* name) {
  std::string r = folder;
  // Avoids a double slash at the root: "/" and "a" give "/a". An empty folder would also give
  // "/a", so the listing passes "." instead.
  if (r.empty() || r.back() != '/') r += '/';
  return r + name;
}

void set_text(char* dst, size_t size, const char* text) { lng_copy_utf8(dst, size, text); }

void close_browser(bool close_popup) {
  // Closing a popup is only valid while one is being drawn, so a caller that embeds the browser in
  // a view passes false.
  g_rom_picker.open = false;
  if (close_popup) ImGui::CloseCurrentPopup();
}

bool tpak_slot_ok(const LauncherModel* m) {
  return g_tpak_slot_target >= 0 && g_tpak_slot_target < m->tpak_slot_count;
}

/* The model's current file for a kind: where its browser starts. */
const char* model_start_path(LauncherModel* m, int kind) {
  switch (kind) {
    case Game:
      return m->rom_path;
    case Bios:
      return m->settings.bios_path;
    case ToolchainZip:
      return m->tc_zip_path;
    case CardOpen:
    case CardCreate:
      // An unset or out-of-range slot gives null, which the start search treats as having no
      // current file.
      return g_card_slot_target >= 0 && g_card_slot_target < 2 ? m->settings.memcard_path[g_card_slot_target] : nullptr;
    case ShaderFile:
      return m->settings.shader_path;
    case Msu1Folder:
      return m->settings.msu1_dir;
    case HdPackFolder:
      return m->settings.hdpack_dir;
    case PrepareDisc:
      return m->rom_path;
    case TpakCartridge:
      return tpak_slot_ok(m) ? m->settings.tpak_rom[g_tpak_slot_target] : nullptr;
    case TpakSave:
      return tpak_slot_ok(m) ? m->settings.tpak_save[g_tpak_slot_target] : nullptr;
    case RomPatch:
      return m->settings.rom_patch_path;
    default:
      return nullptr;
  }
}

/* Hands a pick to the model; false keeps the browser open (a new card that
 * could not be made, *why then saying why). */
bool apply_pick(LauncherModel* m, int kind, const char* path, const char** why = nullptr) {
  // With no model there is nothing to apply, and true lets the browser close.
  if (!m) return true;
  switch (kind) {
    case Bios:
      launcher_model_request_bios_path(m, path);
      return true;
    case ToolchainZip:
      lng_copy_utf8(m->tc_zip_path, sizeof m->tc_zip_path, path);
      // A newly picked archive clears the model's error text along with replacing the path.
      m->error_text[0] = '\0';
      return true;
    case DiscEntry:
      if (g_disc_slot_target >= 0) launcher_model_set_disc_path(m, g_disc_slot_target, path);
      g_disc_slot_target = -1;
      return true;
    case CardOpen:
      if (g_card_slot_target >= 0 && g_card_slot_target < 2) launcher_model_set_memcard_path(m, g_card_slot_target, path);
      g_card_slot_target = -1;
      return true;
    case CardCreate: {
      if (g_card_slot_target < 0 || g_card_slot_target > 1) return true;
      // Only a result of 1 means the card was made. On failure the slot target is kept, so another
      // name can be tried for the same slot. The reason points into the model's own note, and the
      // caller copies it at once.
      if (launcher_model_new_memcard(m, g_card_slot_target, path) != 1) {
        if (why && m->memcard_note[g_card_slot_target][0]) *why = m->memcard_note[g_card_slot_target];
        return false;
      }
      g_card_slot_target = -1;
      return true;
    }
    case SramImport:
      launcher_model_import_sram(m, path);
      return true;
    case ShaderFile:
      launcher_model_set_shader_path(m, path);
      return true;
    case Msu1Folder:
      launcher_model_set_msu1_dir(m, path);
      return true;
    case HdPackFolder:
      launcher_model_set_hdpack_dir(m, path);
      return true;
    case PrepareDisc:
      launcher_model_start_prepare_disc(m, path);
      return true;
    case TpakCartridge:
    case TpakSave:
      if (tpak_slot_ok(m)) {
        if (kind == TpakCartridge) {
          launcher_model_set_tpak_rom(m, g_tpak_slot_target, path);
        } else {
          launcher_model_set_tpak_save(m, g_tpak_slot_target, path);
        }
      }
      g_tpak_slot_target = -1;
      return true;
    case RomPatch:
      launcher_model_set_rom_patch(m, path);
      return true;
    case ModPackage:
    case ModOwnerFile:
    case ModOwnerFolder:
      return true;  // these come with a continuation
    // Game and RomPicker-like kinds without a case of their own set the game file.
    default:
      launcher_model_set_rom(m, path);
      return true;
  }
}

/* The browser's pick goes to the request's continuation when it has one. */
bool take_pick(LauncherModel* m, const char* path, const char** why) {
  // A continuation reports only success or failure, so when it refuses a pick the user sees the
  // kind's general refusal text.
  if (g_rom_picker.then) return m ? g_rom_picker.then(m, path) : true;
  return apply_pick(m, g_rom_picker.kind, path, why);
}

/* Checks a "Use selected file" and applies it; false keeps the browser open
 * with the reason: a path the launcher cannot use, what the model said, else
 * the kind's refusal text. */
bool accept_selection(LauncherModel* model) {
  const PickerKindInfo& info = kind_info(g_rom_picker.kind);
  // Starts with the general refusal; a path problem or the model's reason replaces it when there
  // is one.
  const char* why = info.refusal;
  bool ok;
  if (info.mode == PickMode::Folder) {
    // A folder kind takes the folder being listed.
    const char* folder = g_rom_picker.folder;
    const char* problem = folder[0] ? launcher_pick_problem(folder, info.path_bytes) : nullptr;
    if (problem) why = problem;
    // The hand-over comes last in the chain because it changes the model; every check must pass
    // first.
    ok = folder[0] && !problem && is_folder(folder) && take_pick(model, folder, &why);
  } else {
    const char* sel = g_rom_picker.selected;
    const char* problem = sel[0] ? launcher_pick_problem(sel, info.path_bytes) : nullptr;
    if (problem) why = problem;
    // The field can be typed into, so the name is tested against the patterns again even though
    // the listing was already filtered.
    ok = sel[0] && !problem && builtin_picker_matches(sel);
    if (ok && info.mode == PickMode::ExistingFile) ok = is_regular_file(sel);
    if (ok && info.mode == PickMode::NewFile) {
      // A new name only, in a folder that exists: never an existing file.
      struct stat st;
      const std::string folder = parent_of(sel);
      // lstat does not follow links, so a dangling link counts as an existing name. Only ENOENT
      // proves the name is free; any other error, such as denied access, refuses it. A bare name
      // has no folder part, so "." is checked instead.
      ok = base_name(sel)[0] && lstat(sel, &st) != 0 && errno == ENOENT &&
           is_folder(folder.empty() ? "." : folder.c_str());
    }
    if (ok) ok = take_pick(model, sel, &why);
  }
  if (!ok) set_text(g_rom_picker.message, sizeof g_rom_picker.message, why);
  return ok;
}

}  // namespace

const char* builtin_picker_default_title(int kind) { return kind_info(kind).default_title; }

bool builtin_picker_is_folder_kind(int kind) { return kind_info(kind).mode == PickMode::Folder; }

const char* builtin_picker_refusal(int kind) { return kind_info(kind).refusal; }

bool picker_name_matches(const std::vector<std::string>& patterns, const char* path) {
  // No patterns means every name is accepted.
  if (patterns.empty()) return true;
  const char* name = base_name(path ? path : "");
  const std::string n = lowered(name, std::strlen(name));
  for (const std::string& raw : patterns) {
    const std::string p = lowered(raw.data(), raw.size());
    if (p.empty() || p == "*" || p == "*.*") return true;
    // Only a leading star is a wildcard, and the rest must match the end of the name. "*.cue" has
    // a tail of 4, so "GAME.CUE" passes once both are lowered. The size test keeps the subtraction
    // from wrapping on short names. A pattern without a leading star must equal the whole name.
    if (p[0] == '*') {
      const size_t tail = p.size() - 1;
      if (n.size() >= tail && n.compare(n.size() - tail, tail, p, 1, tail) == 0) return true;
    } else if (n == p) {
      return true;
    }
  }
  return false;
}

bool builtin_picker_matches(const char* path) { return picker_name_matches(g_rom_picker.patterns, path); }

bool picker_list_folder(const char* folder, const std::vector<std::string>& patterns, std::vector<PickerEntry>* rows) {
  rows->clear();
  // O_DIRECTORY makes the open fail on anything but a folder, and O_CLOEXEC keeps the descriptor
  // out of programs started later.
  const int dfd = open(folder && folder[0] ? folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A folder that denies access gives true with no rows; other failures give false.
  if (dfd < 0) return errno == EACCES || errno == EPERM;
  // On success the stream owns the descriptor and closedir releases it, so only the failure path
  // closes it by hand.
  DIR* dir = fdopendir(dfd);
  if (!dir) {
    close(dfd);
    return false;
  }
  const std::string base = folder && folder[0] ? folder : ".";
  while (const dirent* e = readdir(dir)) {
    const char* name = e->d_name;
    // Skips just "." and ".."; other names that begin with a dot are listed.
    if (name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'))) continue;
    bool dir_entry = e->d_type == DT_DIR;
    // The entry type does not say what a link points to, and some file systems report no type, so
    // these are looked up. Links are followed, so a link to a folder can be opened, and a broken
    // link is left out.
    if (e->d_type == DT_LNK || e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (fstatat(dfd, name, &st, 0) != 0) continue;
      dir_entry = S_ISDIR(st.st_mode);
    }
    // Folders ignore the patterns, or the user could not move through them.
    if (!dir_entry && !picker_name_matches(patterns, name)) continue;
    PickerEntry row;
    row.path = join(base, name);
    row.key = lowered(name, std::strlen(name));
    row.is_folder = dir_entry;
    rows->push_back(std::move(row));
  }
  closedir(dir);
  // Folders come first, then names without regard to ASCII case. The lowered key is made once per
  // row instead of at each comparison.
  std::sort(rows->begin(), rows->end(), [](const PickerEntry& a, const PickerEntry& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    return a.key < b.key;  // std::string compares bytes as unsigned char
  });
  return true;
}

// Keeps a single listing shared by all callers. The returned rows stay valid until a later call
// reads a folder again, so they should not be held across calls.
bool picker_list_folder_cached(const char* folder, const std::vector<std::string>& patterns,
                               const std::vector<PickerEntry>** rows) {
  // The listing is read again whenever the folder text, the patterns or the
  // folder itself change (an entry added, removed or renamed moves its
  // modification time); otherwise the last one serves the frame.
  static std::string s_folder;
  static std::vector<std::string> s_patterns;
  static struct stat s_stat;
  static bool s_valid = false;
  static bool s_ok = false;
  static std::vector<PickerEntry> s_rows;
  struct stat st;
  const bool have = stat(folder && folder[0] ? folder : ".", &st) == 0;
  // Device and inode notice another folder appearing under the same path. The change time also
  // moves when permissions change, which leaves the modification time alone.
  const bool same = s_valid && have && s_folder == folder && s_patterns == patterns && st.st_dev == s_stat.st_dev &&
                    st.st_ino == s_stat.st_ino && st.st_mtim.tv_sec == s_stat.st_mtim.tv_sec &&
                    st.st_mtim.tv_nsec == s_stat.st_mtim.tv_nsec && st.st_ctim.tv_sec == s_stat.st_ctim.tv_sec &&
                    st.st_ctim.tv_nsec == s_stat.st_ctim.tv_nsec;
  if (!same) {
    // The stamp was taken before reading, so an entry added in between makes the next call see a
    // newer stamp and read again.
    s_ok = picker_list_folder(folder, patterns, &s_rows);
    s_folder = folder ? folder : "";
    s_patterns = patterns;
    // A folder that could not be examined is not treated as cached, so it is tried again on the
    // next call and shows up once it exists.
    s_valid = have;
    if (have) s_stat = st;
  }
  *rows = &s_rows;
  return s_ok;
}

std::string picker_parent_folder(const char* folder) { return parent_of(folder ? folder : ""); }

// Tries the model's current file, then for Game the disc hint variable, then the folder holding
// the AppImage, then HOME, and last the working directory. The first usable one wins.
void picker_start_location(LauncherModel* model, int kind, std::string* folder, std::string* selected) {
  std::string start;
  const char* from_model = model ? model_start_path(model, kind) : nullptr;
  // A remembered path that no longer exists is passed over. A remembered folder is used only for
  // folder kinds.
  if (from_model && (is_regular_file(from_model) || (builtin_picker_is_folder_kind(kind) && is_folder(from_model)))) {
    start = from_model;
  }
  if (start.empty() && kind == Game) {
    const char* hint = std::getenv("BRENMARK_DISC_HINT");
    if (is_regular_file(hint)) start = hint;
  }
  if (start.empty()) {
    const char* appimage = std::getenv("BRENMARK_APPIMAGE_PATH");
    if (appimage) {
      const std::string parent = parent_of(appimage);
      if (is_folder(parent.c_str())) start = parent;
    }
  }
  if (start.empty()) {
    const char* home = std::getenv("HOME");
    start = home ? home : current_folder();
  }
  selected->clear();
  // A file is split into its folder and the selection: "/games/a.cue" opens "/games" with that
  // file already selected.
  if (is_regular_file(start.c_str())) {
    *selected = start;
    start = parent_of(start);
  }
  // A bare file name has an empty folder part and so ends up in the working directory, as does a
  // HOME that is not a folder.
  if (start.empty() || !is_folder(start.c_str())) start = current_folder();
  *folder = start;
}

void request_file_picker(LauncherModel* model, BuiltinPickerKind kind, const char* title, const char* const* patterns,
                         int pattern_count, const char* description, bool embedded) {
  // The desktop's dialogs serve kinds that pick an existing file or folder;
  // a path one gave that cannot be used opens the browser, which says why.
  std::string refusal;
  if (kind_info(kind).mode == PickMode::Folder && launcher_native_file_picker_available()) {
    if (launcher_pick_folder(title, g_pick_buf, sizeof g_pick_buf) == 1) {
      // The result can be ignored: only card creation can return false, and that kind does not use
      // the desktop dialogs.
      if (model) apply_pick(model, kind, g_pick_buf);
      return;
    }
    refusal = launcher_pick_refusal();
    // No pick and no refusal text ends the request without opening the browser.
    if (refusal.empty()) return;
  } else if (kind_info(kind).mode == PickMode::ExistingFile && launcher_native_file_picker_available()) {
    const int r = launcher_try_pick_file(title, patterns, pattern_count, description,
                                         g_pick_buf, sizeof g_pick_buf);
    // 0 ends the request with nothing picked and 1 is a pick. Any other result goes on to the
    // built-in browser, with the refusal text if there is one.
    if (r == 0) return;
    if (r == 1) {
      if (model) apply_pick(model, kind, g_pick_buf);
      return;
    }
    refusal = launcher_pick_refusal();
  }
  open_builtin_picker(model, kind, title, patterns, pattern_count, description, nullptr);
  // Opening resets the whole picker state, so the embedded flag and the message have to be set
  // afterwards.
  g_rom_picker.embedded = embedded;
  if (!refusal.empty()) set_text(g_rom_picker.message, sizeof g_rom_picker.message, refusal.c_str());
}

void open_builtin_picker(LauncherModel* model, BuiltinPickerKind kind, const char* title, const char* const* patterns,
                         int pattern_count, const char* description, BuiltinPickerThen then) {
  // Starts from a blank state so that no pattern, message or continuation of an earlier request
  // remains. Patterns are copied into strings, so the caller's array need not outlive the call.
  g_rom_picker = BuiltinPickerState();
  g_rom_picker.open = true;
  g_rom_picker.kind = kind;
  g_rom_picker.then = then;
  set_text(g_rom_picker.title, sizeof g_rom_picker.title,
           (title && title[0]) ? title : builtin_picker_default_title(kind));
  if (patterns) {
    for (int i = 0; i < pattern_count; ++i) {
      if (patterns[i]) g_rom_picker.patterns.emplace_back(patterns[i]);
    }
  }
  if (description) g_rom_picker.description = description;
  std::string folder;
  std::string selected;
  picker_start_location(model, kind, &folder, &selected);
  set_text(g_rom_picker.folder, sizeof g_rom_picker.folder, folder.c_str());
  set_text(g_rom_picker.selected, sizeof g_rom_picker.selected, selected.c_str());
  // A one-time request: the next draw of a file kind moves the keyboard focus to the file field
  // and clears it.
  g_rom_picker.focus_file = true;
}

// Draws one frame and acts on it in order: the folder field and buttons may change the folder, the
// listing is fetched for the result, clicks are applied after the list, and the accept button
// checks the selection last.
void draw_builtin_rom_picker_contents(LauncherModel* model, const LauncherTheme& theme, bool close_popup) {
  BuiltinPickerState& p = g_rom_picker;
  const bool folder_kind = builtin_picker_is_folder_kind(p.kind);
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(theme.accent));
  ImGui::TextUnformatted(p.title);
  ImGui::PopStyleColor();
  ImGui::PushStyleColor(ImGuiCol_Text, lng_col(theme.text_muted));
  ImGui::TextUnformatted("Built-in browser (no desktop file-picker service required)");
  if (!p.description.empty()) ImGui::Text("Showing: %s", p.description.c_str());
  ImGui::PopStyleColor();
  ImGui::Dummy(ImVec2(0.0f, 6.0f));

  ImGui::AlignTextToFramePadding();
  ImGui::TextUnformatted(launcher_i18n_text("Folder"));
  ImGui::SameLine();
  ImGui::SetNextItemWidth(std::min(500.0f, ImGui::GetContentRegionAvail().x));
  // Enter only updates the message; it is not needed to refresh the listing.
  if (ImGui::InputText("##builtin_picker_directory", p.folder, sizeof p.folder,
                       ImGuiInputTextFlags_EnterReturnsTrue)) {
    if (is_folder(p.folder)) {
      p.message[0] = '\0';
    } else {
      set_text(p.message, sizeof p.message, "That folder does not exist or cannot be opened.");
    }
  }
  if (ImGui::Button("Up", ImVec2(82.0f, 30.0f))) {
    const std::string parent = picker_parent_folder(p.folder);
    // A bare relative name has no parent, so the button does nothing there. When the folder does
    // change, the selection is cleared because it belonged to the old one.
    if (!parent.empty()) {
      set_text(p.folder, sizeof p.folder, parent.c_str());
      p.selected[0] = '\0';
      p.message[0] = '\0';
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Home", ImVec2(82.0f, 30.0f))) {
    if (const char* home = std::getenv("HOME")) {
      set_text(p.folder, sizeof p.folder, home);
      p.selected[0] = '\0';
      p.message[0] = '\0';
    }
  }

  // The listing follows the field's text.
  const std::vector<PickerEntry>* listed = nullptr;
  // A message already set, such as why a desktop pick was refused, is kept rather than replaced.
  if (!picker_list_folder_cached(p.folder, p.patterns, &listed) && !p.message[0]) {
    set_text(p.message, sizeof p.message, "Unable to open this folder.");
  }
  // The call above sets the pointer even when it fails, so it can be used without a check.
  const std::vector<PickerEntry>& rows = *listed;
  std::string go_to;
  std::string pick;
  // 300 px of entries, less on a short screen so the buttons stay in view.
  const float list_h = std::clamp(ImGui::GetMainViewport()->Size.y - 360.0f, 120.0f, 300.0f);
  if (ImGui::BeginChild("##builtin_picker_entries", ImVec2(0.0f, list_h), true)) {
    // Only the rows in view are built, which keeps large folders cheap to draw.
    ImGuiListClipper clipper;
    clipper.Begin(static_cast<int>(rows.size()));
    while (clipper.Step()) {
      for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
        const PickerEntry& e = rows[static_cast<size_t>(i)];
        const char* name = base_name(e.path.c_str());
        std::string label = e.is_folder ? std::string("[Folder] ") + name : std::string(name);
        // ImGui hides what follows "##" but uses it for the widget's identity, so the full path
        // keeps rows apart.
        label += "##";
        label += e.path;
        const bool sel = !e.is_folder && e.path == p.selected;
        // A folder pick shows the files for orientation only.
        ImGui::BeginDisabled(folder_kind && !e.is_folder);
        // One click on a folder opens it, while a click on a file only selects it. Both are noted
        // here and applied after the loop, so folder and selection stay the same for all rows of
        // the frame.
        if (ImGui::Selectable(label.c_str(), sel, ImGuiSelectableFlags_AllowDoubleClick)) {
          (e.is_folder ? go_to : pick) = e.path;
        }
        ImGui::EndDisabled();
      }
    }
  }
  // Needed even when BeginChild returned false, as ImGui requires the pair to match.
  ImGui::EndChild();
  // A listed path longer than its field is refused, never cut.
  if (!go_to.empty()) {
    // Strictly less leaves room for the closing NUL.
    if (go_to.size() < sizeof p.folder) {
      set_text(p.folder, sizeof p.folder, go_to.c_str());
      p.selected[0] = '\0';
      p.message[0] = '\0';
    } else {
      set_text(p.message, sizeof p.message, LAUNCHER_PICK_TOO_LONG);
    }
  } else if (!pick.empty()) {
    if (pick.size() < sizeof p.selected) {
      set_text(p.selected, sizeof p.selected, pick.c_str());
      p.message[0] = '\0';
    } else {
      set_text(p.message, sizeof p.message, LAUNCHER_PICK_TOO_LONG);
    }
  }

  if (!folder_kind) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(launcher_i18n_text("File"));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(-1.0f);
    if (p.focus_file) {
      // Gives focus to the widget that follows, so it must come right before the input field.
      // Clearing the flag stops it from taking the focus back every frame.
      ImGui::SetKeyboardFocusHere();
      p.focus_file = false;
    }
    ImGui::InputText("##builtin_picker_selected", p.selected, sizeof p.selected);
  }
  if (p.message[0]) {
    ImGui::PushStyleColor(ImGuiCol_Text, lng_col(theme.warn));
    ImGui::TextWrapped("%s", p.message);
    ImGui::PopStyleColor();
  }
  ImGui::Dummy(ImVec2(0.0f, 6.0f));
  if (ImGui::Button(folder_kind ? "Use this folder" : "Use selected file", ImVec2(180.0f, 34.0f))) {
    // On refusal the browser stays open, and the reason appears in the next frame because the
    // message is drawn above this button.
    if (accept_selection(model)) close_browser(close_popup);
  }
  ImGui::SameLine();
  // Closes without handing anything to the model or to the continuation.
  if (ImGui::Button(launcher_i18n_text("Cancel"), ImVec2(110.0f, 34.0f))) close_browser(close_popup);
}
