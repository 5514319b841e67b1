/*
 * Runs the native file dialogs and hands the chosen path back in the caller's buffer. Each picker
 * empties the buffer, fills a request and passes it to pick, which checks the path before copying
 * it. launcher_try_pick_file then tests the extension as well, and launcher_pick_file narrows its
 * three-way answer to 1 or 0. The refusal reason and the headless flag are shared without a lock,
 * so the calls belong on one thread.
 */
#include "launcher/launcher_pickers.h"

#include <cstring>
#include <string>

#include "config/config_values.h"
#include "launcher/launcher_notices.h"
#include "platform/file_picker.h"

namespace {

bool s_headless = false;
// Points at string literals only, so nothing is freed and a pointer handed out earlier stays
// valid.
const char* s_refusal = "";

// Refused means launcher_pick_problem rejected the path. A wrong extension still counts as Chosen
// here and is handled later by launcher_try_pick_file.
enum class Pick { Chosen, Cancelled, Refused };

std::string title_or(const char* title, const char* fallback) { return title ? title : fallback; }

// The caller's patterns as the dialog's one filter; none when it has none.
void add_filter(platform::PickerRequest* r, const char* const* patterns, int count, const char* description) {
  if (!patterns || count <= 0) return;
  platform::PickerFilter f;
  for (int i = 0; i < count; ++i) {
    if (patterns[i] && *patterns[i]) f.patterns.push_back(patterns[i]);
  }
  if (f.patterns.empty()) return;
  // Without a description the first usable pattern is the label: "*.cue" and "*.bin" show as
  // "*.cue".
  f.label = description && *description ? description : f.patterns.front();
  r->filters.push_back(std::move(f));
}

// Runs the dialog into buffer (already emptied); a path the launcher cannot
// use is refused with its reason.
Pick pick(const platform::PickerRequest& request, char* buffer, size_t size) {
  // Cleared before the dialog runs, so a cancel cannot report the reason of an earlier refusal.
  // The pickers' bad-buffer returns come before this and leave the old reason in place.
  s_refusal = "";
  const platform::PickerAnswer a = platform::run_file_picker(request);
  if (!a.chosen) return Pick::Cancelled;
  if (const char* why = launcher_pick_problem(a.path.c_str(), size)) {
    s_refusal = why;
    return Pick::Refused;
  }
  std::memcpy(buffer, a.path.c_str(), a.path.size() + 1);
  return Pick::Chosen;
}

bool ascii_iequal(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char ca = *a, cb = *b;
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  // True only if both strings ended together: ".cu" against ".cue" leaves an 'e' and fails.
  return *a == *b;
}

// The extension test: the text from the file name's last '.' against
// "*.ext" patterns (ignoring ASCII case); "*" and "*.*" take any file.
bool extension_allowed(const char* path, const char* const* patterns, int count) {
  // The search for the dot starts after the last separator of either kind, so "/games.v2/disc" has
  // no extension.
  const char* name = path;
  for (const char* p = path; *p; ++p) {
    if (*p == '/' || *p == '\\') name = p + 1;
  }
  const char* ext = std::strrchr(name, '.');
  for (int i = 0; i < count; ++i) {
    const char* pat = patterns[i];
    if (!pat || !*pat) continue;
    if (std::strcmp(pat, "*") == 0 || std::strcmp(pat, "*.*") == 0) return true;
    // pat + 1 keeps the dot, so "*.cue" compares ".cue" with the ".CUE" of "Disc.CUE" and matches.
    if (ext && pat[0] == '*' && pat[1] == '.' && pat[2] && ascii_iequal(pat + 1, ext)) return true;
  }
  return false;
}

}  // namespace

extern "C" {

const char* launcher_pick_problem(const char* path, size_t size) {
  if (!path) return LAUNCHER_PICK_TOO_LONG;
  const size_t n = std::strlen(path);
  // size includes the terminator: a 256-byte buffer takes a path of at most 255 bytes.
  if (n >= size) return LAUNCHER_PICK_TOO_LONG;
  if (!PSXBrenmarkV4::valid_utf8(std::string_view(path, n))) return LAUNCHER_PICK_NOT_UTF8;
  return nullptr;
}

const char* launcher_pick_refusal(void) { return s_refusal; }

void launcher_pickers_set_headless(int headless) { s_headless = headless != 0; }

int launcher_native_file_picker_available(void) { return platform::file_picker_available() ? 1 : 0; }

int launcher_pick_rom(char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  platform::PickerRequest r;
  r.title = "Select game file";
  return pick(r, buffer, size) == Pick::Chosen;
}

int launcher_pick_folder(const char* title, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  platform::PickerRequest r;
  r.kind = platform::PickerKind::Folder;
  r.title = title_or(title, "Select folder");
  return pick(r, buffer, size) == Pick::Chosen;
}

int launcher_try_pick_file(const char* title, const char* const* patterns, int pattern_count,
                           const char* filter_description, char* buffer, size_t size) {
  if (!buffer || size == 0) return -1;
  buffer[0] = '\0';
  platform::PickerRequest r;
  r.title = title_or(title, "Select file");
  add_filter(&r, patterns, pattern_count, filter_description);
  const Pick p = pick(r, buffer, size);
  if (p == Pick::Refused) return -1;
  if (p == Pick::Cancelled) return 0;
  if (pattern_count <= 0 || !patterns) return 1;
  if (buffer[0] && extension_allowed(buffer, patterns, pattern_count)) return 1;
  // Reached when the dialog returned a file outside the patterns. The buffer is emptied afterwards
  // so that 0 never comes with a path, and launcher_pick_refusal stays "" because the warning has
  // already given the reason.
  launcher_notice_warn(title && *title ? title : "Select file", LAUNCHER_PICKER_REFUSAL, s_headless ? 1 : 0);
  buffer[0] = '\0';
  return 0;
}

int launcher_pick_file(const char* title, const char* const* patterns, int pattern_count,
                       const char* filter_description, char* buffer, size_t size) {
  return launcher_try_pick_file(title, patterns, pattern_count, filter_description, buffer, size) == 1;
}

int launcher_pick_save_file(const char* title, const char* const* patterns, int pattern_count,
                            const char* filter_description, char* buffer, size_t size) {
  if (!buffer || size == 0) return 0;
  buffer[0] = '\0';
  platform::PickerRequest r;
  r.kind = platform::PickerKind::Save;
  r.title = title_or(title, "Save file");
  add_filter(&r, patterns, pattern_count, filter_description);
  // No extension test follows a save, so the patterns only shape the dialog's filter.
  return pick(r, buffer, size) == Pick::Chosen;
}

}  // extern "C"
