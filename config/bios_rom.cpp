#include "config/bios_rom.h"

namespace PSXBrenmarkV4 {

// The BIOS file search is not built yet: names are taken as given.
std::string bios_model_token(const std::filesystem::path&) { return std::string(); }
bool bios_name_matches(const std::filesystem::path&, const std::string&) { return false; }
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path) { return path; }

}  // namespace PSXBrenmarkV4
