// Small packages built in code for the rule and edit tests.
#ifndef TESTS_MODS_MOD_FIXTURES_H
#define TESTS_MODS_MOD_FIXTURES_H

#include <string>
#include <vector>

#include "mods/mod_records.h"

namespace mod_fixtures {

using namespace PSXBrenmarkV4;

// Builds mod records in memory, so that tests can state only the fields they care about and skip
// package files and their parser. Features are made first and handed to package(); options and
// constraints refer to a feature by its id, and the caller adds them to the package. Nothing is
// validated here, so records that break the rules can be built as well.
inline ModFeature feature(const std::string& id, bool default_enabled = false, const std::string& name = "") {
  ModFeature f;
  f.id = id;
  f.name = name.empty() ? id : name;
  f.default_enabled = default_enabled;
  return f;
}

// The default is text, as option values are, and is not compared with min and max, so a default
// outside the range can be built on purpose.
inline ModOption integer_option(const std::string& feature, const std::string& id, const std::string& default_value,
                                int64_t min = 0, int64_t max = 100, const std::string& label = "") {
  ModOption o;
  o.feature = feature;
  o.id = id;
  o.label = label.empty() ? id : label;
  o.type = ModOptionType::integer;
  o.default_value = default_value;
  o.min = min;
  o.max = max;
  return o;
}

inline ModOption boolean_option(const std::string& feature, const std::string& id, const std::string& default_value) {
  ModOption o;
  o.feature = feature;
  o.id = id;
  o.label = id;
  o.type = ModOptionType::boolean;
  o.default_value = default_value;
  return o;
}

// The owner is the feature that has the need, and the required one is what it depends on. The two
// are easily swapped, as both are plain strings.
inline ModConstraint needs(const std::string& owner, const std::string& required, const std::string& option = "",
                              const std::string& value = "") {
  ModConstraint c;
  c.feature = owner;
  c.kind = ModConstraintKind::requires_feature;
  c.requires_feature = required;
  c.requires_option = option;
  c.requires_value = value;
  return c;
}

// The direction applies along the list, so the order of the option ids is part of the rule. The
// list is taken by value and moved into the record.
inline ModConstraint ordered(const std::string& owner, std::vector<std::string> options,
                             ModConstraintDirection direction = ModConstraintDirection::nondecreasing) {
  ModConstraint c;
  c.feature = owner;
  c.kind = ModConstraintKind::ordered_integer;
  c.direction = direction;
  c.options = std::move(options);
  return c;
}

inline ModPackage package(const std::string& id, const std::string& version, std::vector<ModFeature> features) {
  ModPackage p;
  p.id = id;
  p.version = version;
  p.name = id;
  p.features = std::move(features);
  return p;
}

// A package without declared features: its one feature "legacy".
inline ModPackage legacy_package(const std::string& id, const std::string& version) {
  // The feature id is fixed, while its shown name is the package id: legacy_package("p", "1") has
  // feature "legacy" named "p".
  ModFeature f = feature("legacy", false, id);
  f.legacy = true;
  return package(id, version, {f});
}

// enabled_set marks the choice as made, so chosen(false) is an explicit "off" and not merely the
// absence of a choice.
inline ModFeatureSelection chosen(bool enabled) {
  ModFeatureSelection s;
  s.enabled = enabled;
  s.enabled_set = true;
  return s;
}

}  // namespace mod_fixtures

#endif
