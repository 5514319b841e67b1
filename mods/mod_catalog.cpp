#include "mods/mod_catalog.h"

#include <utility>

namespace PSXBrenmarkV4 {

ModPackageManager::ModPackageManager(std::filesystem::path mods_root) : root(std::move(mods_root)) {}

std::filesystem::path ModPackageManager::installed_root() const { return root / "installed"; }

std::filesystem::path ModPackageManager::bundled_root() const { return root / "bundled"; }

}  // namespace PSXBrenmarkV4
