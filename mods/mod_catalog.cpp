/*
 * Finds mod packages on disk and holds them in a map by id and version. A scan first moves the old
 * packages folder into installed, so that moved packages are seen at once, then reads bundled and
 * installed, where a later entry replaces an equal id and version. A manifest that is refused
 * becomes a warning and the scan goes on; a folder that cannot be listed makes it fail. Version
 * lookup then works on the map alone.
 */
#include "mods/mod_catalog.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "mods/mod_rules.h"
#include "platform/fileio.h"

namespace PSXBrenmarkV4 {

namespace fs = std::filesystem;

namespace {

// Calls visit(version folder, id name, version name) for every directory
// (a link counts by its target) two levels below folder. The first listing
// error stops both levels and is returned; the folders listed before it are
// still visited.
template <typename Visit>
std::error_code for_each_version(const fs::path& folder, Visit visit) {
  std::error_code ec;
  for (fs::directory_iterator ids(folder, ec); !ec && ids != fs::directory_iterator(); ids.increment(ec)) {
    std::error_code type_ec;
    // The type check has its own error code: an entry that cannot be examined is skipped and does
    // not end the listing.
    if (!ids->is_directory(type_ec)) continue;
    const fs::path id_folder = ids->path();
    // The versions are collected before the first visit because a visit may rename or delete its
    // folder, and it is unspecified what an open directory iterator reports after such changes.
    std::vector<fs::path> versions;
    for (fs::directory_iterator it(id_folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
      if (it->is_directory(type_ec)) versions.push_back(it->path());
    }
    const std::string id = id_folder.filename().string();
    for (const fs::path& version : versions) visit(version, id, version.filename().string());
    if (ec) return ec;
  }
  return ec;
}

bool entry_present(const fs::path& path) {
  std::error_code ec;
  // The link itself is examined, so a dangling link still counts as present.
  return fs::exists(fs::symlink_status(path, ec));
}

// A regular file's bytes and mode, flushed to disk.
bool copy_file_synced(const fs::path& from, const fs::path& to) {
  // O_NOFOLLOW refuses a link, and O_NONBLOCK keeps the open from waiting on a FIFO without a
  // writer. The fstat below then judges the file actually opened, not the one seen during the
  // listing.
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (in < 0) return false;
  struct stat st{};
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return false;
  }
  const int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, st.st_mode & 07777);
  if (out < 0) {
    ::close(in);
    return false;
  }
  std::vector<char> buffer(1 << 16);
  bool ok = true;
  for (;;) {
    const ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) ok = false;
    if (n <= 0) break;
    if (!platform::write_all(out, buffer.data(), static_cast<size_t>(n))) {
      ok = false;
      break;
    }
  }
  ok = ok && ::fsync(out) == 0;
  // close stands first in the expression so that the descriptor is released even after a failed
  // copy; its own failure also fails the copy.
  ok = ::close(out) == 0 && ok;
  ::close(in);
  return ok;
}

// Folders, regular files and links; anything else (a FIFO, a socket, a
// device) fails the copy unopened.
bool copy_tree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // create_directory also returns false when the folder already exists, so the target must be a
  // fresh name.
  if (!fs::create_directory(to, ec)) return false;
  for (fs::recursive_directory_iterator it(from, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    // With from "packages/a/1.0", the entry "packages/a/1.0/tex/x.png" lands at to/"tex/x.png".
    // The step is purely textual and resolves no links.
    const fs::path target = to / it->path().lexically_relative(from);
    // Links are seen as links, and the iterator does not descend into linked folders by default,
    // so a linked folder is recreated as a link.
    const fs::file_status st = it->symlink_status(ec);
    if (ec) return false;
    switch (st.type()) {
      case fs::file_type::directory:
        if (!fs::create_directory(target, ec)) return false;
        break;
      case fs::file_type::regular:
        if (!copy_file_synced(it->path(), target)) return false;
        break;
      case fs::file_type::symlink:
        fs::copy_symlink(it->path(), target, ec);
        if (ec) return false;
        break;
      default:
        return false;
    }
  }
  // A listing error ends the loop just as the last entry does; only ec tells the two apart.
  return !ec;
}

// The copy fallback of the migration. The copy is made under the sibling
// name ".V.migrating" and renamed into place only once whole: a partial copy
// standing at id_folder/V would count as migrated at the next scan, which
// would then delete the only whole (legacy) copy. Nothing is left behind on
// failure.
bool copy_version(const fs::path& from, const fs::path& id_folder, const std::string& version) {
  const fs::path staging = id_folder / ("." + version + ".migrating");
  std::error_code ec;
  // An absent staging folder is no error here, while one left standing would make copy_tree fail
  // at its first step.
  fs::remove_all(staging, ec);  // left by a crash
  if (ec) return false;
  bool ok = copy_tree(from, staging);
  if (ok) {
    fs::rename(staging, id_folder / version, ec);
    ok = !ec;
  }
  if (!ok) fs::remove_all(staging, ec);
  return ok;
}

}  // namespace

bool strip_developer_features(ModPackage& package) {
  // The ids are gathered first: once the features are erased, nothing else here tells which
  // options or patches belonged to the developer channel.
  std::unordered_set<std::string> dropped;
  for (const ModFeature& feature : package.features) {
    if (feature.channel == ModChannel::developer) dropped.insert(feature.id);
  }
  if (!dropped.empty()) {
    const auto owned = [&](const auto& entry) { return dropped.count(entry.feature) != 0; };
    std::erase_if(package.features, [&](const ModFeature& feature) { return dropped.count(feature.id) != 0; });
    std::erase_if(package.options, owned);
    std::erase_if(package.constraints, owned);
    std::erase_if(package.patches, owned);
    std::erase_if(package.overlays, owned);
    std::erase_if(package.plugins, owned);
    std::erase_if(package.resources, owned);
  }
  // Also false for a package that had no features to begin with.
  return !package.features.empty();
}

// The result points into the catalog and dangles once that entry is erased or the map is cleared,
// as the next scan does.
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
    // The map is in text order, where "1.10.0" comes before "1.9.0", so the last entry need not be
    // the newest. The strict comparison keeps the first of equal versions.
    if (!best || compare_semver(text, *best_version) > 0) {
      best = &package;
      best_version = &text;
    }
  }
  return best;
}

ModPackageManager::ModPackageManager(std::filesystem::path mods_root) : root(std::move(mods_root)) {}

void ModPackageManager::set_root(std::filesystem::path mods_root) {
  // Nothing is read from the new root here; packages stay empty until a scan, selections until
  // they are loaded or edited.
  root = std::move(mods_root);
  packages.clear();
  selections.clear();
}

bool ModPackageManager::scan(std::string* error) {
  packages.clear();
  // Cleared before the migration, which may add a warning of its own.
  warnings.clear();
  migrate_legacy_root();
  if (!scan_root(bundled_root(), ModPackageOrigin::bundled, error)) return false;
  // The ids are noted before installed is read: if installed holds the same version, its record
  // replaces the bundled one and no trace of the bundled copy is left in the map.
  std::set<std::string> bundled_ids;
  for (const auto& entry : packages) bundled_ids.insert(entry.first);
  const bool ok = scan_root(installed_root(), ModPackageOrigin::installed, error);
  // Whatever the order inside installed: a replaced bundled copy still counts.
  for (auto& [id, versions] : packages) {
    // The mark goes by id, not version: an installed 2.0 is marked even if only 1.0 is bundled.
    if (!bundled_ids.count(id)) continue;
    for (auto& entry : versions) {
      if (entry.second.origin == ModPackageOrigin::installed) entry.second.overrides_bundled = true;
    }
  }
  return ok;
}

bool ModPackageManager::scan_root(const std::filesystem::path& folder, ModPackageOrigin origin, std::string* error) {
  std::error_code ec;
  // A missing folder counts as an empty one.
  if (!fs::exists(fs::status(folder, ec))) return true;
  ec = for_each_version(folder, [&](const fs::path& dir, const std::string& id, const std::string& version) {
    const fs::path manifest = dir / "manifest.toml";
    std::error_code status_ec;
    // A folder without a manifest is passed over silently. A manifest that is a broken link is not
    // taken for absent and goes on to read_manifest.
    if (fs::symlink_status(manifest, status_ec).type() == fs::file_type::not_found) return;
    ModPackage package;
    std::string reason;
    if (!read_manifest(manifest, package, &reason)) {
      warnings.push_back(manifest.string() + ": " + reason);
      return;
    }
    // Folder names and map keys must agree, because the migration looks for an existing version by
    // its path alone.
    if (package.id != id || package.version != version) {
      warnings.push_back(manifest.string() + ": package path does not match manifest id/version");
      return;
    }
    if (!allow_developer_features && !strip_developer_features(package)) return;
    package.origin = origin;
    // The slot is looked up in a statement of its own, while package still holds the id and
    // version used as keys.
    ModPackage& slot = packages[package.id][package.version];
    slot = std::move(package);
  });
  if (ec) {
    if (error) *error = "cannot scan packages: " + ec.message();
    return false;
  }
  return true;
}

void ModPackageManager::migrate_legacy_root() {
  const fs::path legacy = root / "packages";
  std::error_code ec;
  if (!fs::exists(fs::status(legacy, ec))) return;
  const fs::path installed = installed_root();
  const fs::path bundled = bundled_root();
  uint64_t failures = 0;
  const std::error_code listing =
      for_each_version(legacy, [&](const fs::path& from, const std::string& id, const std::string& version) {
        std::error_code step_ec;
        // A version already present in either root wins and the legacy copy is deleted. This also
        // finishes a migration that stopped between copying a version and removing its source.
        if (entry_present(bundled / id / version) || entry_present(installed / id / version)) {
          fs::remove_all(from, step_ec);
          return;
        }
        const fs::path id_folder = installed / id;
        fs::create_directories(id_folder, step_ec);
        if (step_ec) {
          ++failures;
          return;
        }
        // A rename cannot cross file systems; the copy below covers that case.
        fs::rename(from, id_folder / version, step_ec);
        if (!step_ec) return;
        if (copy_version(from, id_folder, version)) {
          // A failed removal is not counted as a failure, since the whole copy already stands in
          // installed.
          fs::remove_all(from, step_ec);
        } else {
          fs::remove(id_folder, step_ec);  // only when this left it empty
          ++failures;
        }
      });
  if (failures > 0 || listing) {
    warnings.push_back(legacy.string() + ": could not migrate " + std::to_string(failures) +
                       " package version(s) to " + installed.string() + "; the old catalog was left in place");
    return;
  }
  // Reached only after a full listing without failures; emptied id folders and loose files go with
  // the folder.
  fs::remove_all(legacy, ec);
}

std::filesystem::path ModPackageManager::installed_root() const { return root / "installed"; }

std::filesystem::path ModPackageManager::bundled_root() const { return root / "bundled"; }

}  // namespace PSXBrenmarkV4
