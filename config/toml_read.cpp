#include "config/toml_read.h"

#include <fmt/format.h>

#include <cctype>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "config/config_values.h"
#include "platform/fileio.h"

namespace PSXBrenmarkV4::cfg {

namespace {

// What the checks before parsing refuse: the parser would recurse past the
// stack on deep nesting, and its UTF-8 error path reads outside the text.
class PreParseError : public std::runtime_error {
 public:
  explicit PreParseError(const char* what) : std::runtime_error(what) {}
};

[[noreturn]] void nesting_error() { throw PreParseError("TOML nesting is deeper than 64 levels"); }

// The parser sums a binary integer's digits into a signed 64-bit value whose
// place weight overflows past 62 digits (leading zeros count).
constexpr int kMaxBinaryDigits = 62;

bool word_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' ||
         c == '.' || c == '+' || c == ':';
}

// A "0b" value at i (not part of a longer word): refused with more than 62
// digits. The index past its digits, or i + 1.
size_t check_binary(std::string_view s, size_t i) {
  if (i + 1 >= s.size() || s[i] != '0' || s[i + 1] != 'b' || (i > 0 && word_char(s[i - 1]))) return i + 1;
  int digits = 0;
  size_t j = i + 2;
  for (; j < s.size() && (s[j] == '0' || s[j] == '1' || s[j] == '_'); ++j) {
    if (s[j] != '_' && ++digits > kMaxBinaryDigits) throw PreParseError("TOML binary integer has more than 62 digits");
  }
  return j;
}

// Index just past the string that starts at i (a basic or literal string,
// single- or multi-line). An unterminated string runs to the end of its line
// (single-line) or of the text; the parser reports it.
bool triple(std::string_view s, size_t i, char quote) {
  return i + 2 < s.size() && s[i] == quote && s[i + 1] == quote && s[i + 2] == quote;
}

size_t skip_string(std::string_view s, size_t i) {
  const char quote = s[i];
  const bool basic = quote == '"';
  if (triple(s, i, quote)) {
    i += 3;
    while (i < s.size()) {
      if (basic && s[i] == '\\') {
        i += 2;
      } else if (triple(s, i, quote)) {
        return i + 3;
      } else {
        ++i;
      }
    }
    return s.size();
  }
  for (++i; i < s.size() && s[i] != '\n'; ++i) {
    if (basic && s[i] == '\\') {
      ++i;
      if (i < s.size() && s[i] == '\n') return i;
    } else if (s[i] == quote) {
      return i + 1;
    }
  }
  return i;
}

bool bare_key_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
}

void put_utf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out->push_back(static_cast<char>(0xC0 | cp >> 6));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | cp >> 12));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | cp >> 18));
    out->push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// The parts of the key at i (bare, 'literal' or "basic" with its escapes
// decoded, joined by dots), as the parser names them; i ends past the key.
std::vector<std::string> read_key(std::string_view s, size_t& i) {
  std::vector<std::string> parts;
  for (;;) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::string part;
    if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
      const char quote = s[i];
      for (++i; i < s.size() && s[i] != quote && s[i] != '\n'; ++i) {
        if (quote == '"' && s[i] == '\\' && i + 1 < s.size()) {
          const char e = s[++i];
          static const std::string_view kFrom = "btnfr\"\\", kTo = "\b\t\n\f\r\"\\";
          if (const size_t k = kFrom.find(e); k != std::string_view::npos) {
            part.push_back(kTo[k]);
          } else if (e == 'u' || e == 'U') {
            const size_t n = e == 'u' ? 4 : 8;
            uint32_t cp = 0;
            size_t d = 0;
            for (; d < n && i + 1 < s.size() && std::isxdigit(static_cast<unsigned char>(s[i + 1])); ++d, ++i) {
              const char h = s[i + 1];
              cp = cp << 4 | uint32_t(h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
            }
            put_utf8(cp, &part);
          }
        } else {
          part.push_back(s[i]);
        }
      }
      if (i < s.size() && s[i] == quote) ++i;
    } else {
      while (i < s.size() && bare_key_char(s[i])) part.push_back(s[i++]);
    }
    parts.push_back(std::move(part));
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size() || s[i] != '.') return parts;
    ++i;
  }
}

// The parser walks a key through the tables it names, and takes a key that
// names an array for an array of tables, into whose last table it goes:
// through an empty array (a key set to "[]" extended by a longer key) it
// reads past the array's end. Keys are matched by part, whatever table they
// are in: a file that sets a key to an empty array and goes through a key of
// that name anywhere is refused.
class EmptyArrayWalk {
 public:
  void note_key(std::string_view s, size_t at, bool header) {
    std::vector<std::string> parts = read_key(s, at);
    for (size_t k = 0; k + 1 < parts.size(); ++k) walked_.insert(parts[k]);
    if (header) return;
    while (at < s.size() && (s[at] == ' ' || s[at] == '\t')) ++at;
    if (at >= s.size() || s[at] != '=') return;
    for (++at; at < s.size() && (s[at] == ' ' || s[at] == '\t'); ++at) {
    }
    if (at >= s.size() || s[at] != '[') return;
    for (++at; at < s.size(); ++at) {
      if (s[at] == '#') {
        while (at < s.size() && s[at] != '\n') ++at;
      } else if (s[at] != ' ' && s[at] != '\t' && s[at] != '\r' && s[at] != '\n') {
        break;
      }
    }
    if (at < s.size() && s[at] == ']') empty_.insert(parts.back());
  }
  void check() const {
    for (const std::string& k : walked_) {
      if (empty_.count(k)) throw PreParseError("TOML key goes through an empty array");
    }
  }

 private:
  std::set<std::string> walked_, empty_;
};

// One linear pass outside strings and comments: counts the arrays and
// inline tables open at once and the parts of each key, and measures binary
// integers. Not a validator: whatever it lets through the parser still
// judges.
void check_nesting(std::string_view s) {
  char open[kMaxTomlNesting];  // '[' or '{' per open level
  int depth = 0;
  bool line_start = true;  // only blanks so far on a top-level line
  bool in_key = true;      // where a '.' separates key parts
  bool key_start = true;   // where a key may begin
  int parts = 1;
  EmptyArrayWalk walk;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (key_start && in_key && (bare_key_char(c) || c == '"' || c == '\'')) walk.note_key(s, i, false);
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') key_start = false;
    if (c == '\n') {
      if (depth == 0) {
        line_start = true;
        in_key = true;
        key_start = true;
        parts = 1;
      }
      ++i;
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    if (c == '#') {
      while (i < s.size() && s[i] != '\n') ++i;
      continue;
    }
    if (c == '"' || c == '\'') {
      i = skip_string(s, i);
      line_start = false;
      continue;
    }
    if (line_start && c == '[') {
      // A table header: its key parts, up to the closing bracket.
      line_start = false;
      in_key = false;
      walk.note_key(s, i + 1 < s.size() && s[i + 1] == '[' ? i + 2 : i + 1, true);
      int header_parts = 1;
      for (++i; i < s.size() && s[i] != ']' && s[i] != '\n';) {
        if (s[i] == '"' || s[i] == '\'') {
          i = skip_string(s, i);
          continue;
        }
        if (s[i] == '.' && ++header_parts > kMaxTomlNesting) nesting_error();
        ++i;
      }
      continue;
    }
    line_start = false;
    switch (c) {
      case '[':
      case '{':
        if (depth == kMaxTomlNesting) nesting_error();
        open[depth++] = c;
        in_key = c == '{';
        key_start = in_key;
        parts = 1;
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        in_key = false;
        break;
      case ',':
        if (depth > 0 && open[depth - 1] == '{') {
          in_key = true;
          key_start = true;
          parts = 1;
        }
        break;
      case '=':
        in_key = false;
        break;
      case '.':
        if (in_key && ++parts > kMaxTomlNesting) nesting_error();
        break;
      case '0':
        if (!in_key) {
          i = check_binary(s, i);
          continue;
        }
        break;
      default:
        break;
    }
    ++i;
  }
  walk.check();
}

}  // namespace

toml::value parse_toml_text(const std::string& text, const std::string& name) {
  // A TOML document is UTF-8 throughout.
  if (!valid_utf8(text)) throw PreParseError("TOML text is not valid UTF-8");
  check_nesting(text);
  std::istringstream in(text);
  return toml::parse(in, name);
}

toml::value read_toml_file(const std::filesystem::path& path) {
  std::string text;
  std::string error;
  if (!platform::read_text_file(path.string(), &text, kMaxConfigFileBytes, &error))
    throw std::runtime_error(error);
  return parse_toml_text(text, path.string());
}

toml::value parse_config_file(const std::filesystem::path& path) {
  try {
    return read_toml_file(path);
  } catch (const toml::syntax_error& e) {
    throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", path.string(), e.what()));
  } catch (const PreParseError& e) {
    throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", path.string(), e.what()));
  }
}

const toml::value* find_value(const toml::value& table, const std::string& key) {
  const toml::table& t = table.as_table();
  const auto it = t.find(key);
  return it == t.end() ? nullptr : &it->second;
}

std::string lenient_string(const toml::value& table, const std::string& key, const std::string& fallback) {
  const toml::value* v = find_value(table, key);
  return v && v->is_string() ? v->as_string().str : fallback;
}

int64_t lenient_int(const toml::value& table, const std::string& key, int64_t fallback) {
  const toml::value* v = find_value(table, key);
  return v && v->is_integer() ? v->as_integer() : fallback;
}

bool lenient_bool(const toml::value& table, const std::string& key, bool fallback) {
  const toml::value* v = find_value(table, key);
  return v && v->is_boolean() ? v->as_boolean() : fallback;
}

std::optional<uint32_t> read_hex(const toml::value& table, const char* key, const char* field) {
  if (!table.contains(key)) return std::nullopt;
  return parse_hex(toml::find<std::string>(table, key), field);
}

bool read_hex_list(const toml::value& table, const char* key, const char* field,
                   std::vector<uint32_t>& out) {
  if (!table.contains(key)) return false;
  for (const std::string& text : toml::find<std::vector<std::string>>(table, key))
    out.push_back(parse_hex(text, field));
  return true;
}

std::filesystem::path resolve(const std::filesystem::path& root, const std::string& value) {
  return std::filesystem::absolute(root / value);
}

}  // namespace PSXBrenmarkV4::cfg
