// The [KeyMap] section of config.ini: at most four bindings an action, each
// with a value form. And the launcher's in-place writer held to the readers
// it writes for: once it set a key, the game's [KeyMap] walk (or, for the
// launcher's own sections, the INI walk) reads exactly the value written for
// that key, on one line, and every other entry as before (as the text read
// with its line ends made line feeds, which the writer does).
#include "tests/fuzz/fuzz_common.h"

#include "config/ini_lines.h"
#include "config/keymap_file.h"
#include "launcher/support/ini_kv_write.h"

#include <utility>
#include <vector>

namespace {

using Entries = std::vector<std::pair<std::string, std::string>>;

// The game's reading: the Rewind values, and every other entry in order.
std::vector<std::string> keymap_reads(const std::string& text, Entries* others) {
  std::vector<std::string> values;
  keymap_file_entries(text, [&](const std::string& name, const std::string& value) {
    if (keymap_file_names(name, "Rewind")) values.push_back(value);
    else others->emplace_back(name, value);
  });
  return values;
}

// The INI walk's reading of [Controller.x]: the Name values, and every other
// entry with its section.
std::vector<std::string> ini_reads(const std::string& text, Entries* others) {
  std::vector<std::string> values;
  std::string section;
  bool inside = false;
  for_each_ini_entry(
      text,
      [&](const std::string& name, bool) {
        section = name;
        inside = ieq(name.c_str(), "Controller.x");
      },
      [&](const std::string& key, const std::string& value) {
        if (inside && ieq(key.c_str(), "Name")) values.push_back(value);
        else others->emplace_back(section + "/" + key, value);
      });
  return values;
}

// The text with a carriage return before each line feed (and at its end)
// dropped.
std::string line_feeds(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && (i + 1 == text.size() || text[i + 1] == '\n')) continue;
    out.push_back(text[i]);
  }
  return out;
}

template <typename Reads>
void check_writer(const std::string& path, const std::string& text, Reads reads, int (*write)(const char*)) {
  fuzz::write_file(path, text);
  Entries before, after;
  reads(line_feeds(text), &before);
  if (write(path.c_str()) != 1) return;  // a file no reader takes is left alone
  const std::vector<std::string> values = reads(fuzz::read_file(path), &after);
  FUZZ_CHECK(values == std::vector<std::string>{"F5"}, "the key reads as written, on one line");
  FUZZ_CHECK(after == before, "every other entry reads as before");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::fresh_dir("keymap") + "/config.ini";
  const std::string text(reinterpret_cast<const char*>(data), size);
  KeymapAction actions[HOST_KEY_ACTIONS];
  keymap_file_read(text, actions);
  char buf[128];
  for (const KeymapAction& a : actions) {
    FUZZ_CHECK(a.count >= 0 && a.count <= KEYMAP_MAX_BINDINGS, "bindings within their cap");
    for (int i = 0; i < a.count; ++i) (void)keymap_binding_text(a.bindings[i].keycode, a.bindings[i].mods, buf, sizeof buf);
  }

  check_writer(path, text, keymap_reads, [](const char* p) { return launcher_ini_kv_write_keymap(p, "Rewind", "F5"); });
  check_writer(path, text, ini_reads,
               [](const char* p) { return launcher_ini_kv_write(p, "Controller.x", "Name", "F5"); });
  return 0;
}
