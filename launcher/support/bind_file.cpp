/*
 * Reads and writes binding files as whole texts and converts between such a text and its lines.
 * The read result keeps an absent file apart from an unreadable one, so that a caller can tell
 * whether writing would destroy something.
 */
#include "launcher/support/bind_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "config/config_values.h"
#include "config/ini_lines.h"
#include "platform/fileio.h"

namespace PSXBrenmark {

BindFileState bind_file_read(const std::string& path, std::string* text) {
  text->clear();
  struct stat st;
  // Only ENOENT counts as missing; after any other stat failure the read decides, so a file behind
  // a denied folder is not taken for absent.
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return BindFileState::kMissing;
  if (!platform::read_text_file(path, text, kIniFileMaxBytes)) {
    text->clear();
    return BindFileState::kUnreadable;
  }
  return BindFileState::kRead;
}

bool bind_file_write(const std::string& path, const std::string& text) {
  // A file the user made read-only stays as it is, as an in-place write
  // would leave it.
  return platform::write_file_atomic(path, text, nullptr, platform::kWriteRefuseUnwritable);
}

std::vector<std::string> bind_file_lines(const std::string& text) {
  std::vector<std::string> lines;
  for_each_line(text, [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  });
  return lines;
}

// Carriage returns dropped by bind_file_lines do not come back: "a\r\nb" ends up as "a\nb\n".
std::string bind_file_join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).push_back('\n');
  return text;
}

bool bind_parse_int(const std::string& text, long lo, long hi, int* out) {
  bool digits = false;
  const long long v = PSXBrenmarkV4::ascii_atoi(text, &digits);
  // The range is checked on the wide value, before the cast to int could change it.
  if (!digits || v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

std::string bind_line_text(const char* text) {
  std::string out = text ? text : "";
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

}  // namespace PSXBrenmark
