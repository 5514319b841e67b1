// Helpers shared by every configuration reader: hexadecimal values, the
// project root of a configuration file and the default output stem.
#ifndef CONFIG_CONFIG_VALUES_H
#define CONFIG_CONFIG_VALUES_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace PSXBrenmarkV4 {

// The value of one hexadecimal digit (either case), or -1.
int hex_digit(char c);

// Hexadecimal text ("80010000", "0x80010000", "-1") to 32 bits. `field` is the
// dotted key named in the runtime_error thrown for text without digits or a
// value above 32 bits.
uint32_t parse_hex(std::string_view value, std::string_view field);

// The nearest of the file's folder and its 7 ancestors holding ".gitignore",
// ".git" or "CMakeLists.txt"; the file's own folder when none does.
std::filesystem::path find_project_root(const std::filesystem::path& config_path);

// "GAME.EXE" -> "GAME", "boot.bin" -> "boot"; other names unchanged.
std::string derive_out_stem(std::string_view file_name);

// ASCII lower case, byte by byte.
std::string ascii_lower(std::string_view text);

// The text without white space at either end.
std::string ascii_trim(std::string_view text);

// A decimal integer as atoi reads it (leading white space, a sign, the
// digits up to the first other character), saturated at +-2^62 instead of
// overflowing; *digits (when given) says whether there were any.
long long ascii_atoi(std::string_view text, bool* digits = nullptr);

// Strict UTF-8 (no overlong forms, surrogates or code points past
// U+10FFFF): what a TOML file can hold and load again.
bool valid_utf8(std::string_view text);

}  // namespace PSXBrenmarkV4

#endif
