// Version texts, option lookups, the identifier and digest rules, and the
// checks of option values and ordered-integer constraints that the manifest
// reader, the state file and the selection share.
#ifndef PSX_MODS_MOD_VALUES_H
#define PSX_MODS_MOD_VALUES_H

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "config/config_values.h"

#include "mods/mod_records.h"

namespace PSXBrenmarkV4 {

struct ParsedSemver {
  int64_t major = 0;
  int64_t minor = 0;
  int64_t patch = 0;
  std::string prerelease;  // after the first '-'
  bool ok = false;         // the numbers mean nothing while false
};

ParsedSemver parse_semver(const std::string& text);

// Package, feature, option, resource and plugin ids: 1 to 96 of a-z, 0-9,
// '-', '.' and '_', neither first nor last a '.'.
bool valid_mod_id(std::string_view text);

// A SHA-256 digest as exactly 64 lowercase hexadecimal digits.
bool valid_sha256_text(std::string_view text);

// The first option of the package (manifest order) owned by feature with that
// id, or null.
const ModOption* find_option(const ModPackage& package, const std::string& feature, const std::string& id);

bool valid_option_value(const ModOption& option, const std::string& value);

// Option id -> its current value text.
using ModValueLookup = std::function<std::string(const std::string&)>;

// Ordered-integer constraints only (others give false without a message);
// *message is written on a violation when given.
bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint, const ModValueLookup& lookup,
                          std::string* message);

}  // namespace PSXBrenmarkV4

#endif
