#include "launcher/support/bind_file.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>

#include "frontend/ini_lines.h"
#include "platform/fileio.h"

namespace PSXBrenmark {

namespace {

// Binding files are small; anything larger is not one to rewrite.
constexpr size_t kMaxBindFileBytes = 16u << 20;

}  // namespace

BindFileState bind_file_read(const std::string& path, std::string* text) {
  text->clear();
  struct stat st;
  if (stat(path.c_str(), &st) != 0 && errno == ENOENT) return BindFileState::kMissing;
  if (!platform::read_text_file(path, text, kMaxBindFileBytes)) {
    text->clear();
    return BindFileState::kUnreadable;
  }
  return BindFileState::kRead;
}

bool bind_file_write(const std::string& path, const std::string& text) {
  return platform::write_file_atomic(path, text);
}

std::vector<std::string> bind_file_lines(const std::string& text) {
  std::vector<std::string> lines;
  for_each_line(text, [&](std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  });
  return lines;
}

std::string bind_file_join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text.append(line).push_back('\n');
  return text;
}

std::string bind_trim(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

bool bind_parse_int(const std::string& text, long lo, long hi, int* out) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t digits = i;
  long long v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    if (v <= hi + 1LL || -v >= lo - 1LL) v = v * 10 + (text[i] - '0');
  }
  if (i == digits) return false;
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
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
