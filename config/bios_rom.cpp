/*
 * Finds a BIOS image when the configured file is not on disk under that name. resolve_bios_rom
 * reduces the missing path to a model token, and scan_folder compares it with the token of each
 * candidate file, one folder at a time. File-system queries report through error codes, so an
 * unreadable folder counts as holding no match.
 */
#include "config/bios_rom.h"

#include <algorithm>
#include <cctype>

namespace PSXBrenmarkV4 {
namespace {

namespace fs = std::filesystem;

std::string upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return s;
}

// The entry's own type usually settles it; a link or unknown type needs a second query that
// follows the link, so a link to a folder or to nothing is refused.
bool is_regular_entry(const fs::directory_entry& e) {
  std::error_code ec;
  const fs::file_status own = e.symlink_status(ec);
  if (ec) return false;
  if (own.type() == fs::file_type::regular) return true;
  if (own.type() != fs::file_type::symlink && own.type() != fs::file_type::unknown) return false;
  return fs::is_regular_file(e.path(), ec);
}

// The first entry of folder (in listing order) that names a BIOS of the model.
fs::path scan_folder(const fs::path& folder, const std::string& token) {
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return {};
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    // Listing order is unspecified, so with two files of one model either may win.
    if (is_regular_entry(*it) && bios_name_matches(it->path(), token)) return it->path();
  }
  return {};
}

}  // namespace

std::string bios_model_token(const fs::path& path) {
  std::string stem = path.stem().string();
  if (const size_t dash = stem.rfind('-'); dash != std::string::npos) stem = stem.substr(dash + 1);
  return upper(stem);
}

bool bios_name_matches(const fs::path& path, const std::string& token) {
  // A stem ending in '-' has an empty token, and two of those must not match.
  if (token.empty()) return false;
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (ext != ".bin" && ext != ".rom") return false;
  return bios_model_token(path) == token;
}

fs::path resolve_bios_rom(const fs::path& path) {
  if (path.empty()) return path;
  std::error_code ec;
  if (fs::exists(path, ec) && !fs::is_directory(path, ec)) return path;
  const std::string token = bios_model_token(path);
  const fs::path parent = path.parent_path();
  if (fs::path found = scan_folder(parent, token); !found.empty()) return found;
  if (fs::path found = scan_folder(parent / "bios", token); !found.empty()) return found;
  return path;
}

}  // namespace PSXBrenmarkV4
