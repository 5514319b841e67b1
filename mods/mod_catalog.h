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

using ModPackageVersions = std::map<std::string, ModPackage>;  // version -> package
using ModPackageCatalog = std::map<std::string, ModPackageVersions>;  // id -> versions

// The version in use for id: exactly the pinned version (null when it is not
// installed), else the newest by compare_semver, ties to the first in text
// order. Null for an unknown id.
const ModPackage* find_selected(const ModPackageCatalog& packages, const std::string& id,
                                const std::string& version);

class ModPackageManager {
 public:
  explicit ModPackageManager(std::filesystem::path mods_root);

  std::filesystem::path installed_root() const;  // root / "installed"
  std::filesystem::path bundled_root() const;    // root / "bundled"

  std::filesystem::path root;
  bool allow_developer_features = true;  // no setter: the build decides
  std::vector<std::string> warnings;     // from the last scan
  ModPackageCatalog packages;                      // id -> version -> package
  std::map<std::string, ModSelection> selections;  // id -> selection
};

}  // namespace PSXBrenmarkV4

#endif
