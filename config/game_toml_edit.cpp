/*
 * Edits one `key = true` or `key = false` line of [controller] as plain text, without a TOML
 * parser. The file function reads the text, or starts from an empty one when the file does not
 * exist, hands it to upsert_controller_bool_text, and writes the result when it differs. The text
 * function splits into lines, finds the table, replaces or inserts the line and joins the lines
 * again.
 */
#include "config/game_toml_edit.h"

#include <cstring>
#include <system_error>
#include <vector>

#include "config/toml_read.h"
#include "platform/fileio.h"

namespace PSXBrenmarkV4 {
namespace {

// Index of the first character that is neither a space nor a tab; npos for a blank line.
size_t first_significant(const std::string& line) { return line.find_first_not_of(" \t"); }

bool is_header(const std::string& line) {
  size_t p = first_significant(line);
  return p != std::string::npos && line[p] == '[';
}

// Compares the trimmed text between the first '[' and the next ']'. "[ controller ] # pad"
// matches; "[[controller]]" does not, because its inner text is "[controller".
bool is_controller_header(const std::string& line) {
  if (!is_header(line)) return false;
  const size_t open = line.find('[');
  const size_t close = line.find(']', open + 1);
  if (close == std::string::npos) return false;
  const std::string inner = line.substr(open + 1, close - open - 1);
  const size_t a = inner.find_first_not_of(" \t");
  if (a == std::string::npos) return false;
  const size_t b = inner.find_last_not_of(" \t");
  return inner.compare(a, b - a + 1, "controller") == 0;
}

// The '=' test keeps a longer key with the same beginning from matching: for key "dead", "deadzone
// = 1" stops at 'z'.
bool is_key_line(const std::string& line, const std::string& key) {
  size_t p = first_significant(line);
  if (p == std::string::npos || line.compare(p, key.size(), key) != 0) return false;
  p = line.find_first_not_of(" \t", p + key.size());
  return p != std::string::npos && line[p] == '=';
}

}  // namespace

std::string upsert_controller_bool_text(const std::string& raw, const std::string& key, bool value) {
  std::string text;
  text.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i)
    if (!(raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n')) text += raw[i];
  const std::string key_line = key + " = " + (value ? "true" : "false");
  // Splitting drops a final line feed, so "a\n" yields one line; this flag puts it back after the
  // join.
  const bool ends_with_lf = !text.empty() && text.back() == '\n';

  std::vector<std::string> lines;
  for (size_t start = 0; start < text.size();) {
    size_t lf = text.find('\n', start);
    size_t end = lf == std::string::npos ? text.size() : lf;
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    start = lf == std::string::npos ? text.size() : lf + 1;
  }

  size_t header = lines.size();
  for (size_t i = 0; i < lines.size(); ++i) {
    if (is_controller_header(lines[i])) {
      header = i;
      break;
    }
  }
  if (header == lines.size()) {
    if (!text.empty() && !ends_with_lf) text += '\n';
    return text + "\n[controller]\n" + key_line + "\n";
  }

  size_t end = header + 1;
  while (end < lines.size() && !is_header(lines[end])) ++end;
  // Starts at the header so that an empty table gets the line directly below it. Comments move it
  // on but blank lines do not, which keeps the new line above the gap before the next header.
  size_t insert_after = header;
  bool replaced = false;
  for (size_t i = header + 1; i < end; ++i) {
    const size_t p = first_significant(lines[i]);
    if (p == std::string::npos) continue;
    insert_after = i;
    if (lines[i][p] == '#') continue;
    if (is_key_line(lines[i], key)) {
      lines[i] = key_line;
      replaced = true;
      break;
    }
  }
  if (!replaced) lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(insert_after) + 1, key_line);

  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += '\n';
    out += lines[i];
  }
  if (ends_with_lf) out += '\n';
  return out;
}

bool upsert_game_toml_controller_bool(const std::filesystem::path& path, const char* key, bool value,
                                      std::string* error) {
  if (!key || !*key) return false;
  std::string text;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link counts as existing and goes to the
  // read instead of being taken for a new, empty file.
  const auto status = std::filesystem::symlink_status(path, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    if (error) *error = path.string() + ": " + ec.message();
    return false;
  }
  if (std::filesystem::exists(status) &&
      !platform::read_text_file(path.string(), &text, cfg::kMaxConfigFileBytes, error))
    return false;
  const std::string edited = upsert_controller_bool_text(text, key, value);
  // Whole texts are compared, so a file with CRLF line ends is rewritten with bare line feeds even
  // when the key already has this value.
  if (edited == text) return true;  // already so: nothing to write
  // A file the player made read-only stays as it is.
  return platform::write_file_atomic(path.string(), edited, error, platform::kWriteRefuseUnwritable);
}

}  // namespace PSXBrenmarkV4
