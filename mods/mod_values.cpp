/*
 * Checks texts about mods and the values chosen for their options, keeping no state between calls.
 * Integer option values and the operands of a constraint both go through parse_canonical_int64,
 * while version numbers use a digit parser of their own that allows leading zeros.
 * constraint_satisfied gets its values through the caller's lookup and needs find_option only to
 * word its message.
 */
#include "mods/mod_values.h"

#include "mods/mod_rules.h"

namespace PSXBrenmarkV4 {

namespace {

// One run of decimal digits within the signed 64-bit range; leading zeros
// are allowed.
bool parse_version_number(const std::string& text, size_t begin, size_t end, int64_t& out) {
  // An empty run is refused, so "1..2" fails at its minor number.
  if (begin >= end) return false;
  uint64_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
    if (value > static_cast<uint64_t>(INT64_MAX)) return false;
  }
  out = static_cast<int64_t>(value);
  return true;
}

}  // namespace

ParsedSemver parse_semver(const std::string& text) {
  ParsedSemver v;
  const size_t dash = text.find('-');
  const size_t core_end = dash == std::string::npos ? text.size() : dash;
  // Only the first dash splits, so "1.2.3-a-b" keeps "a-b". The text after it is taken as it
  // stands, without a check.
  if (dash != std::string::npos) v.prerelease = text.substr(dash + 1);

  size_t pos = 0;
  int64_t* fields[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    size_t dot = text.find('.', pos);
    // A dot beyond the core belongs to the prerelease. In "1.2.3-rc.1" the core ends at 5 and the
    // next dot is at 8, so the patch ends at 5 and reads "3".
    if (dot == std::string::npos || dot > core_end) dot = core_end;
    if (!parse_version_number(text, pos, dot, *fields[i])) return v;
    if (i < 2) {
      if (dot == core_end) return v;  // a '.' must follow major and minor
      pos = dot + 1;
    } else {
      // One '.' may end the core; anything else after the patch may not.
      v.ok = dot == core_end || dot + 1 == core_end;
    }
  }
  return v;
}

bool valid_mod_id(std::string_view text) {
  // The empty test must come first, because front and back need at least one character.
  if (text.empty() || text.size() > 96 || text.front() == '.' || text.back() == '.') return false;
  for (const char c : text) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_')) return false;
  }
  return true;
}

bool valid_sha256_text(std::string_view text) {
  if (text.size() != 64) return false;
  for (const char c : text) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

// The pointer leads into package.options, so it lasts only as long as that vector stays unchanged.
const ModOption* find_option(const ModPackage& package, const std::string& feature, const std::string& id) {
  for (const ModOption& option : package.options) {
    if (option.feature == feature && option.id == id) return &option;
  }
  return nullptr;
}

bool valid_option_value(const ModOption& option, const std::string& value) {
  switch (option.type) {
    case ModOptionType::boolean:
      return value == "true" || value == "false";
    case ModOptionType::choice:
      for (const ModChoice& choice : option.choices) {
        if (choice.value == value) return true;
      }
      return false;
    case ModOptionType::integer: {
      int64_t v = 0;
      if (!parse_canonical_int64(value, v)) return false;
      // A step of zero or less is refused here, before it can become the divisor below. Knowing
      // that v is at least min also makes the unsigned difference the true distance, even where a
      // signed one would overflow.
      if (v < option.min || v > option.max || option.step <= 0) return false;
      const uint64_t distance = static_cast<uint64_t>(v) - static_cast<uint64_t>(option.min);
      // Steps count from min, not from zero: with min 1 and step 5, the value 11 has distance 10
      // and passes, while 10 has distance 9 and fails.
      return distance % static_cast<uint64_t>(option.step) == 0;
    }
  }
  return false;
}

bool constraint_satisfied(const ModPackage& package, const ModConstraint& constraint, const ModValueLookup& lookup,
                          std::string* message) {
  if (constraint.kind != ModConstraintKind::ordered_integer) return false;
  const auto label = [&](const std::string& id) {
    const ModOption* option = find_option(package, constraint.feature, id);
    return option ? option->label : id;
  };
  // Comparing neighbours is enough, since the order carries along the list: for nondecreasing, 3,
  // 5, 5 passes and 3, 5, 4 fails at its second pair. Fewer than two options always pass.
  for (size_t i = 1; i < constraint.options.size(); ++i) {
    const std::string& left_id = constraint.options[i - 1];
    const std::string& right_id = constraint.options[i];
    int64_t left = 0;
    int64_t right = 0;
    if (!parse_canonical_int64(lookup(left_id), left) || !parse_canonical_int64(lookup(right_id), right)) {
      if (message) *message = "constraint references a non-integer value";
      return false;
    }
    const bool nondecreasing = constraint.direction == ModConstraintDirection::nondecreasing;
    if (nondecreasing ? left > right : left < right) {
      if (message) {
        *message = label(left_id) +
                   (nondecreasing ? " must be less than or equal to " : " must be greater than or equal to ") +
                   label(right_id);
      }
      return false;
    }
  }
  return true;
}

}  // namespace PSXBrenmarkV4
