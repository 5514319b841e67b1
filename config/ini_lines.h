// The line walk of the ini readers (the game's and the launcher's alike):
// every line whole, without its line feed (a last line without one
// included); and the common walk of sections and entries over it.
#ifndef PSX_CONFIG_INI_LINES_H
#define PSX_CONFIG_INI_LINES_H

#include <cstddef>
#include <string>

#include "config/config_values.h"

// The largest ini file any reader takes, the game's and the launcher's: a
// larger one is read by none and left as it is, so the launcher never edits
// bindings the game would not read.
inline constexpr size_t kIniFileMaxBytes = size_t(1) << 20;

// A UTF-8 byte-order mark an editor put before the first line is no part
// of it (else it would hide the first section header).
template <typename Fn>
void for_each_line(const std::string& text, Fn fn) {
  size_t pos = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    fn(text.substr(pos, end - pos));
    pos = end + 1;
  }
}

// Each line trimmed; empty lines and those starting with "#" or ";" are
// skipped. A line starting with "[" opens a section: on_section(name,
// closed) with the text up to the first "]" (closed) or to the line's end.
// Another line with "=" is on_entry(key, value), both trimmed.
template <typename OnSection, typename OnEntry>
void for_each_ini_entry(const std::string& text, OnSection on_section, OnEntry on_entry) {
  for_each_line(text, [&](const std::string& raw) {
    const std::string line = PSXBrenmarkV4::ascii_trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') return;
    if (line[0] == '[') {
      const size_t close = line.find(']');
      on_section(line.substr(1, close == std::string::npos ? std::string::npos : close - 1), close != std::string::npos);
      return;
    }
    const size_t eq = line.find('=');
    if (eq != std::string::npos) {
      on_entry(PSXBrenmarkV4::ascii_trim(line.substr(0, eq)), PSXBrenmarkV4::ascii_trim(line.substr(eq + 1)));
    }
  });
}

#endif
