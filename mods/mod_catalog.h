// The mod catalog: the packages found in one mods folder and the player's
// selections over them.
#ifndef PSX_MODS_MOD_CATALOG_H
#define PSX_MODS_MOD_CATALOG_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_records.h"

namespace PSXBrenmarkV4 {

class ModPackageManager {
 public:
  explicit ModPackageManager(std::filesystem::path mods_root);

  std::filesystem::path installed_root() const;  // root / "installed"
  std::filesystem::path bundled_root() const;    // root / "bundled"

  std::filesystem::path root;
  bool allow_developer_features = true;  // no setter: the build decides
  std::vector<std::string> warnings;     // from the last scan
  std::map<std::string, std::map<std::string, ModPackage>> packages;  // id -> version -> package
  std::map<std::string, ModSelection> selections;                     // id -> selection
};

}  // namespace PSXBrenmarkV4

#endif
