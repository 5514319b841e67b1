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

// One line as the walk below reads it: trimmed, it is nothing (empty, or
// starting with "#" or ";", or without "="), a section header (its name up
// to the first "]", or to the line's end when there is none) or an entry
// (key and value, both trimmed). A writer that edits a file in place takes
// its lines through its reader's line function, so a line it replaces or
// removes is one that reader reads.
struct IniLine {
  enum Kind { kNone, kSection, kEntry };
  Kind kind = kNone;
  bool closed = false;  // a section's "]" was there
  std::string name;     // the section's name, or the entry's key
  std::string value;
};

inline IniLine ini_line_read(const std::string& raw) {
  IniLine out;
  const std::string line = PSXBrenmarkV4::ascii_trim(raw);
  if (line.empty() || line[0] == '#' || line[0] == ';') return out;
  if (line[0] == '[') {
    const size_t close = line.find(']');
    out.kind = IniLine::kSection;
    out.closed = close != std::string::npos;
    out.name = line.substr(1, out.closed ? close - 1 : std::string::npos);
    return out;
  }
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return out;
  out.kind = IniLine::kEntry;
  out.name = PSXBrenmarkV4::ascii_trim(line.substr(0, eq));
  out.value = PSXBrenmarkV4::ascii_trim(line.substr(eq + 1));
  return out;
}

// Every line through ini_line_read: on_section(name, closed) for a header,
// on_entry(key, value) for an entry.
template <typename OnSection, typename OnEntry>
void for_each_ini_entry(const std::string& text, OnSection on_section, OnEntry on_entry) {
  for_each_line(text, [&](const std::string& raw) {
    const IniLine line = ini_line_read(raw);
    if (line.kind == IniLine::kSection) on_section(line.name, line.closed);
    if (line.kind == IniLine::kEntry) on_entry(line.name, line.value);
  });
}

#endif
