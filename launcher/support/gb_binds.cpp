/*
 * Keeps one in-memory table of Game Boy key codes, loaded on first use and mirrored to a text
 * file. The first get, set or reset fills the table with defaults and lets the file's lines
 * override them; after that reads come from memory, while set and reset change the table first and
 * then patch the file. The loaded flag does not record a path, so a later call with another path
 * still sees the table from the first load.
 */
#include "launcher/support/gb_binds.h"

#include <cstring>
#include <string>
#include <vector>

#include "config/key_names.h"
#include "config/ini_lines.h"
#include "launcher/support/bind_file.h"

namespace {

using namespace PSXBrenmark;

const char* const kGbActionName[BUI_GB_ACTIONS] = {"up", "down", "left", "right", "a", "b", "start", "select"};
const int kGbDefaults[BUI_GB_ACTIONS] = {82, 81, 80, 79, 29, 27, 40, 42};

int s_gb_binds[BUI_GB_ACTIONS];
int s_gb_binds_init;

std::string action_key(int action) { return std::string("keyboard.") + kGbActionName[action] + ".0"; }

// Sections are not the store's business: only the eight keys count.
void read_text(const std::string& text) {
  for_each_ini_entry(
      text, [](const std::string&, bool) {},
      [](const std::string& key, const std::string& value) {
        for (int a = 0; a < BUI_GB_ACTIONS; ++a) {
          if (key != action_key(a)) continue;
          int code = 0;
          if (value.compare(0, 4, "key:") == 0) {
            // A number that is no key code reads as unbound.
            s_gb_binds[a] = bind_parse_int(value.substr(4), 0, KEY_CODE_MOUSE_LAST, &code) ? code : 0;
          } else if (value == "none") {
            s_gb_binds[a] = 0;
          }
          return;
        }
      });
}

// The eight lines replaced where they stand, the missing ones appended.
void gb_write_prefs(const char* path) {
  std::string text;
  // An unreadable file ends the write here, because rebuilding it from empty text would drop the
  // other settings in it. A missing file goes on.
  if (bind_file_read(path, &text) == BindFileState::kUnreadable) return;
  std::vector<std::string> lines = bind_file_lines(text);
  for (int a = 0; a < BUI_GB_ACTIONS; ++a) {
    const std::string key = action_key(a);
    // Code 0 stands for unbound: action "a" with code 29 gives "keyboard.a.0=key:29", with code 0
    // "keyboard.a.0=none".
    const std::string entry = key + (s_gb_binds[a] ? "=key:" + std::to_string(s_gb_binds[a]) : "=none");
    bool replaced = false;
    for (std::string& line : lines) {
      const IniLine l = ini_line_read(line);  // as read_text reads it
      if (l.kind != IniLine::kEntry || l.name != key) continue;
      line = entry;
      replaced = true;
      break;
    }
    if (!replaced) lines.push_back(entry);
  }
  bind_file_write(path, bind_file_join(lines));
}

void ensure_loaded(const char* path) {
  if (!s_gb_binds_init) bui_gb_binds_init(path);
}

}  // namespace

extern "C" {

void bui_gb_binds_init(const char* path) {
  std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
  std::string text;
  if (path && bind_file_read(path, &text) == BindFileState::kRead) read_text(text);
  // Set even when nothing could be read, so the defaults stand and later calls do not try the file
  // again.
  s_gb_binds_init = 1;
}

int bui_gb_binds_get(const char* path, int action) {
  ensure_loaded(path);
  return action >= 0 && action < BUI_GB_ACTIONS ? s_gb_binds[action] : 0;
}

void bui_gb_binds_set(const char* path, int action, int key) {
  if (action < 0 || action >= BUI_GB_ACTIONS) return;
  ensure_loaded(path);
  s_gb_binds[action] = key;
  if (path) gb_write_prefs(path);
}

void bui_gb_binds_reset(const char* path) {
  // Loading first raises the loaded flag; without it the next get would run the load and replace
  // these values with the file's.
  ensure_loaded(path);
  std::memcpy(s_gb_binds, kGbDefaults, sizeof s_gb_binds);
  if (path) gb_write_prefs(path);
}

void bui_gb_binds_reset_for_tests(void) { s_gb_binds_init = 0; }

}  // extern "C"
