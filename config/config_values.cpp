/*
 * Stateless helpers that turn configuration text into values, plus the search for the project
 * root. They differ in how they treat bad input: parse_hex throws with the field's name,
 * ascii_atoi saturates and reports missing digits through a flag, and valid_utf8 just answers
 * false.
 */
#include "config/config_values.h"

#include <cctype>

#include <fmt/format.h>

#include <stdexcept>

namespace PSXBrenmarkV4 {
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

[[noreturn]] void hex_error(std::string_view value, std::string_view field, const char* why) {
  throw std::runtime_error(
      fmt::format("config field '{}': expected hex string, got '{}' ({})", field, value, why));
}

}  // namespace

// Reading stops at the first character that is no hexadecimal digit and ignores the rest, so
// "80zz" gives 0x80.
uint32_t parse_hex(std::string_view value, std::string_view field) {
  size_t i = 0;
  while (i < value.size() && is_space(value[i])) ++i;
  bool negative = false;
  if (i < value.size() && (value[i] == '+' || value[i] == '-')) negative = value[i++] == '-';
  // "0x" counts as a prefix only when a digit follows; a lone "0x" reads as 0.
  if (i + 2 < value.size() && value[i] == '0' && (value[i + 1] == 'x' || value[i + 1] == 'X') &&
      hex_digit(value[i + 2]) >= 0)
    i += 2;
  uint64_t v = 0;
  size_t digits = 0;
  for (; i < value.size() && hex_digit(value[i]) >= 0; ++i, ++digits) {
    // v fits in 32 bits before each shift, so the result needs at most 36 and the test below sees
    // it before 64 bits could wrap. Leading zeros may run to any length.
    v = (v << 4) | static_cast<uint64_t>(hex_digit(value[i]));
    if (v > 0xFFFFFFFFull) hex_error(value, field, "value does not fit in 32 bits");
  }
  if (digits == 0) hex_error(value, field, "no hexadecimal digits");
  const uint32_t u = static_cast<uint32_t>(v);
  // Unsigned subtraction wraps modulo 2^32: "-1" gives 0xFFFFFFFF.
  return negative ? 0u - u : u;
}

std::filesystem::path find_project_root(const std::filesystem::path& config_path) {
  namespace fs = std::filesystem;
  // Normalizing removes ".." parts first; otherwise parent_path would step from "a/../b" to "a/.."
  // and then "a", which is no ancestor of b.
  const fs::path own = fs::absolute(config_path).lexically_normal().parent_path();
  fs::path dir = own;
  for (int examined = 0; examined < 8; ++examined) {
    for (const char* marker : {".gitignore", ".git", "CMakeLists.txt"}) {
      if (fs::exists(dir / marker)) return dir;
    }
    fs::path parent = dir.parent_path();
    // A root folder is its own parent, which ends the climb early.
    if (parent == dir) break;
    dir = parent;
  }
  return own;
}

std::string derive_out_stem(std::string_view file_name) {
  if (file_name.size() >= 4) {
    const std::string tail = ascii_lower(file_name.substr(file_name.size() - 4));
    if (tail == ".bin" || tail == ".exe") return std::string(file_name.substr(0, file_name.size() - 4));
  }
  return std::string(file_name);
}

std::string ascii_trim(std::string_view text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return std::string(text.substr(b, e - b));
}

long long ascii_atoi(std::string_view text, bool* digits) {
  constexpr long long kLimit = 1LL << 62;
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first = i;
  long long v = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    // Below kLimit / 10, ten times v plus 9 still stays under kLimit. Once v is kLimit it fails
    // this test for each further digit, so it stays there.
    v = v < kLimit / 10 ? v * 10 + (text[i] - '0') : kLimit;
  }
  // Tells "0" from "abc", which both return 0.
  if (digits) *digits = i > first;
  return negative ? -v : v;
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool valid_utf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned c = *p++;
    if (c < 0x80) continue;
    unsigned extra;
    uint32_t cp;
    uint32_t min;
    // Lead bytes 0x80 to 0xC1 match no branch: they are continuation bytes, or could only start an
    // overlong form.
    if (c >= 0xC2 && c <= 0xDF) {
      extra = 1, cp = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
      extra = 2, cp = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
      extra = 3, cp = c & 0x07, min = 0x10000;
    } else {
      return false;
    }
    // Must precede the loop, which would otherwise read past the end of a cut-off sequence.
    if (static_cast<size_t>(end - p) < extra) return false;
    for (unsigned i = 0; i < extra; ++i) {
      if ((p[i] & 0xC0) != 0x80) return false;
      cp = cp << 6 | (p[i] & 0x3F);
    }
    p += extra;
    // min catches overlong forms: E0 80 80 decodes to 0, below the 0x800 that three bytes require.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  }
  return true;
}

}  // namespace PSXBrenmarkV4
