// TOML access shared by the configuration readers (internal to config/).
// Present keys are read strictly: a value of another TOML type raises the
// library's type error instead of silently taking a default.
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

// Reads a regular file into memory (size-capped) and parses it under its real
// path. Syntax errors become "TOML syntax error in {path}: {description}".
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

// A hexadecimal string key through parse_hex under `field`.
std::optional<uint32_t> read_hex(const toml::value& table, const char* key, const char* field);

// An array of hexadecimal strings appended to `out` in file order.
bool read_hex_list(const toml::value& table, const char* key, const char* field,
                   std::vector<uint32_t>& out);

// absolute(root / value): an absolute value stays as written.
std::filesystem::path resolve(const std::filesystem::path& root, const std::string& value);

}  // namespace PSXBrenmarkV4::cfg

#endif
