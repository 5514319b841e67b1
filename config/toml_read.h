// TOML access shared by the configuration readers, the mod manifests and the
// mod selection state. Every TOML file is read through read_toml_file (or
// parse_toml_text): the parser recurses once per nesting level and would
// overflow the stack on a crafted file, and reads outside the text when it
// reports bad UTF-8 in a string, so deep nesting and any text that is not
// UTF-8 are refused before parsing. Present keys are read strictly: a value of another TOML type raises
// the library's type error instead of silently taking a default.
#ifndef CONFIG_TOML_READ_H
#define CONFIG_TOML_READ_H

#include <fmt/format.h>
#include <toml.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace PSXBrenmarkV4::cfg {

// Configuration files are small; anything larger is refused unread.
inline constexpr size_t kMaxConfigFileBytes = 16u << 20;

// More than this many arrays and inline tables open at once, or a key (dotted,
// or a table header) of more parts, is refused before parsing.
inline constexpr int kMaxTomlNesting = 64;

// Parses text under the name given for the library's messages. Throws the
// library's exceptions, or std::runtime_error("TOML text is not valid UTF-8")
// or ("TOML nesting is deeper than 64 levels").
toml::value parse_toml_text(const std::string& text, const std::string& name);

// Reads a regular file of at most kMaxConfigFileBytes without blocking and
// parses it under its path; a read failure throws std::runtime_error with the
// reader's text.
toml::value read_toml_file(const std::filesystem::path& path);

// read_toml_file for the configuration loaders: syntax and nesting errors
// become "TOML syntax error in {path}: {description}".
toml::value parse_config_file(const std::filesystem::path& path);

// A load error: the message becomes the std::runtime_error the loaders report.
template <typename... Args>
[[noreturn]] void fail(fmt::format_string<Args...> format, Args&&... args) {
  throw std::runtime_error(fmt::format(format, std::forward<Args>(args)...));
}

template <typename T>
bool read(const toml::value& table, const char* key, T& out) {
  if (!table.contains(key)) return false;
  out = toml::find<T>(table, key);
  return true;
}

template <typename T>
std::optional<T> find_opt(const toml::value& table, const char* key) {
  if (!table.contains(key)) return std::nullopt;
  return toml::find<T>(table, key);
}

// The value under key, or null; raises the library's type error when table
// is not a table.
const toml::value* find_value(const toml::value& table, const std::string& key);

// Lenient reads: a missing key, or a value of another TOML type, silently
// gives the fallback.
std::string lenient_string(const toml::value& table, const std::string& key, const std::string& fallback);
int64_t lenient_int(const toml::value& table, const std::string& key, int64_t fallback);
bool lenient_bool(const toml::value& table, const std::string& key, bool fallback);

// A hexadecimal string key through parse_hex under `field`.
std::optional<uint32_t> read_hex(const toml::value& table, const char* key, const char* field);

// An array of hexadecimal strings appended to `out` in file order.
bool read_hex_list(const toml::value& table, const char* key, const char* field,
                   std::vector<uint32_t>& out);

// absolute(root / value): an absolute value stays as written.
std::filesystem::path resolve(const std::filesystem::path& root, const std::string& value);

}  // namespace PSXBrenmarkV4::cfg

#endif
