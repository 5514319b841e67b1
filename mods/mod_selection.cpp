// The selection queries and edits of the catalog.
#include <set>
#include <system_error>
#include <utility>

#include "mods/mod_catalog.h"
#include "mods/mod_rules.h"
#include "mods/mod_values.h"

namespace PSXBrenmarkV4 {

namespace {

// A package id without a selection behaves as one with an empty selection.
const ModSelection& stored_selection(const std::map<std::string, ModSelection>& selections,
                                     const std::string& package_id) {
  // Static because a reference to it is returned: a local would be gone before the caller reads
  // it. The lookup uses find instead of operator[], so asking about a package never adds an entry
  // to the selections.
  static const ModSelection kNone;
  const auto it = selections.find(package_id);
  return it == selections.end() ? kNone : it->second;
}

// The constant false lets an edit store its message and refuse in one statement. A null error
// drops the message but not the refusal.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Exactly one feature, and that one flagged legacy. Package-level edits accept only this shape
// while feature-level edits refuse legacy features, so a setting has one place to be stored.
// state_text makes the same test when it decides whether to write package-level fields, so the two
// must stay alike.
bool legacy_style(const ModPackage& package) {
  return package.features.size() == 1 && package.features[0].legacy;
}

// Goes through effective_feature_enabled instead of reading the stored flags, so it agrees with
// what feature_enabled answers for the same package.
bool any_feature_enabled(const ModPackage& package, const ModSelection& selection) {
  for (const ModFeature& f : package.features) {
    if (effective_feature_enabled(package, selection, f.id)) return true;
  }
  return false;
}

}  // namespace

// The result points into packages and is null when the chosen version is not there. It must not be
// kept across remove_version, which erases catalog entries.
const ModPackage* ModPackageManager::selected_package(const std::string& package_id) const {
  return find_selected(packages, package_id, stored_selection(selections, package_id).version);
}

// Null stands for an absent package or version as well as for a feature the package does not
// declare.
const ModFeature* ModPackageManager::selected_feature(const std::string& package_id,
                                                      const std::string& feature_id) const {
  const ModPackage* package = selected_package(package_id);
  return package ? find_feature(*package, feature_id) : nullptr;
}

bool ModPackageManager::feature_enabled(const std::string& package_id, const std::string& feature_id) const {
  const ModPackage* package = selected_package(package_id);
  return package && effective_feature_enabled(*package, stored_selection(selections, package_id), feature_id);
}

// Without an installed package the answer is an empty string, not an error; a caller that must
// tell this apart asks selected_package first.
std::string ModPackageManager::feature_option_value(const std::string& package_id, const std::string& feature_id,
                                                    const std::string& option_id) const {
  const ModPackage* package = selected_package(package_id);
  return package ? effective_option_value(*package, stored_selection(selections, package_id), feature_id, option_id)
                 : std::string();
}

std::filesystem::path ModPackageManager::feature_resource_path(const std::string& package_id,
                                                               const std::string& feature_id,
                                                               const std::string& resource_id) const {
  const ModPackage* package = selected_package(package_id);
  return package ? effective_resource_path(*package, stored_selection(selections, package_id), feature_id,
                                           resource_id)
                 : std::filesystem::path();
}

bool ModPackageManager::set_enabled(const std::string& package_id, bool enabled, std::string* error) {
  // Two checks for two messages: here the id is unknown altogether, below the id is known but the
  // version selected for it is not in the catalog.
  if (!packages.count(package_id)) return fail(error, "package is not installed");
  const ModPackage* package = selected_package(package_id);
  if (!package) return fail(error, "package/version is not installed");
  if (!legacy_style(*package)) return fail(error, "feature-style packages must be enabled per feature");
  selections[package_id].enabled = enabled;
  return true;
}

bool ModPackageManager::select_version(const std::string& package_id, const std::string& version,
                                       std::string* error) {
  const auto it = packages.find(package_id);
  if (it == packages.end() || !it->second.count(version)) return fail(error, "package version is not installed");
  // Only the version changes. The switch, the values and the feature choices stored for this id
  // stay as they are, and no constraint is evaluated here against the new version.
  selections[package_id].version = version;
  return true;
}

bool ModPackageManager::set_option(const std::string& package_id, const std::string& option_id,
                                   const std::string& value, std::string* error) {
  const ModPackage* package = selected_package(package_id);
  if (!package) return fail(error, "package/version is not installed");
  if (!legacy_style(*package)) return fail(error, "feature-style package options must name a feature");
  // The option is looked up under the feature id "legacy", yet its value goes into the
  // package-level values, the map that state_text writes as [package.values].
  const ModOption* option = find_option(*package, "legacy", option_id);
  if (!option) return fail(error, "unknown package option");
  if (!valid_option_value(*option, value)) return fail(error, "invalid option value");
  selections[package_id].values[option_id] = value;
  return true;
}

namespace {

// Stores the candidate whole when every constraint holds.
bool commit_candidate(const ModPackage& package, const std::string& package_id, const std::string& feature_id,
                      ModSelection& stored, ModSelection& candidate, std::string* error) {
  // The constraint check may name the feature at fault, which need not be the one edited. With
  // package p and edited feature a, an owner of b gives "p/b: ..." and an empty owner gives "p/a:
  // ...". On success the candidate is moved from, so callers must not use it afterwards.
  std::string owner;
  std::string message;
  if (!package_constraints_satisfied(package, candidate, &owner, &message)) {
    return fail(error, package_id + "/" + (owner.empty() ? feature_id : owner) + ": " + message);
  }
  stored = std::move(candidate);
  return true;
}

}  // namespace

// Works on a copy of the package's selection: enabling first applies the feature's requirements to
// the copy, disabling cascades through it afterwards, and commit_candidate then stores the result
// whole. When any step refuses, the stored choices stay as they were, even if the copy was already
// changed.
bool ModPackageManager::set_feature_enabled(const std::string& package_id, const std::string& feature_id,
                                            bool enabled, std::string* error) {
  const ModPackage* package = selected_package(package_id);
  const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
  if (!feature || feature->legacy) return fail(error, "unknown package feature");

  ModSelection& stored = selections[package_id];
  ModSelection candidate = stored;
  if (enabled) {
    std::set<std::string> visited;
    if (!apply_feature_requirements(*package, candidate, feature_id, visited, error)) return false;
  }
  ModFeatureSelection& chosen = candidate.features[feature_id];
  chosen.enabled = enabled;
  // Marks the flag as an explicit choice. Without the mark, state_text would save an installed
  // feature's default in place of this value.
  chosen.enabled_set = true;
  // Runs after the flag is cleared, because the cascade judges the candidate as it stands.
  if (!enabled) cascade_unsatisfied_feature_requirements(*package, candidate);
  return commit_candidate(*package, package_id, feature_id, stored, candidate, error);
}

bool ModPackageManager::set_feature_option(const std::string& package_id, const std::string& feature_id,
                                           const std::string& option_id, const std::string& value,
                                           std::string* error) {
  const ModPackage* package = selected_package(package_id);
  const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
  const ModOption* option = feature ? find_option(*package, feature_id, option_id) : nullptr;
  // A null feature also leaves option null, so the first test ends the expression before feature
  // is dereferenced.
  if (!option || feature->legacy) return fail(error, "unknown feature option");
  if (!valid_option_value(*option, value)) return fail(error, "invalid feature option value");

  ModSelection& stored = selections[package_id];
  ModSelection candidate = stored;
  // The value goes into the copy before the cascade, so that requirements are judged with the new
  // value and not the previous one.
  candidate.features[feature_id].values[option_id] = value;
  cascade_unsatisfied_feature_requirements(*package, candidate);
  return commit_candidate(*package, package_id, feature_id, stored, candidate, error);
}

bool ModPackageManager::set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                  const std::string& resource_id,
                                                  const std::filesystem::path& path, std::string* error) {
  const ModPackage* package = selected_package(package_id);
  const ModFeature* feature = package ? find_feature(*package, feature_id) : nullptr;
  const ModResource* resource = nullptr;
  if (feature && !feature->legacy) {
    for (const ModResource& r : package->resources) {
      if (r.feature == feature_id && r.id == resource_id) {
        resource = &r;
        break;
      }
    }
  }
  // Legacy features skip the search above, so they end here with the same message as an unknown
  // resource.
  if (!resource) return fail(error, "unknown feature resource");
  if (path.empty()) return fail(error, "resource path is empty");
  // state.toml holds texts: a path it cannot hold would fail the next load.
  const std::string text = path.string();
  if (!valid_utf8(text)) return fail(error, "selected resource path is not valid UTF-8");
  std::error_code ec;
  // The resource's format decides whether a directory or a regular file is wanted. The overloads
  // taking ec answer false when the path cannot be examined, so an unreadable path is refused here
  // instead of throwing.
  if (resource->format == "folder" || resource->format == "directory") {
    if (!std::filesystem::is_directory(path, ec)) return fail(error, "selected resource path is not a directory");
  } else if (!std::filesystem::is_regular_file(path, ec)) {
    return fail(error, "selected resource path is not a file");
  }
  // Written straight to the selection without a candidate, since no package constraint is
  // evaluated for a resource path.
  selections[package_id].features[feature_id].resources[resource_id] = text;
  return true;
}

bool ModPackageManager::remove_version(const std::string& package_id, const std::string& version,
                                       std::string* error) {
  const auto versions = packages.find(package_id);
  const ModPackage* target = nullptr;
  if (versions != packages.end()) {
    const auto it = versions->second.find(version);
    if (it != versions->second.end()) target = &it->second;
  }
  const ModPackage* in_use = selected_package(package_id);
  // Compares addresses of catalog entries: only the very version in use is protected. If 1.0 is
  // selected with a feature on, 1.0 is refused here while 2.0 of the same package passes on to the
  // next check.
  if (target && in_use == target && any_feature_enabled(*in_use, stored_selection(selections, package_id))) {
    return fail(error, "cannot remove an active package version");
  }
  // Checked even when the version is not installed, and whether or not
  // another version would satisfy the dependant.
  for (const auto& [other_id, other_versions] : packages) {
    if (other_id == package_id) continue;
    const ModPackage* other = selected_package(other_id);
    // A package that is installed but has no feature enabled does not hold its dependencies in
    // place.
    if (!other || !any_feature_enabled(*other, stored_selection(selections, other_id))) continue;
    for (const ModRequirement& dependency : other->dependencies) {
      if (dependency.id == package_id && version_satisfies(version, dependency.version)) {
        return fail(error, "cannot remove a version required by " + other_id);
      }
    }
  }
  if (!target) return fail(error, "package version is not installed");
  if (target->origin == ModPackageOrigin::bundled) {
    return fail(error, "cannot remove a bundled package; it ships with the game");
  }
  std::error_code ec;
  // The files go before the catalog entry, and target->directory lives inside that entry, so it
  // has to be read before the erase. If deletion fails, the version stays listed and the call can
  // be made again.
  std::filesystem::remove_all(target->directory, ec);
  if (ec) return fail(error, "cannot remove package version: " + ec.message());
  versions->second.erase(version);
  // An id left with no versions must go too, because set_enabled takes the mere presence of the id
  // to mean that the package is installed. The stored selection for the id is not touched.
  if (versions->second.empty()) packages.erase(versions);
  return true;
}

}  // namespace PSXBrenmarkV4
