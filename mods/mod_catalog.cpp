#include "mods/mod_catalog.h"

#include <utility>

#include "mods/mod_rules.h"

namespace PSXBrenmarkV4 {

const ModPackage* find_selected(const ModPackageCatalog& packages, const std::string& id,
                                const std::string& version) {
  const auto versions = packages.find(id);
  if (versions == packages.end()) return nullptr;
  if (!version.empty()) {
    const auto it = versions->second.find(version);
    return it == versions->second.end() ? nullptr : &it->second;
  }
  const ModPackage* best = nullptr;
  const std::string* best_version = nullptr;
  for (const auto& [text, package] : versions->second) {
    if (!best || compare_semver(text, *best_version) > 0) {
      best = &package;
      best_version = &text;
    }
  }
  return best;
}

ModPackageManager::ModPackageManager(std::filesystem::path mods_root) : root(std::move(mods_root)) {}

std::filesystem::path ModPackageManager::installed_root() const { return root / "installed"; }

std::filesystem::path ModPackageManager::bundled_root() const { return root / "bundled"; }

}  // namespace PSXBrenmarkV4
