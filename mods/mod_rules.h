// Selection rules: the order of version texts, version requirements,
// canonical integers, the effective state, values and paths of a package
// under a selection, and the run-time checks of its constraints with the two
// routines that keep feature requirements true while a selection is edited.
#ifndef PSX_MODS_MOD_RULES_H
#define PSX_MODS_MOD_RULES_H

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>

#include "mods/mod_records.h"

namespace PSXBrenmarkV4 {

// Negative, 0 or positive. Versions that parse compare by number, a
// prerelease before its release; otherwise the whole texts compare bytewise.
int compare_semver(const std::string& a, const std::string& b);

// Requirements: "" or "*", ">=V", "<=V", ">V", "<V", "^V", else exact text.
bool version_satisfies(const std::string& version, const std::string& requirement);

// True when text is exactly how a signed 64-bit value prints.
bool parse_canonical_int64(const std::string& text, int64_t& value);

// The package's feature with that id, or null.
const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id);

// The effective state: the legacy feature follows the selection's enabled,
// others their explicit choice, else their default; unknown features are off.
bool effective_feature_enabled(const ModPackage& package, const ModSelection& selection,
                               const std::string& feature_id);

// Null for an undeclared feature, the legacy feature, or no entry.
const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature_id);

// Stored value, else the option's default; empty for an unknown option.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id);

std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature_id, const std::string& resource_id);

// A constraint binds only while its owner feature is on.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message);

// The first failing constraint in manifest order gives its owner and message.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* message);

// Switches on (explicitly) every feature that feature_id requires, directly
// or through others, storing required values; feature_id itself is left to
// the caller. visited holds the features already walked in this edit: each is
// walked once.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& visited, std::string* error);

// Switches off (explicitly) every enabled feature whose feature requirement
// fails, until none does.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection);

}  // namespace PSXBrenmarkV4

#endif
