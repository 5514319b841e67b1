/*
 * Compares versions, tests a package's constraints under a selection, and edits selections so that
 * feature requirements keep holding. Nothing is kept between calls: the package is only read, and
 * the selection passed in carries all the state. Functions that answer a single question build a
 * short-lived ModPackageRules without indexes, while those that walk many constraints build one
 * indexed instance and reuse it. apply_feature_requirements follows requirements forward from a
 * feature being switched on, and cascade_unsatisfied_feature_requirements follows them backward
 * from features that went off. Both rely on the same reading of enabled state and values as the
 * checks.
 */
#include "mods/mod_rules.h"

#include <cstring>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mods/mod_package_rules.h"
#include "mods/mod_values.h"

namespace PSXBrenmarkV4 {

int compare_semver(const std::string& a, const std::string& b) {
  const ParsedSemver va = parse_semver(a);
  const ParsedSemver vb = parse_semver(b);
  const auto sign = [](int c) { return c < 0 ? -1 : c > 0 ? 1 : 0; };
  // One text that does not parse is enough to compare both as plain text. When both parse, numbers
  // decide: 1.10.0 comes after 1.9.0, although its text would sort first.
  if (!va.ok || !vb.ok) return sign(a.compare(b));
  if (va.major != vb.major) return va.major < vb.major ? -1 : 1;
  if (va.minor != vb.minor) return va.minor < vb.minor ? -1 : 1;
  if (va.patch != vb.patch) return va.patch < vb.patch ? -1 : 1;
  // Reached only with equal numbers. The version without a prerelease is the higher one, so
  // 1.0.0-beta comes before 1.0.0.
  if (va.prerelease.empty() != vb.prerelease.empty()) return va.prerelease.empty() ? 1 : -1;
  return sign(va.prerelease.compare(vb.prerelease));
}

bool version_satisfies(const std::string& version, const std::string& requirement) {
  if (requirement.empty() || requirement == "*") return true;
  const auto starts = [&](const char* op) { return requirement.rfind(op, 0) == 0; };
  // The two-character operators must be tested before ">" and "<". Otherwise ">=1.2.0" would be
  // read as ">" followed by the version "=1.2.0".
  if (starts(">=")) return compare_semver(version, requirement.substr(2)) >= 0;
  if (starts("<=")) return compare_semver(version, requirement.substr(2)) <= 0;
  if (starts(">")) return compare_semver(version, requirement.substr(1)) > 0;
  if (starts("<")) return compare_semver(version, requirement.substr(1)) < 0;
  // Accepts the same major number at or above the given version: "^1.2.0" takes 1.9.0 and refuses
  // 1.1.9 and 2.0.0. If either side does not parse, the requirement fails; there is no fallback to
  // text here.
  if (starts("^")) {
    const std::string rest = requirement.substr(1);
    const ParsedSemver want = parse_semver(rest);
    const ParsedSemver have = parse_semver(version);
    return want.ok && have.ok && want.major == have.major && compare_semver(version, rest) >= 0;
  }
  // Without an operator the texts must be identical, so the requirement "1.2" is not met by
  // version "1.2.0".
  return version == requirement;
}

// value is written only on success, so a caller's earlier content survives a refused text.
bool parse_canonical_int64(const std::string& text, int64_t& value) {
  const bool negative = !text.empty() && text[0] == '-';
  const size_t begin = negative ? 1 : 0;
  const size_t digits = text.size() - begin;
  // Refuses an empty text and a lone "-", which also makes text[begin] below a valid access.
  // Nineteen digits is the length of the largest magnitude, 9223372036854775808.
  if (digits == 0 || digits > 19) return false;
  if (text[begin] == '0' && (digits > 1 || negative)) return false;  // leading zero, "-0"
  uint64_t magnitude = 0;
  for (size_t i = begin; i < text.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0' || c > '9') return false;
    const uint64_t d = c - '0';
    if (magnitude > (UINT64_MAX - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  // The negative side reaches one further than the positive: -9223372036854775808 is accepted,
  // 9223372036854775808 is not.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (magnitude > limit) return false;
  // The negation is done in unsigned arithmetic, because the magnitude 2^63 has no positive
  // int64_t to negate.
  value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

// message may be null and is written only when the constraint fails.
bool ModPackageRules::check(const ModConstraint& c, const ModSelection& selection, std::string* message) const {
  const ModFeature* owner = feature(c.feature);
  // A constraint whose owner is unknown or off counts as satisfied, so it never blocks a package.
  if (!owner || !enabled(owner, selection)) return true;
  switch (c.kind) {
    case ModConstraintKind::requires_feature: {
      const ModFeature* required = feature(c.requires_feature);
      // Falls back to the id when the required feature is undeclared or has no name, so the
      // message can still say what is needed.
      const std::string& name = required && !required->name.empty() ? required->name : c.requires_feature;
      if (!enabled(required, selection)) {
        if (message) *message = "requires " + name + " to be enabled";
        return false;
      }
      // Being on is sufficient when no option is named. Otherwise the effective value is compared
      // as text, which means an option left at its default can satisfy the requirement too.
      if (!c.requires_option.empty() &&
          value(c.requires_feature, c.requires_option, selection) != c.requires_value) {
        if (message) {
          const ModOption* o = option(c.requires_feature, c.requires_option);
          const std::string& label = o && !o->label.empty() ? o->label : c.requires_option;
          *message = "requires " + name + " " + label + " = " + c.requires_value;
        }
        return false;
      }
      return true;
    }
    case ModConstraintKind::ordered_integer:
      // The values are fetched through the callback, so the integers tested are the effective ones
      // of the owner feature, not just those stored.
      return constraint_satisfied(
          package_, c, [&](const std::string& id) { return value(c.feature, id, selection); }, message);
  }
  // A kind the switch does not handle is refused rather than ignored.
  if (message) *message = "unsupported constraint kind";
  return false;
}

namespace {

// Requires-feature constraints grouped by one of their texts.
using ConstraintGroups = std::unordered_map<std::string_view, std::vector<size_t>>;

// key picks the text to group by: the owner's id or the required feature's id. The map keys are
// views into the package's constraints, so the package must outlive the groups unchanged. Indexes
// within a group stay in manifest order.
ConstraintGroups group_requirements(const ModPackage& package, std::string ModConstraint::*key) {
  ConstraintGroups groups;
  for (size_t i = 0; i < package.constraints.size(); ++i) {
    const ModConstraint& c = package.constraints[i];
    if (c.kind == ModConstraintKind::requires_feature) groups[c.*key].push_back(i);
  }
  return groups;
}

void switch_off(ModSelection& selection, const std::string& feature_id) {
  ModFeatureSelection& fs = selection.features[feature_id];
  fs.enabled = false;
  // Marks the state as an explicit choice; without it a feature that is on by default would count
  // as on again. Option values already stored in the entry are kept.
  fs.enabled_set = true;
}

}  // namespace

const ModFeature* find_feature(const ModPackage& package, const std::string& feature_id) {
  return ModPackageRules(package, false).feature(feature_id);
}

bool effective_feature_enabled(const ModPackage& package, const ModSelection& selection,
                               const std::string& feature_id) {
  return ModPackageRules(package, false).enabled(feature_id, selection);
}

const ModFeatureSelection* find_feature_selection(const ModPackage& package, const ModSelection& selection,
                                                  const std::string& feature_id) {
  return ModPackageRules(package, false).feature_selection(feature_id, selection);
}

std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id) {
  return ModPackageRules(package, false).value(feature_id, option_id, selection);
}

std::filesystem::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                              const std::string& feature_id, const std::string& resource_id) {
  const ModFeatureSelection* fs = ModPackageRules(package, false).feature_selection(feature_id, selection);
  // There is no default path: the result is empty both when the feature has no entry and when the
  // resource has not been chosen.
  if (!fs) return {};
  const auto it = fs->resources.find(resource_id);
  return it == fs->resources.end() ? std::filesystem::path() : std::filesystem::path(it->second);
}

bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* message) {
  return ModPackageRules(package, false).check(constraint, selection, message);
}

bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string* failing_feature, std::string* message) {
  if (package.constraints.empty()) return true;
  const ModPackageRules rules(package, true);
  for (const ModConstraint& c : package.constraints) {
    // The text goes into a local first, so the caller's message and failing_feature stay as they
    // were unless a constraint fails.
    std::string why;
    if (!rules.check(c, selection, &why)) {
      if (failing_feature) *failing_feature = c.feature;
      if (message) *message = std::move(why);
      return false;
    }
  }
  return true;
}

// On false, selection and visited keep the changes made up to the failing requirement, so a caller
// that needs all or nothing has to work on a copy.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& visited, std::string* error) {
  if (!visited.insert(feature_id).second) return true;
  const ModPackageRules rules(package, true);
  const ConstraintGroups by_owner = group_requirements(package, &ModConstraint::feature);
  // Lets owned return a reference even for a feature without requirements.
  static const std::vector<size_t> kNone;
  const auto owned = [&](const std::string& id) -> const std::vector<size_t>& {
    const auto it = by_owner.find(id);
    return it == by_owner.end() ? kNone : it->second;
  };

  // Depth-first in manifest order, each feature walked once: a feature
  // reached again has already pulled in everything it requires.
  struct Frame {
    // The pointers refer to the caller's feature_id, to ids inside the package and to lists in
    // by_owner. None of these change during the walk.
    const std::string* feature;
    const std::vector<size_t>* constraints;
    size_t next;
  };
  std::vector<Frame> stack;
  stack.push_back({&feature_id, &owned(feature_id), 0});
  while (!stack.empty()) {
    Frame& top = stack.back();
    if (top.next == top.constraints->size()) {
      stack.pop_back();
      continue;
    }
    // next is advanced before the push below, which can reallocate the stack and invalidate top.
    const ModConstraint& c = package.constraints[(*top.constraints)[top.next++]];
    const ModFeature* required = rules.feature(c.requires_feature);
    // A legacy feature takes its state from the selection itself and not from an entry in
    // features, so the lines below could not switch it on.
    if (!required || required->legacy) {
      if (error) *error = *top.feature + ": has an invalid feature requirement";
      return false;
    }
    // This runs for each requirement met, even when the feature was walked before. If two
    // requirements name the same option with different values, the one met last in the walk is
    // kept.
    ModFeatureSelection& fs = selection.features[required->id];
    fs.enabled = true;
    fs.enabled_set = true;
    if (!c.requires_option.empty()) fs.values[c.requires_option] = c.requires_value;
    // visited also ends cycles: if A requires B and B requires A, A is marked on again but not
    // pushed.
    if (visited.insert(required->id).second) stack.push_back({&required->id, &owned(required->id), 0});
  }
  return true;
}

void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
  const ModPackageRules rules(package, true);
  // Legacy owners are left alone, because switch_off writes to the features map, which does not
  // decide their state.
  const auto owner_breaks = [&](const ModConstraint& c) {
    const ModFeature* owner = rules.feature(c.feature);
    return owner && !owner->legacy && ModPackageRules::enabled(owner, selection) && !rules.check(c, selection, nullptr);
  };

  // Switching a feature off only ever breaks the requirements that name it,
  // so after one full pass only those are looked at again. The features
  // switched off are the same whatever the order.
  std::vector<const std::string*> work;
  // Suppose A requires B, B requires C, and C is off. If A's constraint comes first it still holds
  // in this pass, and then B is switched off. The work loop finds A through B and switches it off
  // too.
  for (const ModConstraint& c : package.constraints) {
    if (c.kind == ModConstraintKind::requires_feature && owner_breaks(c)) {
      switch_off(selection, c.feature);
      work.push_back(&c.feature);
    }
  }
  if (work.empty()) return;
  // Grouped by the required feature this time, to get from a feature that went off to those that
  // need it. Built only when the first pass changed something.
  const ConstraintGroups dependants = group_requirements(package, &ModConstraint::requires_feature);
  while (!work.empty()) {
    const std::string* off = work.back();
    work.pop_back();
    const auto it = dependants.find(*off);
    if (it == dependants.end()) continue;
    for (const size_t i : it->second) {
      const ModConstraint& c = package.constraints[i];
      // Only a feature that is still on can break, so each is switched off at most once and the
      // loop ends.
      if (owner_breaks(c)) {
        switch_off(selection, c.feature);
        work.push_back(&c.feature);
      }
    }
  }
}

}  // namespace PSXBrenmarkV4
