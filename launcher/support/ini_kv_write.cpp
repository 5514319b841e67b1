#include "launcher/support/ini_kv_write.h"

#include <cctype>
#include <string>
#include <vector>

#include "launcher/support/bind_file.h"

namespace {

using namespace PSXBrenmark;

constexpr size_t kLineChars = 767;
constexpr size_t kSectionChars = 93;  // "[" name "]" within 95 characters

bool blank(char c) { return c == ' ' || c == '\t'; }

size_t skip_blanks(const std::string& s, size_t i) {
  while (i < s.size() && blank(s[i])) ++i;
  return i;
}

bool is_header(const std::string& line) {
  const size_t i = skip_blanks(line, 0);
  return i < line.size() && line[i] == '[';
}

bool equal_at(const std::string& a, size_t pos, size_t n, const std::string& b, bool ignore_case) {
  if (n != b.size() || pos + n > a.size()) return false;
  if (!ignore_case) return a.compare(pos, n, b) == 0;
  for (size_t i = 0; i < n; ++i) {
    if (std::tolower(static_cast<unsigned char>(a[pos + i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

// The header's name, between "[" and the first "]" (or the line's end),
// compared as it stands.
bool header_is(const std::string& line, const std::string& section, bool ignore_case) {
  const size_t open = skip_blanks(line, 0) + 1;
  const size_t close = line.find(']', open);
  const size_t n = (close == std::string::npos ? line.size() : close) - open;
  return equal_at(line, open, n, section, ignore_case);
}

// The line sets `key`, or, when commented, does so after a "#".
bool line_sets(const std::string& line, const std::string& key, bool commented) {
  const size_t i = skip_blanks(line, 0);
  const bool hashed = i < line.size() && line[i] == '#';
  if (hashed != commented) return false;
  return bind_line_sets(commented ? line.substr(i + 1) : line, key, true);
}

bool is_blank_line(const std::string& line) { return skip_blanks(line, 0) == line.size(); }

// The game reads every section of the name and keeps a key's last line:
// later lines setting the key, in this section or a later one of the same
// name, go, so the line just written is the one every reader takes.
void drop_later_settings(std::vector<std::string>* lines, size_t written, const std::string& section,
                         bool ignore_case, const std::string& key) {
  bool inside = true;
  size_t kept = written + 1;
  for (size_t i = written + 1; i < lines->size(); ++i) {
    std::string& line = (*lines)[i];
    if (is_header(line)) {
      inside = header_is(line, section, ignore_case);
    } else if (inside && line_sets(line, key, false)) {
      continue;
    }
    if (kept != i) (*lines)[kept] = std::move(line);
    ++kept;
  }
  lines->resize(kept);
}

int write_key(const char* path, const char* section, bool ignore_case, const char* key, const char* value) {
  if (!path || !*path || !section || !key) return 0;
  std::string text;
  if (bind_file_read(path, &text) == BindFileState::kUnreadable) return 0;
  std::vector<std::string> lines = bind_file_lines(text);

  const std::string key_text = bind_line_text(key);
  const std::string name = bind_line_text(section);
  std::string entry = key_text + " = " + bind_line_text(value);
  if (entry.size() > kLineChars) entry.resize(kLineChars);

  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (is_header(lines[i]) && header_is(lines[i], name, ignore_case)) {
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
    while (end < lines.size() && !is_header(lines[end])) ++end;
    size_t found = end;
    for (bool commented : {false, true}) {
      for (size_t i = header + 1; i < end && found == end; ++i) {
        if (line_sets(lines[i], key_text, commented)) found = i;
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
    drop_later_settings(&lines, at, name, ignore_case, key_text);
  }
  return bind_file_write(path, bind_file_join(lines)) ? 1 : 0;
}

}  // namespace

extern "C" int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value) {
  return write_key(path, section, true, key, value);
}

extern "C" int launcher_ini_kv_write_exact(const char* path, const char* section, const char* key,
                                           const char* value) {
  return write_key(path, section, false, key, value);
}
