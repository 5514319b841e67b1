// The mod catalog: the packages found in one mods folder and the player's
// selections over them.
#ifndef PSX_MODS_MOD_CATALOG_H
#define PSX_MODS_MOD_CATALOG_H

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_records.h"
#include "mods/mod_resolution.h"

namespace PSXBrenmarkV4 {

using ModPackageVersions = std::map<std::string, ModPackage>;  // version -> package
using ModPackageCatalog = std::map<std::string, ModPackageVersions>;  // id -> versions

// The version in use for id: exactly the pinned version (null when it is not
// installed), else the newest by compare_semver, ties to the first in text
// order. Null for an unknown id.
const ModPackage* find_selected(const ModPackageCatalog& packages, const std::string& id,
                                const std::string& version);

// Removes the developer-channel features and every option, constraint,
// patch, overlay, plugin and resource they own; true while a feature is left.
bool strip_developer_features(ModPackage& package);

class ModPackageManager {
 public:
  explicit ModPackageManager(std::filesystem::path mods_root);

  // Reads one manifest.toml into package (overwritten; leaves origin and
  // overrides_bundled alone). False with "<path>: <reason>" in *error; the
  // record is then partly filled and must be discarded.
  static bool read_manifest(const std::filesystem::path& manifest_path, ModPackage& package, std::string* error);

  // Replaces the root and empties packages and selections; warnings stay.
  void set_root(std::filesystem::path mods_root);
  // Rebuilds packages from bundled then installed (an installed copy of an
  // id and version replaces the bundled one), after migrating the legacy
  // packages folder. Manifests left out go to warnings. False only when a
  // folder cannot be listed: "cannot scan packages: <system text>".
  bool scan(std::string* error);
  bool scan_root(const std::filesystem::path& folder, ModPackageOrigin origin, std::string* error);
  // Moves root/packages into installed; problems become one warning.
  void migrate_legacy_root();

  // state.toml in root (mod_state): load replaces selections (none after a
  // refused file: nothing of it is applied); save writes them through
  // state.toml.tmp.
  bool load_state(std::string* error);
  bool save_state(std::string* error) const;
  // True when state.toml already holds what save_state would write (a
  // missing file holds the empty selection).
  bool state_saved() const;

  std::filesystem::path installed_root() const;  // root / "installed"
  std::filesystem::path bundled_root() const;    // root / "bundled"

  // Selection queries: the version in use of a package id (the pinned one,
  // else the newest) and its features under the stored selection.
  const ModPackage* selected_package(const std::string& package_id) const;
  const ModFeature* selected_feature(const std::string& package_id, const std::string& feature_id) const;
  bool feature_enabled(const std::string& package_id, const std::string& feature_id) const;
  std::string feature_option_value(const std::string& package_id, const std::string& feature_id,
                                   const std::string& option_id) const;
  std::filesystem::path feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                              const std::string& resource_id) const;

  // Selection edits: each succeeds whole or leaves the stored selection as
  // it was, with its message in *error. Nothing is saved here.
  bool set_enabled(const std::string& package_id, bool enabled, std::string* error);
  bool select_version(const std::string& package_id, const std::string& version, std::string* error);
  bool set_option(const std::string& package_id, const std::string& option_id, const std::string& value,
                  std::string* error);
  bool set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled,
                           std::string* error);
  bool set_feature_option(const std::string& package_id, const std::string& feature_id,
                          const std::string& option_id, const std::string& value, std::string* error);
  bool set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                 const std::string& resource_id, const std::filesystem::path& path,
                                 std::string* error);
  // Deletes an installed version's folder and drops it from packages; the
  // selection stays.
  bool remove_version(const std::string& package_id, const std::string& version, std::string* error);

  // Installs the package of a ZIP archive under installed_root() and adds it
  // to packages; the id and version go to the out texts given. Nothing new is
  // left on disk on failure but the .staging root (mod_install).
  bool install_archive(const std::filesystem::path& archive, std::string* installed_id,
                       std::string* installed_version, std::string* error);

  // The plan of the stored selection for one game, executable and disc
  // (lowercase hex SHA-256 digests), or every problem found with ok false.
  // Reads packages and selections only; throws nothing for a problem.
  ModResolution resolve(const std::string& game_id, const std::string& exe_sha256,
                        const std::string& disc_sha256) const;

  std::filesystem::path root;
  bool allow_developer_features = true;  // no setter: the build decides
  std::vector<std::string> warnings;     // from the last scan
  ModPackageCatalog packages;                      // id -> version -> package
  std::map<std::string, ModSelection> selections;  // id -> selection
};

}  // namespace PSXBrenmarkV4

#endif
