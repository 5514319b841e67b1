#include "launcher/support/ini_kv_write.h"

#include <cctype>
#include <string>
#include <vector>

#include "config/ini_lines.h"
#include "config/keymap_file.h"
#include "launcher/support/bind_file.h"

namespace {

using namespace PSXBrenmark;

constexpr size_t kLineChars = 767;
constexpr size_t kSectionChars = 93;  // "[" name "]" within 95 characters

// How the store's reader reads a line, and takes a name it read (a
// section's, a key's) for the one written: the writer recognises headers and
// key lines by the same rule, so the line it leaves is the one that reader
// takes.
struct LineRule {
  IniLine (*read)(const std::string& line);
  bool (*section_is)(const std::string& read, const std::string& wanted);
  bool (*key_is)(const std::string& read, const std::string& wanted);
};

bool same_ignoring_case(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}
bool same(const std::string& a, const std::string& b) { return a == b; }
// The launcher's readers compare through the C text: up to a NUL.
bool names_ignoring_case(const std::string& a, const std::string& b) { return ieq(a.c_str(), b.c_str()) != 0; }
bool keymap_names(const std::string& a, const std::string& b) { return keymap_file_names(a, b.c_str()); }

// The game's [KeyMap] walk.
constexpr LineRule kKeyMapRule = {keymap_file_line, keymap_names, keymap_names};
// The launcher's own sections of config.ini, read by the INI walk.
constexpr LineRule kIniRule = {ini_line_read, names_ignoring_case, names_ignoring_case};
// The NES store: sections by their exact name, keys in any case.
constexpr LineRule kExactSectionRule = {ini_line_read, same, same_ignoring_case};

bool blank(char c) { return c == ' ' || c == '\t'; }

size_t skip_blanks(const std::string& s, size_t i) {
  while (i < s.size() && blank(s[i])) ++i;
  return i;
}

bool is_blank_line(const std::string& line) { return skip_blanks(line, 0) == line.size(); }

class Editor {
 public:
  Editor(const LineRule& rule, const std::string& section, const std::string& key)
      : rule_(rule), section_(section), key_(key) {}

  bool is_header(const std::string& line) const { return rule_.read(line).kind == IniLine::kSection; }

  bool is_section(const std::string& line) const {
    const IniLine l = rule_.read(line);
    return l.kind == IniLine::kSection && rule_.section_is(l.name, section_);
  }

  // The line sets the key; or, when commented, would after its "#".
  bool sets_key(const std::string& line, bool commented) const {
    const size_t i = skip_blanks(line, 0);
    const bool hashed = i < line.size() && line[i] == '#';
    if (hashed != commented) return false;
    const IniLine l = rule_.read(commented ? line.substr(i + 1) : line);
    return l.kind == IniLine::kEntry && rule_.key_is(l.name, key_);
  }

  // The game reads every section of the name and keeps a key's last line:
  // later lines setting the key, in this section or a later one of the same
  // name, go, so the line just written is the one every reader takes.
  void drop_later_settings(std::vector<std::string>* lines, size_t written) const {
    bool inside = true;
    size_t kept = written + 1;
    for (size_t i = written + 1; i < lines->size(); ++i) {
      std::string& line = (*lines)[i];
      if (is_header(line)) {
        inside = is_section(line);
      } else if (inside && sets_key(line, false)) {
        continue;
      }
      if (kept != i) (*lines)[kept] = std::move(line);
      ++kept;
    }
    lines->resize(kept);
  }

 private:
  const LineRule& rule_;
  const std::string& section_;
  const std::string& key_;
};

int write_key(const char* path, const char* section, const LineRule& rule, const char* key, const char* value) {
  if (!path || !*path || !section || !key) return 0;
  std::string text;
  if (bind_file_read(path, &text) == BindFileState::kUnreadable) return 0;
  std::vector<std::string> lines = bind_file_lines(text);

  const std::string key_text = bind_line_text(key);
  const std::string name = bind_line_text(section);
  const Editor edit(rule, name, key_text);
  std::string entry = key_text + " = " + bind_line_text(value);
  if (entry.size() > kLineChars) entry.resize(kLineChars);

  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (edit.is_section(lines[i])) {
      header = i;
      break;
    }
  }
  if (header == lines.size()) {
    if (!lines.empty() && !lines.back().empty()) lines.emplace_back();
    std::string header_line = "[";
    header_line.append(name, 0, kSectionChars).push_back(']');
    lines.push_back(std::move(header_line));
    lines.push_back(entry);
  } else {
    size_t end = header + 1;
    while (end < lines.size() && !edit.is_header(lines[end])) ++end;
    size_t found = end;
    for (bool commented : {false, true}) {
      for (size_t i = header + 1; i < end && found == end; ++i) {
        if (edit.sets_key(lines[i], commented)) found = i;
      }
    }
    size_t at = found;
    if (found != end) {
      lines[found] = entry;
    } else {
      at = header + 1;
      for (size_t i = header + 1; i < end; ++i) {
        if (!is_blank_line(lines[i])) at = i + 1;
      }
      lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(at), entry);
    }
    edit.drop_later_settings(&lines, at);
  }
  return bind_file_write(path, bind_file_join(lines)) ? 1 : 0;
}

}  // namespace

extern "C" int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
  return write_key(path, section, kIniRule, key, value);
}

extern "C" int launcher_ini_kv_write_exact(const char* path, const char* section, const char* key,
                                           const char* value) {
  return write_key(path, section, kExactSectionRule, key, value);
}

extern "C" int launcher_ini_kv_write_keymap(const char* path, const char* key, const char* value) {
  return write_key(path, "KeyMap", kKeyMapRule, key, value);
}
