/*
 * Turns a parsed TOML manifest into a ModPackage and refuses it at the first broken rule.
 * ManifestReader walks the document section by section in a fixed order, because later sections
 * look up the features and options that earlier ones recorded in feature_ids_ and options_. The
 * format version read at the start decides which sections and keys are allowed, and a document
 * without a feature section is read in a legacy mode with one built-in feature. Errors travel as
 * exceptions from the helpers up to ModPackageManager::read_manifest, which turns them into a
 * message and a false result.
 */
#include "mods/mod_manifest.h"

#include <toml.hpp>

#include <algorithm>
#include <initializer_list>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "config/toml_read.h"
#include "mods/mod_catalog.h"
#include "mods/mod_files.h"
#include "mods/mod_registry.h"
#include "mods/mod_values.h"

namespace PSXBrenmarkV4 {
namespace {

using Value = toml::value;

// A broken rule: its message ends the read.
class Reject : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Unwinds from whichever reader is running to the catch in read_manifest, so the readers need no
// status results. Being noreturn, it also lets code after a failed check rely on that check.
[[noreturn]] void reject(const std::string& message) { throw Reject(message); }

// Key reads. Required and optional reads raise the library's own errors on a
// missing key or another TOML type; lenient reads take the default then.
using cfg::find_value;
using cfg::lenient_bool;
using cfg::lenient_int;
using cfg::lenient_string;

// The reference points into the parsed document and must not outlive it.
const std::string& required_string(const Value& table, const char* key) {
  return toml::find<std::string>(table, key);
}

int64_t required_int(const Value& table, const char* key) { return toml::find<toml::integer>(table, key); }

// With an empty fallback, an absent key and an empty string look the same to the caller; several
// checks below treat both as not given.
std::string optional_string(const Value& table, const char* key, const char* fallback) {
  const Value* v = find_value(table, key);
  return v ? toml::get<std::string>(*v) : std::string(fallback);
}

// The entries of an optional array-of-tables section (null when absent).
const toml::array* section(const Value& doc, const char* key) {
  // Null means only that the key is absent. An empty array comes back as a non-null pointer, a
  // difference read_features needs to tell a legacy package from one with an empty feature list.
  const Value* v = find_value(doc, key);
  return v ? &v->as_array() : nullptr;
}

// The library's tables are unordered: the key reported is the smallest.
std::optional<std::string> unknown_key(const toml::table& table, std::initializer_list<std::string_view> allowed) {
  std::optional<std::string> worst;
  for (const auto& [key, value] : table) {
    if (std::find(allowed.begin(), allowed.end(), key) != allowed.end()) continue;
    // Keeping the smallest key makes the message the same on each run, whatever order the table is
    // walked in.
    if (!worst || key < *worst) worst = key;
  }
  return worst;
}

// rfind with position 0 can match only at the start, which makes it a prefix test. It is
// case-sensitive, so an upper-case scheme is refused.
bool web_address(const std::string& text) { return text.rfind("https://", 0) == 0 || text.rfind("http://", 0) == 0; }

int hex_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Pairs of hex digits, high first; blanks and '_' are skipped anywhere.
bool parse_hex_bytes(const std::string& text, std::vector<uint8_t>& out) {
  out.clear();
  out.reserve(text.size() / 2);
  // Holds the first digit of a pair while its second is awaited; -1 means that none is pending.
  int high = -1;
  for (const char ch : text) {
    const unsigned char c = static_cast<unsigned char>(ch);
    if (c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '_') continue;
    const int digit = hex_digit(c);
    if (digit < 0) return false;
    if (high < 0) {
      high = digit;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | digit));
      high = -1;
    }
  }
  // A pending digit here means an odd number of digits.
  return high < 0;
}

// The match is exact, including case, and out keeps its value when no name matches.
bool parse_value_encoding(const std::string& text, ModValueEncoding& out) {
  for (const ModValueEncodingName& name : kModValueEncodingNames) {
    if (text == name.text) {
      out = name.value;
      return true;
    }
  }
  return false;
}

bool parse_integer_predicate_op(const std::string& text, ModIntegerPredicateOp& out) {
  for (const ModIntegerPredicateOpName& name : kModIntegerPredicateOpNames) {
    if (text == name.text) {
      out = name.value;
      return true;
    }
  }
  return false;
}

// Every value of the option, plus the addend, fits the encoding.
bool fits_encoding(const ModOption& option, int64_t addend, ModValueEncoding encoding) {
  int64_t low = 0;
  int64_t high = 0;
  if (__builtin_add_overflow(option.min, addend, &low) || __builtin_add_overflow(option.max, addend, &high)) {
    return false;
  }
  // The sign tests come first, so the cast to unsigned never sees a negative value.
  return low >= 0 && high >= 0 && static_cast<uint64_t>(high) <= mod_encoding_max(encoding);
}

uint32_t read_le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// LUI r, hi then ORI r, r, lo: one register loaded with a 32-bit constant.
bool linked_lui_ori(const uint8_t* guard) {
  const uint32_t lui = read_le32(guard);
  const uint32_t ori = read_le32(guard + 4);
  const uint32_t r = lui >> 16 & 31;
  if (lui >> 26 != 0x0F || (lui >> 21 & 31) != 0 || r == 0) return false;
  return ori >> 26 == 0x0D && (ori >> 21 & 31) == r && (ori >> 16 & 31) == r;
}

// The options read so far, by (feature, id). Ids that pass the identifier
// rule hold no NUL, so the joined key is unambiguous.
class OptionIndex {
 public:
  // Keeps a reference to the vector and stores positions rather than pointers, so the index
  // survives the vector's growth. A pointer returned by find() does not, and must not be kept
  // across a push_back.
  explicit OptionIndex(const std::vector<ModOption>& options) : options_(options) {}

  // False for a pair already present, whose position stays as it was. The index may be one the
  // vector has yet to reach, so the option must be appended before anyone looks it up.
  bool add(const std::string& feature, const std::string& id, size_t index) {
    return index_.emplace(key(feature, id), index).second;
  }

  const ModOption* find(const std::string& feature, const std::string& id) const {
    const auto it = index_.find(key(feature, id));
    return it == index_.end() ? nullptr : &options_[it->second];
  }

  // Null both for an unknown id and for an option of another type, so callers report the two cases
  // with one message.
  const ModOption* integer(const std::string& feature, const std::string& id) const {
    const ModOption* option = find(feature, id);
    return option && option->type == ModOptionType::integer ? option : nullptr;
  }

 private:
  static std::string key(const std::string& feature, const std::string& id) {
    // Without the separator, feature "ab" with id "c" and feature "a" with id "bc" would both
    // become "abc".
    std::string k;
    k.reserve(feature.size() + 1 + id.size());
    k.append(feature).push_back('\0');
    k.append(id);
    return k;
  }

  const std::vector<ModOption>& options_;
  std::unordered_map<std::string, size_t> index_;
};

// The condition keys of one entry of kind (its name in messages), owned by
// feature, into conditions.
void read_conditions(const Value& entry, const OptionIndex& options, const std::string& feature,
                     std::map<std::string, std::string>& conditions, const std::string& kind) {
  const std::string when_option = optional_string(entry, "when_option", "");
  const std::string when_value = optional_string(entry, "when_value", "");
  // The pair is given whole or not at all; an empty string counts as not given.
  if (when_option.empty() != when_value.empty()) reject(kind + " condition requires both when_option and when_value");
  if (!when_option.empty()) conditions[when_option] = when_value;

  if (const Value* when = find_value(entry, "when")) {
    const toml::table& table = when->as_table();
    std::vector<std::pair<std::string, const Value*>> sorted;
    sorted.reserve(table.size());
    for (const auto& [key, value] : table) sorted.emplace_back(key, &value);
    // Sorting makes the first error reported independent of the table's own order. The pointers
    // refer to values in the document, which are not moved by it.
    std::sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> values;
    values.reserve(sorted.size());
    // All values are fetched before any is merged, so a value that is not a string is reported
    // ahead of a conflict.
    for (const auto& [key, value] : sorted) values.push_back(toml::get<std::string>(*value));
    for (size_t i = 0; i < sorted.size(); ++i) {
      // emplace keeps a value already set by the pair. With when_option "mode" and when_value
      // "hard", a when table holding mode = "hard" is accepted as a repeat, and mode = "easy" is a
      // conflict.
      const auto [it, inserted] = conditions.emplace(sorted[i].first, values[i]);
      if (!inserted && it->second != values[i]) reject(kind + " has conflicting conditions for " + sorted[i].first);
    }
  }

  for (const auto& [id, value] : conditions) {
    const ModOption* option = options.find(feature, id);
    if (!option) reject(kind + " references unknown option");
    if (!valid_option_value(*option, value)) reject(kind + " condition has invalid option value");
  }
}

// Reads one document into one package and is meant for a single run. It holds references to both,
// so they must outlive it, and the package must be freshly reset because the readers append to its
// lists.
class ManifestReader {
 public:
  ManifestReader(const Value& doc, ModPackage& package) : doc_(doc), p_(package), options_(package.options) {}

  // The order matters: format_ gates most sections, owner() and has_feature() need read_features,
  // conditions and integer references need read_options, and read_overlays looks back at the
  // targets. An exception on the way leaves the package partly filled.
  void read() {
    read_top_level();
    check_package();
    read_targets();
    read_dependencies();
    read_conflicts();
    read_features();
    read_options();
    read_resources();
    read_constraints();
    read_patches();
    read_overlays();
    read_plugins();
    read_derived_discs();
  }

 private:
  // What the overlay checks need from a file; keeping this instead of the bytes lets the cache
  // stay small.
  struct Payload {
    uint64_t size = 0;
    std::string sha256;
  };

  bool has_feature(const std::string& id) const { return feature_ids_.count(id) != 0; }

  // Options, resources and patches of a legacy package belong to "legacy"
  // without a key.
  std::string owner(const Value& entry) const { return legacy_ ? "legacy" : required_string(entry, "feature"); }

  void read_top_level() {
    // Kept in 64 bits until check_package has tested the range.
    format_ = required_int(doc_, "format_version");
    p_.id = required_string(doc_, "id");
    p_.version = required_string(doc_, "version");
    p_.name = required_string(doc_, "name");
    p_.author = optional_string(doc_, "author", "");
    if (const toml::array* links = section(doc_, "author_link")) {
      std::unordered_set<std::string> names;
      for (const Value& entry : *links) {
        ModAuthorLink link;
        link.name = required_string(entry, "name");
        link.url = required_string(entry, "url");
        // insert reports a repeated name through its second result, so each link name is non-empty
        // and unique within the package.
        if (link.name.empty() || !names.insert(link.name).second) reject("empty or duplicate author link name");
        if (!web_address(link.url)) reject("author link URL must use http or https");
        p_.author_links.push_back(std::move(link));
      }
    }
    p_.description = optional_string(doc_, "description", "");
    p_.license = optional_string(doc_, "license", "");
    p_.source_name = optional_string(doc_, "source_name", "");
    p_.source_url = optional_string(doc_, "source_url", "");
    if (!p_.source_url.empty()) {
      if (!web_address(p_.source_url)) reject("source URL must use http or https");
      if (p_.source_name.empty()) p_.source_name = "Project page";
    }
    p_.resolver = optional_string(doc_, "resolver", "declarative");
    p_.save_compatibility = optional_string(doc_, "save_compatibility", "shared");
    // Without the key the package keeps the channel that a new ModPackage starts with, and its
    // features inherit that value.
    if (const Value* channel = find_value(doc_, "channel")) {
      if (!mod_channel_from_name(toml::get<std::string>(*channel), p_.channel)) {
        reject("channel must be stable, experimental or developer");
      }
    }
  }

  void check_package() {
    // The range is checked on the 64-bit value: 2^32 + 1 is not 1.
    if (format_ < kModManifestFormatMin || format_ > kModManifestFormatMax) reject("unsupported format_version");
    // The narrowing loses nothing because the range was tested just before.
    p_.format_version = static_cast<int32_t>(format_);
    if (!valid_mod_id(p_.id)) reject("invalid package id");
    if (!parse_semver(p_.version).ok) reject("invalid semantic version");
    if (p_.name.empty()) reject("package name is empty");
    if (p_.resolver != "declarative" && p_.resolver.rfind("builtin:", 0) != 0) {
      reject("resolver must be declarative or builtin:<id>");
    }
    if (p_.save_compatibility != "shared" && p_.save_compatibility != "isolated") {
      reject("save_compatibility must be shared or isolated");
    }
  }

  // Hashes are optional at this point; read_overlays later demands disc_sha256 on each target once
  // the package has an overlay. An absent section and an empty one both end in the same rejection.
  void read_targets() {
    if (const toml::array* entries = section(doc_, "target")) {
      for (const Value& entry : *entries) {
        ModTarget target;
        target.game_id = required_string(entry, "game_id");
        target.exe_sha256 = optional_string(entry, "exe_sha256", "");
        target.disc_sha256 = optional_string(entry, "disc_sha256", "");
        if (target.game_id.empty()) reject("target game_id is empty");
        p_.targets.push_back(std::move(target));
      }
    }
    if (p_.targets.empty()) reject("package has no [[target]] entries");
  }

  void read_dependencies() {
    const toml::array* entries = section(doc_, "dependency");
    if (!entries) return;
    for (const Value& entry : *entries) {
      ModRequirement requirement;
      requirement.id = required_string(entry, "id");
      requirement.version = optional_string(entry, "version", "*");
      if (!valid_mod_id(requirement.id)) reject("invalid dependency id");
      p_.dependencies.push_back(std::move(requirement));
    }
  }

  void read_conflicts() {
    const Value* conflicts = find_value(doc_, "conflicts");
    if (!conflicts) return;
    // The conversion covers the whole array, so an element that is not a string raises an error
    // before any id is checked.
    p_.conflicts = toml::get<std::vector<std::string>>(*conflicts);
    for (const std::string& id : p_.conflicts) {
      if (!valid_mod_id(id)) reject("invalid conflict id");
    }
  }

  // Sets legacy_, which decides how owner() finds the feature of later entries and whether
  // overlays, plugins and derived discs are allowed. A missing section selects legacy mode, while
  // one that is present but empty is rejected at the end.
  void read_features() {
    const toml::array* entries = section(doc_, "feature");
    legacy_ = entries == nullptr;
    if (legacy_) {
      ModFeature feature;
      feature.id = "legacy";
      feature.name = p_.name;
      feature.author = p_.author;
      feature.description = p_.description;
      feature.channel = p_.channel;
      feature.legacy = true;
      // Registers the built-in id, so that entries given "legacy" by owner() pass the same
      // has_feature test as the others.
      feature_ids_.insert(feature.id);
      p_.features.push_back(std::move(feature));
      return;
    }
    p_.features.reserve(entries->size());
    for (const Value& entry : *entries) {
      ModFeature feature;
      feature.id = required_string(entry, "id");
      feature.name = required_string(entry, "name");
      feature.author = optional_string(entry, "author", "");
      feature.description = optional_string(entry, "description", "");
      feature.group = optional_string(entry, "group", "General");
      feature.default_enabled = lenient_bool(entry, "default_enabled", false);
      feature.hidden = lenient_bool(entry, "hidden", false);
      // The package's channel is the starting value, and a channel key on the feature replaces it
      // from format 6 on.
      feature.channel = p_.channel;
      if (const Value* channel = find_value(entry, "channel")) {
        const std::string& name = toml::get<std::string>(*channel);
        if (format_ < 6) reject("per-feature channel requires format_version 6");
        if (!mod_channel_from_name(name, feature.channel)) reject("channel must be stable, experimental or developer");
      }
      // The id is tested before it is inserted, so feature_ids_ holds only well-formed ids.
      if (!valid_mod_id(feature.id) || !feature_ids_.insert(feature.id).second) {
        reject("invalid or duplicate feature id");
      }
      if (feature.name.empty()) reject("feature name is empty");
      p_.features.push_back(std::move(feature));
    }
    if (p_.features.empty()) reject("package has no [[feature]] entries");
  }

  // Runs in two passes: the first reads and indexes the options, the second resolves disabled_by,
  // which may name an option declared further down.
  void read_options() {
    const toml::array* entries = section(doc_, "option");
    if (!entries) return;
    p_.options.reserve(entries->size());
    for (const Value& entry : *entries) {
      ModOption option;
      option.feature = owner(entry);
      option.id = required_string(entry, "id");
      option.label = required_string(entry, "label");
      option.description = optional_string(entry, "description", "");
      option.group = optional_string(entry, "group", "General");
      option.disabled_by = optional_string(entry, "disabled_by", "");
      const std::string& type = required_string(entry, "type");
      if (!has_feature(option.feature)) reject("option references unknown feature");
      // The size before the push_back is the position this option will take. The id is validated
      // first, because the joined key in OptionIndex depends on ids without a NUL. No lookup may
      // happen until the option has been appended.
      if (!valid_mod_id(option.id) || !options_.add(option.feature, option.id, p_.options.size())) {
        reject("invalid or duplicate option id");
      }
      if (type == "boolean") {
        option.type = ModOptionType::boolean;
        // The default is kept as text, the same form the integer branch gets from std::to_string,
        // so one field serves the three option types.
        option.default_value = lenient_string(entry, "default", "false");
        if (option.default_value != "true" && option.default_value != "false") {
          reject("boolean default must be true or false");
        }
      } else if (type == "choice") {
        option.type = ModOptionType::choice;
        option.default_value = required_string(entry, "default");
        // A missing choice list raises an error here. The list must be filled before the default
        // is checked, since the default has to be one of its values.
        for (const Value& item : toml::find(entry, "choice").as_array()) {
          ModChoice choice;
          choice.value = required_string(item, "value");
          choice.label = required_string(item, "label");
          option.choices.push_back(std::move(choice));
        }
        if (!valid_option_value(option, option.default_value)) reject("choice default is not declared");
      } else if (type == "integer") {
        option.type = ModOptionType::integer;
        option.min = required_int(entry, "min");
        option.max = required_int(entry, "max");
        option.step = lenient_int(entry, "step", 1);
        const int64_t fallback = required_int(entry, "default");
        option.default_value = std::to_string(fallback);
        // The bounds and the step are tested before the default is judged against them. A step of
        // at least 1 is also what lets read_when_integer take a remainder by it.
        if (option.min > option.max || option.step < 1 || !valid_option_value(option, option.default_value)) {
          reject("invalid integer bounds/default");
        }
      } else {
        reject("unknown option type");
      }
      p_.options.push_back(std::move(option));
    }
    for (const ModOption& option : p_.options) {
      if (option.disabled_by.empty()) continue;
      if (option.disabled_by == option.id) reject("option disabled_by references itself");
      // The vector no longer grows in this pass, so the pointer stays valid. The lookup uses the
      // option's own feature, which keeps the link from crossing features.
      const ModOption* target = options_.find(option.feature, option.disabled_by);
      if (!target || target->type != ModOptionType::boolean) {
        reject("option disabled_by must name a boolean option in the same feature");
      }
    }
  }

  void read_resources() {
    const toml::array* entries = section(doc_, "resource");
    if (!entries) return;
    if (format_ < 5) reject("resources require format_version 5");
    // Ids need to be unique only within a feature, so the set holds feature and id joined by a
    // NUL. Resources and options are tracked apart and may share an id.
    std::unordered_set<std::string> seen;
    for (const Value& entry : *entries) {
      ModResource resource;
      resource.feature = owner(entry);
      resource.id = required_string(entry, "id");
      resource.label = required_string(entry, "label");
      resource.description = lenient_string(entry, "description", "");
      resource.file_patterns = lenient_string(entry, "file_patterns", "");
      resource.file_description = lenient_string(entry, "file_description", "");
      resource.format = lenient_string(entry, "format", "file");
      resource.required = lenient_bool(entry, "required", false);
      if (!has_feature(resource.feature)) reject("resource references unknown feature");
      if (!valid_mod_id(resource.id) || !seen.insert(resource.feature + '\0' + resource.id).second) {
        reject("invalid or duplicate resource id");
      }
      if (resource.label.empty()) reject("resource label is empty");
      // "folder" is accepted beside "directory", and the text is stored as written, so later code
      // can meet either word.
      if (resource.format != "file" && resource.format != "directory" && resource.format != "folder") {
        reject("resource format must be file or directory");
      }
      p_.resources.push_back(std::move(resource));
    }
  }

  // The feature key is required here even in a legacy package, which must name "legacy" itself
  // because owner() is not used.
  void read_constraints() {
    const toml::array* entries = section(doc_, "constraint");
    if (!entries) return;
    if (format_ < 3) reject("constraints require format_version 3");
    for (const Value& entry : *entries) {
      ModConstraint constraint;
      constraint.feature = required_string(entry, "feature");
      const std::string& kind = required_string(entry, "kind");
      if (!has_feature(constraint.feature)) reject("constraint references unknown feature");
      if (kind == "requires_feature") {
        read_requires_feature(entry, constraint);
      } else if (kind == "ordered_integer") {
        read_ordered_integer(entry, constraint);
      } else {
        reject("unknown constraint kind");
      }
      p_.constraints.push_back(std::move(constraint));
    }
  }

  // Fills in a dependency on another feature, optionally narrowed to one value of one of that
  // feature's options.
  void read_requires_feature(const Value& entry, ModConstraint& c) {
    if (format_ < 4) reject("requires_feature constraints require format_version 4");
    c.kind = ModConstraintKind::requires_feature;
    c.requires_feature = required_string(entry, "requires_feature");
    c.requires_option = lenient_string(entry, "requires_option", "");
    c.requires_value = lenient_string(entry, "requires_value", "");
    if (!has_feature(c.requires_feature)) reject("requires_feature references unknown feature");
    if (c.requires_option.empty() != c.requires_value.empty()) {
      reject("requires_feature option constraint requires both requires_option and requires_value");
    }
    // Without an option the constraint concerns the feature alone, and there is nothing more to
    // look up.
    if (c.requires_option.empty()) return;
    // The lookup goes through the required feature, not through the one that carries the
    // constraint.
    const ModOption* option = options_.find(c.requires_feature, c.requires_option);
    if (!option) reject("requires_feature references unknown option");
    if (!valid_option_value(*option, c.requires_value)) reject("requires_feature references invalid option value");
  }

  // Ties two or more distinct integer options of one feature to a direction. The ids are resolved
  // first, then the defaults are tried against the finished constraint.
  void read_ordered_integer(const Value& entry, ModConstraint& c) {
    c.kind = ModConstraintKind::ordered_integer;
    const std::string& direction = required_string(entry, "direction");
    c.options = toml::find<std::vector<std::string>>(entry, "options");
    if (direction == "nondecreasing") {
      c.direction = ModConstraintDirection::nondecreasing;
    } else if (direction == "nonincreasing") {
      c.direction = ModConstraintDirection::nonincreasing;
    } else {
      reject("ordered_integer direction must be nondecreasing or nonincreasing");
    }
    if (c.options.size() < 2) reject("ordered_integer requires at least two options");
    std::unordered_set<std::string> seen;
    for (const std::string& id : c.options) {
      if (!options_.integer(c.feature, id)) reject("ordered_integer must reference same-feature integer options");
      if (!seen.insert(id).second) reject("ordered_integer contains a duplicate option");
    }
    std::string message;
    // find() is dereferenced without a null test because the loop above has proved that each id in
    // c.options exists.
    const ModValueLookup defaults = [&](const std::string& id) { return options_.find(c.feature, id)->default_value; };
    // The defaults must meet the constraint themselves, so a package is not accepted whose
    // untouched settings already break it.
    if (!constraint_satisfied(p_, c, defaults, &message)) reject("constraint defaults are invalid: " + message);
  }

  void read_patches() {
    const toml::array* entries = section(doc_, "patch");
    if (!entries) return;
    p_.patches.reserve(entries->size());
    for (size_t i = 0; i < entries->size(); ++i) read_patch((*entries)[i], i);
  }

  // The target, the address and the expected bytes are read first because the replacement readers
  // check themselves against them. The position serves only as the fallback for order.
  void read_patch(const Value& entry, size_t position) {
    ModPatch patch;
    patch.feature = owner(entry);
    if (!has_feature(patch.feature)) reject("patch references unknown feature");

    const std::string& target = required_string(entry, "target");
    if (target == "main_exe") {
      const int64_t address = required_int(entry, "address");
      // TOML integers are signed, so the sign is tested before the cast; a negative address would
      // otherwise become a huge one.
      if (address < 0) reject("patch address is negative");
      patch.target = ModPatchTarget::main_exe;
      patch.address = static_cast<uint64_t>(address);
    } else if (target == "disc_raw" || target == "disc" || target == "disc_user") {
      const int64_t offset = required_int(entry, "offset");
      if (offset < 0) reject("patch offset is negative");
      // "disc" is another spelling of "disc_raw": whatever is not "disc_user" in this branch is a
      // raw offset.
      patch.target = target == "disc_user" ? ModPatchTarget::disc_user : ModPatchTarget::disc_raw;
      patch.address = static_cast<uint64_t>(offset);
    } else {
      reject("patch target must be main_exe, disc_raw, or disc_user");
    }

    // A non-empty guard gives the patch its length, which the placement and field checks build on.
    if (!parse_hex_bytes(required_string(entry, "expected"), patch.expected) || patch.expected.empty()) {
      reject("patch expected must be non-empty hex");
    }
    const Value* replace = find_value(entry, "replace");
    const Value* replace_from = find_value(entry, "replace_from");
    const Value* fields = find_value(entry, "fields");
    // Each comparison adds 0 or 1, so the sum counts the forms present; none and more than one are
    // both refused.
    if ((replace != nullptr) + (replace_from != nullptr) + (fields != nullptr) != 1) {
      reject("patch requires exactly one of replace, replace_from, or fields");
    }
    if (replace) {
      // Equal lengths mean that each guarded byte has exactly one replacement byte and nothing
      // after it shifts.
      if (!parse_hex_bytes(toml::get<std::string>(*replace), patch.replace) ||
          patch.replace.size() != patch.expected.size()) {
        reject("patch expected/replace must be equal-length non-empty hex");
      }
    } else if (replace_from) {
      read_replace_from(*replace_from, patch);
    } else {
      read_fields(*fields, patch);
    }

    check_placement(patch);
    // Without the key a patch takes its place in the list, counted from 0.
    patch.order = lenient_int(entry, "order", static_cast<int64_t>(position));
    read_conditions(entry, options_, patch.feature, patch.conditions, "patch");
    // The map is sorted, so these two fields receive the condition with the smallest option id.
    // With several conditions they hold just that one, and the full set is in conditions.
    if (!patch.conditions.empty()) {
      patch.when_option = patch.conditions.begin()->first;
      patch.when_value = patch.conditions.begin()->second;
    }
    read_when_integer(entry, patch);
    p_.patches.push_back(std::move(patch));
  }

  // Reads a replacement computed from an integer option. Each value in the option's range must be
  // encodable, and the encoded bytes must lie within the expected ones.
  void read_replace_from(const Value& table, ModPatch& patch) {
    if (format_ < 2) reject("replace_from requires format_version 2");
    // The lenient reads below fall back to defaults, so a misspelled key would go unnoticed
    // without this check.
    if (const auto bad = unknown_key(table.as_table(), {"option", "offset", "addend", "encoding", "omit_when_default"})) {
      reject("replace_from has unknown field: " + *bad);
    }
    patch.replace_from_option = required_string(table, "option");
    const std::string& encoding = required_string(table, "encoding");
    const int64_t offset = lenient_int(table, "offset", 0);
    if (offset < 0) reject("replace_from offset must not be negative");
    patch.replace_from_offset = offset;
    patch.replace_from_addend = lenient_int(table, "addend", 0);
    patch.omit_when_default = lenient_bool(table, "omit_when_default", false);
    if (!parse_value_encoding(encoding, patch.replace_from_encoding)) reject("replace_from encoding is unsupported");
    const bool mips = patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32;
    if ((mips || patch.omit_when_default) && format_ < 3) {
      reject("typed MIPS encodings and omit_when_default require format_version 3");
    }
    const ModOption* option = options_.integer(patch.feature, patch.replace_from_option);
    if (!option) reject("replace_from must reference a same-feature integer option");
    const uint64_t guard = patch.expected.size();
    const uint64_t at = static_cast<uint64_t>(offset);
    // The first test keeps guard - at from wrapping. With 4 guard bytes and a 2-byte encoding,
    // offset 2 fits exactly, while offset 3 leaves 1 byte and is refused.
    if (at > guard || guard - at < mod_encoding_width(patch.replace_from_encoding)) {
      reject("replace_from value exceeds expected byte range");
    }
    if (!fits_encoding(*option, patch.replace_from_addend, patch.replace_from_encoding)) {
      reject("replace_from option range/addend does not fit encoding");
    }
    if (mips) {
      // Both instructions must be guarded whole, hence exactly 8 bytes at offset 0 and an address
      // divisible by 4.
      if (patch.target != ModPatchTarget::main_exe || guard != 8 || offset != 0 || patch.replace_from_addend != 0 ||
          patch.address % 4 != 0) {
        reject(
            "typed MIPS LUI/ORI encoding requires one aligned complete main_exe instruction pair at offset zero "
            "without an addend");
      }
      // The length test above has already ensured the eight bytes this reads.
      if (!linked_lui_ori(patch.expected.data())) reject("typed MIPS encoding guard is not a linked LUI/ORI register pair");
    }
  }

  // Reads a list of small writes inside one guarded range. Each field is either literal bytes or
  // an encoded integer option, must lie within the guard, and may not overlap another; guard bytes
  // that no field covers need no replacement.
  void read_fields(const Value& value, ModPatch& patch) {
    if (format_ < 4) reject("sparse patch fields require format_version 4");
    const toml::array& list = value.as_array();
    if (list.empty()) reject("sparse patch fields must not be empty");
    const uint64_t guard = patch.expected.size();
    std::vector<uint8_t> written(guard, 0);  // one mark per guard byte: overlaps in linear time
    // Rejects at the second mark on a byte. The range must already be known to lie within the
    // guard, because the lambda does not test its index.
    const auto mark = [&](uint64_t from, uint64_t count) {
      for (uint64_t i = from; i < from + count; ++i) {
        if (written[i]) reject("sparse patch fields overlap");
        written[i] = 1;
      }
    };
    patch.fields.reserve(list.size());
    for (const Value& item : list) {
      const toml::table& table = item.as_table();
      if (const auto bad = unknown_key(table, {"encoding", "replace", "offset", "option", "addend"})) {
        reject("sparse patch field has unknown field: " + *bad);
      }
      ModPatchField field;
      field.offset = lenient_int(item, "offset", 0);
      if (field.offset < 0) reject("sparse patch field offset must not be negative");
      const uint64_t at = static_cast<uint64_t>(field.offset);
      const bool literal = table.count("replace") != 0;
      const bool dynamic = table.count("option") != 0 || table.count("encoding") != 0 || table.count("addend") != 0;
      // Equal flags mean both forms or neither, so one comparison refuses a field with replace and
      // option as well as one with nothing but an offset.
      if (literal == dynamic) reject("sparse patch field requires exactly one of literal replace or option encoding");
      uint64_t width = 0;
      if (literal) {
        if (!parse_hex_bytes(required_string(item, "replace"), field.replace) || field.replace.empty()) {
          reject("sparse patch literal field must be non-empty hex");
        }
        width = field.replace.size();
      } else {
        // An addend alone makes the field dynamic, so the two keys it cannot do without are tested
        // here.
        if (!table.count("option") || !table.count("encoding")) reject("sparse dynamic field requires option and encoding");
        field.option = required_string(item, "option");
        if (!parse_value_encoding(required_string(item, "encoding"), field.encoding)) {
          reject("sparse dynamic field encoding is unsupported");
        }
        field.addend = lenient_int(item, "addend", 0);
        const ModOption* option = options_.integer(patch.feature, field.option);
        if (!option) reject("sparse dynamic field must reference a same-feature integer option");
        if (!fits_encoding(*option, field.addend, field.encoding)) {
          reject("sparse dynamic field option range/addend does not fit encoding");
        }
        // The terms run in order: the range is proved before linked_lui_ori receives a pointer to
        // eight bytes. Reducing address and offset before adding avoids overflow; an address with
        // remainder 2 and offset 2 gives (2 + 2) % 4 = 0 and is aligned.
        if (field.encoding == ModValueEncoding::mips_lui_ori_u32 &&
            (field.addend != 0 || patch.target != ModPatchTarget::main_exe || (patch.address % 4 + at % 4) % 4 != 0 ||
             at > guard || guard - at < 8 || !linked_lui_ori(patch.expected.data() + at))) {
          reject("sparse typed MIPS field requires an aligned linked main_exe LUI/ORI guard without an addend");
        }
        width = mod_encoding_width(field.encoding);
      }
      // Must come before the marking below, which indexes written without a test of its own.
      if (at > guard || guard - at < width) reject("sparse patch field exceeds expected guard");
      // The marked bytes are at, at + 1, at + 4 and at + 5, the low halves of two little-endian
      // words. The bytes between them hold opcodes and registers and stay unmarked. A literal
      // field has no encoding of its own, hence the second test.
      if (field.encoding == ModValueEncoding::mips_lui_ori_u32 && !literal) {
        mark(at, 2);  // the two immediates only
        mark(at + 4, 2);
      } else {
        mark(at, width);
      }
      patch.fields.push_back(std::move(field));
    }
  }

  static void check_placement(const ModPatch& patch) {
    const uint64_t length = patch.expected.size();
    if (patch.target == ModPatchTarget::main_exe) {
      constexpr uint64_t kSpace = uint64_t{1} << 32;
      // Testing the address alone first keeps the sum from wrapping. The end may equal 2^32: four
      // bytes at 0xFFFFFFFC pass, five do not.
      if (patch.address >= kSpace || patch.address + length > kSpace) {
        reject("main_exe patch exceeds 32-bit guest address space");
      }
      return;
    }
    // A raw CD sector has 2352 bytes, of which a data sector's user part has 2048; the target
    // decides which of the two the offset counts in.
    const uint64_t sector = patch.target == ModPatchTarget::disc_raw ? 2352 : 2048;
    // For disc_user at 4090 the position in the sector is 4090 - 2048 = 2042, so 6 bytes end
    // exactly at the boundary and pass, while 7 are refused.
    if (patch.address % sector + length > sector) reject("disc patch may not cross a sector boundary");
    if (patch.address / sector > UINT32_MAX) reject("disc patch LBA exceeds runtime index range");
  }

  // Adds an optional comparison with an integer option, next to the text conditions. A patch
  // without the table is left as it is.
  void read_when_integer(const Value& entry, ModPatch& patch) {
    const Value* table = find_value(entry, "when_integer");
    if (!table) return;
    if (format_ < 4) reject("when_integer requires format_version 4");
    if (const auto bad = unknown_key(table->as_table(), {"option", "op", "value"})) {
      reject("when_integer has unknown field: " + *bad);
    }
    patch.when_integer_option = required_string(*table, "option");
    if (!parse_integer_predicate_op(required_string(*table, "op"), patch.when_integer_op)) {
      reject("when_integer op must be eq, ne, lt, le, gt, or ge");
    }
    patch.when_integer_value = required_int(*table, "value");
    const ModOption* option = options_.integer(patch.feature, patch.when_integer_option);
    if (!option) reject("when_integer must reference a same-feature integer option");
    const int64_t v = patch.when_integer_value;
    if (v < option->min || v > option->max) reject("when_integer value is outside option bounds");
    // Only eq and ne need a value the option can take. With min 0, max 10 and step 5, ge 7 is
    // accepted because it still splits the values, but eq 7 is refused since 7 % 5 = 2.
    const bool equality =
        patch.when_integer_op == ModIntegerPredicateOp::eq || patch.when_integer_op == ModIntegerPredicateOp::ne;
    // The distance to min taken unsigned: it may exceed INT64_MAX.
    if (equality && (static_cast<uint64_t>(v) - static_cast<uint64_t>(option->min)) %
                            static_cast<uint64_t>(option->step) != 0) {
      reject("when_integer equality value is not selectable");
    }
    // Presence needs its own flag because 0 is a valid value to compare with.
    patch.has_when_integer = true;
  }

  void read_overlays() {
    const toml::array* entries = section(doc_, "overlay");
    if (!entries) return;
    if (legacy_) reject("disc overlays require explicit [[feature]] ownership");
    for (size_t i = 0; i < entries->size(); ++i) read_overlay((*entries)[i], i);
    // An empty list places no demand on the targets; one or more overlays need the exact disc hash
    // on each of them.
    if (entries->empty()) return;
    for (const ModTarget& target : p_.targets) {
      if (!valid_sha256_text(target.disc_sha256)) {
        reject("feature disc overlays require an exact disc_sha256 on every [[target]]");
      }
    }
  }

  // The names and hash texts are checked before the payload is read, so a malformed entry is
  // refused without touching its file.
  void read_overlay(const Value& entry, size_t position) {
    ModOverlay overlay;
    overlay.feature = required_string(entry, "feature");
    if (!has_feature(overlay.feature)) reject("overlay references unknown feature");
    const std::string& target = required_string(entry, "target");
    if (target == "disc_raw") {
      overlay.target = ModPatchTarget::disc_raw;
    } else if (target == "disc_user") {
      overlay.target = ModPatchTarget::disc_user;
    } else {
      reject("overlay target must be disc_raw or disc_user");
    }
    const int64_t offset = required_int(entry, "offset");
    if (offset < 0) reject("overlay offset is negative");
    overlay.offset = static_cast<uint64_t>(offset);
    const std::string& file = required_string(entry, "file");
    if (!safe_archive_name(file)) reject("overlay file path is unsafe");
    // The path lies below the manifest's folder, which during an install is the staging folder;
    // install_archive moves it to the destination afterwards.
    overlay.file = p_.directory / file;
    overlay.sha256 = required_string(entry, "sha256");
    overlay.expected_sha256 = optional_string(entry, "expected_sha256", "");
    // The digest is compared as text further down, so the spelling has to be uniform.
    if (!valid_sha256_text(overlay.sha256) ||
        (!overlay.expected_sha256.empty() && !valid_sha256_text(overlay.expected_sha256))) {
      reject("overlay hashes must be lowercase SHA-256");
    }
    // The reference stays valid while payloads_ grows, since an unordered_map does not move its
    // elements.
    const Payload& payload = read_payload(overlay.file);
    if (payload.size == 0) reject("overlay payload is empty");
    if (payload.sha256 != overlay.sha256) reject("overlay payload checksum failed");
    overlay.size = payload.size;
    uint64_t end = 0;
    // Only the overflow flag matters: offset plus size must be representable in 64 bits.
    if (__builtin_add_overflow(overlay.offset, overlay.size, &end)) reject("overlay range overflows");
    overlay.order = lenient_int(entry, "order", static_cast<int64_t>(position));
    read_conditions(entry, options_, overlay.feature, overlay.conditions, "overlay");
    read_when_feature(entry, overlay);
    p_.overlays.push_back(std::move(overlay));
  }

  // Each payload is read and digested once per manifest, however many
  // overlays name it.
  const Payload& read_payload(const std::filesystem::path& path) {
    // Normalizing lets a/./b.bin and a/b.bin share one cache entry.
    const std::string key = path.lexically_normal().string();
    const auto known = payloads_.find(key);
    if (known != payloads_.end()) return known->second;
    std::vector<uint8_t> bytes;
    std::string error;
    // A failed read ends the manifest with read_file's own message, and nothing is cached.
    if (!read_file(path, bytes, &error)) reject(error);
    Payload payload;
    payload.size = bytes.size();
    payload.sha256 = fingerprint_bytes(bytes.data(), bytes.size());
    return payloads_.emplace(key, std::move(payload)).first->second;
  }

  // Makes an overlay depend on whether a named feature is enabled. The package named may be a
  // different one, so the ids are checked for form and not looked up here.
  void read_when_feature(const Value& entry, ModOverlay& overlay) {
    const Value* table = find_value(entry, "when_feature");
    if (!table) return;
    if (format_ < 4) reject("overlay when_feature requires format_version 4");
    if (const auto bad = unknown_key(table->as_table(), {"package", "feature", "enabled"})) {
      reject("overlay when_feature has unknown field: " + *bad);
    }
    ModOverlay::FeaturePredicate& when = overlay.when_feature;
    when.package = required_string(*table, "package");
    when.feature = required_string(*table, "feature");
    when.enabled = toml::find<bool>(*table, "enabled");
    // Marks the predicate as given, because enabled = false is a meaningful value and cannot stand
    // for absence.
    when.present = true;
    if (!valid_mod_id(when.package) || !valid_mod_id(when.feature)) {
      reject("overlay when_feature references an invalid id");
    }
  }

  // Plugins need both an explicit feature and format 5; the legacy test comes first, so a legacy
  // package gets that message whatever its format.
  void read_plugins() {
    const toml::array* entries = section(doc_, "plugin");
    if (!entries) return;
    if (legacy_) reject("plugins require explicit [[feature]] ownership");
    if (format_ < 5) reject("plugins require format_version 5");
    for (size_t i = 0; i < entries->size(); ++i) {
      const Value& entry = (*entries)[i];
      ModPlugin plugin;
      plugin.feature = required_string(entry, "feature");
      if (!has_feature(plugin.feature)) reject("plugin references unknown feature");
      plugin.id = required_string(entry, "id");
      if (!valid_mod_id(plugin.id)) reject("invalid plugin id");
      plugin.order = lenient_int(entry, "order", static_cast<int64_t>(i));
      read_conditions(entry, options_, plugin.feature, plugin.conditions, "plugin");
      p_.plugins.push_back(std::move(plugin));
    }
  }

  // The reverse of overlays and plugins: these entries are accepted only in legacy mode.
  void read_derived_discs() {
    const toml::array* entries = section(doc_, "derived_disc");
    if (!entries) return;
    if (!legacy_) {
      reject("derived_disc is a legacy conversion artifact and may not be used by feature-style packages");
    }
    for (const Value& entry : *entries) {
      ModDerivedDisc disc;
      disc.kind = lenient_string(entry, "kind", "vcdiff");
      const std::string& patch = required_string(entry, "patch");
      disc.patch_sha256 = required_string(entry, "patch_sha256");
      disc.output_size = required_int(entry, "output_size");
      disc.output_sha256 = required_string(entry, "output_sha256");
      if (disc.kind != "vcdiff") reject("derived_disc kind must be vcdiff");
      if (!safe_archive_name(patch)) reject("derived_disc patch path is unsafe");
      if (!valid_sha256_text(disc.patch_sha256) || !valid_sha256_text(disc.output_sha256)) {
        reject("derived_disc hashes must be lowercase SHA-256");
      }
      if (disc.output_size < 1) reject("derived_disc output_size must be positive");
      // The owner is fixed because only legacy packages get this far, and read_features has
      // registered that id for them.
      read_conditions(entry, options_, "legacy", disc.conditions, "derived_disc");
      // As with patches, the condition with the smallest option id is copied into the single
      // fields.
      if (!disc.conditions.empty()) {
        disc.when_option = disc.conditions.begin()->first;
        disc.when_value = disc.conditions.begin()->second;
      }
      disc.patch = p_.directory / patch;
      std::error_code ec;
      // The file is only required to exist as a regular file at this point; its declared hash and
      // the output's are kept in disc.
      if (!std::filesystem::is_regular_file(disc.patch, ec)) reject("derived_disc patch asset is missing: " + patch);
      p_.derived_discs.push_back(std::move(disc));
    }
  }

  const Value& doc_;
  ModPackage& p_;
  // 0 until read_top_level has run, so no section may be read before it.
  int64_t format_ = 0;
  // Decided in read_features and unchanged after that.
  bool legacy_ = false;
  std::unordered_set<std::string> feature_ids_;
  // Refers to the options list inside p_, so entries become visible to lookups as read_options
  // appends them.
  OptionIndex options_;
  std::unordered_map<std::string, Payload> payloads_;
};

}  // namespace

// Returns false with the manifest's path in front of the message. A file that cannot be parsed
// leaves package as it was, but a rule broken later leaves it partly filled, so a failed package
// should be discarded.
bool ModPackageManager::read_manifest(const std::filesystem::path& manifest_path, ModPackage& package,
                                      std::string* error) {
  try {
    const Value doc = cfg::read_toml_file(manifest_path);
    // These two values come from the caller and not from the manifest, so they are carried across
    // the reset.
    const ModPackageOrigin origin = package.origin;
    const bool overrides_bundled = package.overrides_bundled;
    package = ModPackage();
    package.origin = origin;
    package.overrides_bundled = overrides_bundled;
    package.directory = manifest_path.parent_path();
    // The reader is built after the reset and gets the new, empty lists to append to.
    ManifestReader(doc, package).read();
    return true;
  } catch (const std::exception& e) {
    // The handler takes Reject and the TOML library's own errors alike, which is why the readers
    // can let both escape.
    if (error) *error = manifest_path.string() + ": " + e.what();
    return false;
  }
}

}  // namespace PSXBrenmarkV4
