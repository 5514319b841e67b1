#include "config/toml_read.h"

#include <fmt/format.h>

#include <sstream>
#include <stdexcept>

#include "config/config_values.h"
#include "platform/fileio.h"

namespace PSXBrenmarkV4::cfg {

toml::value parse_config_file(const std::filesystem::path& path) {
  std::string text;
  std::string error;
  if (!platform::read_text_file(path.string(), &text, kMaxConfigFileBytes, &error))
    throw std::runtime_error(error);
  std::istringstream in(text);
  try {
    return toml::parse(in, path.string());
  } catch (const toml::syntax_error& e) {
    throw std::runtime_error(fmt::format("TOML syntax error in {}: {}", path.string(), e.what()));
  }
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
