// BIOS image files by model: the model token of a file name and the search
// for an image of the same model beside a missing path.
#ifndef PSX_CONFIG_BIOS_ROM_H
#define PSX_CONFIG_BIOS_ROM_H

#include <filesystem>
#include <string>

namespace PSXBrenmarkV4 {

// The file's stem, only the part after its last '-', upper-cased:
// SCPH1001.BIN and psx-scph1001.rom both give "SCPH1001".
std::string bios_model_token(const std::filesystem::path& path);

// True when the extension is ".bin" or ".rom" (any case) and the model token
// equals token (non-empty).
bool bios_name_matches(const std::filesystem::path& path, const std::string& token);

// The path itself when it exists and is not a folder; else the first regular
// file of the same model in its folder, then in that folder's "bios"
// sub-folder; else the path unchanged.
std::filesystem::path resolve_bios_rom(const std::filesystem::path& path);

}  // namespace PSXBrenmarkV4

#endif
