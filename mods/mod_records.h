// Mod records: one package version as its manifest describes it, and the
// player's choices for packages and their features. Plain values: copies
// are deep, moves leave the source empty. Maps order their text keys
// byte-wise (std::string compares as unsigned bytes).
#ifndef PSX_MODS_MOD_RECORDS_H
#define PSX_MODS_MOD_RECORDS_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace PSXBrenmarkV4 {

enum class ModChannel : int32_t { stable = 0, experimental = 1, developer = 2 };

enum class ModPackageOrigin : int32_t { bundled = 0, installed = 1 };

// main_exe: guest address inside the loaded executable; disc_raw: byte offset
// in 2352-byte sectors; disc_user: byte offset in 2048-byte user data.
enum class ModPatchTarget : int32_t { main_exe = 0, disc_raw = 1, disc_user = 2 };

enum class ModValueEncoding : int32_t { u8 = 0, u16le = 1, u32le = 2, mips_lui_ori_u32 = 3 };

enum class ModIntegerPredicateOp : int32_t { eq = 0, ne = 1, lt = 2, le = 3, gt = 4, ge = 5 };

enum class ModOptionType : int32_t { boolean = 0, choice = 1, integer = 2 };

enum class ModConstraintKind : int32_t { ordered_integer = 0, requires_feature = 1 };

enum class ModConstraintDirection : int32_t { nondecreasing = 0, nonincreasing = 1 };

// The manifest's words for the encodings and integer predicates, in order.
struct ModValueEncodingName {
  const char* text;
  ModValueEncoding value;
};
inline constexpr ModValueEncodingName kModValueEncodingNames[] = {
    {"u8", ModValueEncoding::u8},
    {"u16le", ModValueEncoding::u16le},
    {"u32le", ModValueEncoding::u32le},
    {"mips_lui_ori_u32", ModValueEncoding::mips_lui_ori_u32},
};

struct ModIntegerPredicateOpName {
  const char* text;
  ModIntegerPredicateOp value;
};
inline constexpr ModIntegerPredicateOpName kModIntegerPredicateOpNames[] = {
    {"eq", ModIntegerPredicateOp::eq}, {"ne", ModIntegerPredicateOp::ne},
    {"lt", ModIntegerPredicateOp::lt}, {"le", ModIntegerPredicateOp::le},
    {"gt", ModIntegerPredicateOp::gt}, {"ge", ModIntegerPredicateOp::ge},
};

struct ModAuthorLink {
  std::string name;
  std::string url;
};

struct ModTarget {
  std::string game_id;
  std::string exe_sha256;   // empty: any executable
  std::string disc_sha256;  // empty: any disc
};

struct ModRequirement {
  std::string id;
  std::string version = "*";
};

struct ModFeature {
  std::string id;
  std::string name;
  std::string author;
  std::string description;
  std::string group = "General";
  ModChannel channel = ModChannel::stable;
  bool default_enabled = false;
  bool hidden = false;
  bool legacy = false;  // the one feature made for a package without features
};

struct ModChoice {
  std::string value;
  std::string label;
};

struct ModOption {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string group = "General";
  ModOptionType type = ModOptionType::boolean;
  std::string default_value;  // canonical text of the default
  int64_t min = 0;
  int64_t max = 0;
  int64_t step = 1;
  std::vector<ModChoice> choices;
  std::string disabled_by;  // a boolean option of the same feature, or empty
};

struct ModConstraint {
  std::string feature;
  ModConstraintKind kind = ModConstraintKind::ordered_integer;
  ModConstraintDirection direction = ModConstraintDirection::nondecreasing;
  std::vector<std::string> options;
  std::string requires_feature;
  std::string requires_option;
  std::string requires_value;
};

struct ModResource {
  std::string feature;
  std::string id;
  std::string label;
  std::string description;
  std::string file_patterns;
  std::string file_description;
  std::string format = "file";  // "directory" or "folder" ask for a folder
  bool required = false;
};

// Exactly one of replace and option plus encoding is used.
struct ModPatchField {
  int64_t offset = 0;
  std::vector<uint8_t> replace;
  std::string option;
  ModValueEncoding encoding = ModValueEncoding::u8;
  int64_t addend = 0;
};

// Exactly one of replace, the replace_from group and fields is used.
struct ModPatch {
  std::string feature;
  ModPatchTarget target = ModPatchTarget::main_exe;
  uint64_t address = 0;
  std::vector<uint8_t> expected;
  std::vector<uint8_t> replace;
  std::string replace_from_option;
  ModValueEncoding replace_from_encoding = ModValueEncoding::u8;
  int64_t replace_from_offset = 0;
  int64_t replace_from_addend = 0;
  bool omit_when_default = false;
  std::string when_option;  // first entry of conditions
  std::string when_value;
  std::map<std::string, std::string> conditions;  // option id -> required value
  bool has_when_integer = false;
  std::string when_integer_option;
  ModIntegerPredicateOp when_integer_op = ModIntegerPredicateOp::eq;
  int64_t when_integer_value = 0;
  std::vector<ModPatchField> fields;
  int64_t order = 0;
};

struct ModOverlay {
  struct FeaturePredicate {
    bool present = false;  // false: not tested
    std::string package;
    std::string feature;
    bool enabled = true;
  };

  std::string feature;
  ModPatchTarget target = ModPatchTarget::disc_raw;
  uint64_t offset = 0;
  std::filesystem::path file;  // inside the package directory
  std::string sha256;
  std::string expected_sha256;
  uint64_t size = 0;
  std::map<std::string, std::string> conditions;
  FeaturePredicate when_feature;
  int64_t order = 0;
};

struct ModPlugin {
  std::string feature;
  std::string id;
  std::map<std::string, std::string> conditions;
  int64_t order = 0;
};

struct ModDerivedDisc {
  std::string kind;
  std::filesystem::path patch;  // inside the package directory
  std::string patch_sha256;
  int64_t output_size = 0;
  std::string output_sha256;
  std::string when_option;
  std::string when_value;
  std::map<std::string, std::string> conditions;
};

struct ModPackage {
  int32_t format_version = 0;
  std::string id;
  std::string version;
  std::string name;
  std::string author;
  std::vector<ModAuthorLink> author_links;
  std::string description;
  std::string license;
  std::string source_name;
  std::string source_url;
  std::string resolver = "declarative";
  std::string save_compatibility = "shared";
  ModChannel channel = ModChannel::stable;
  ModPackageOrigin origin = ModPackageOrigin::installed;
  bool overrides_bundled = false;
  std::filesystem::path directory;
  std::vector<ModTarget> targets;
  std::vector<ModRequirement> dependencies;
  std::vector<std::string> conflicts;
  std::vector<ModFeature> features;
  std::vector<ModOption> options;
  std::vector<ModConstraint> constraints;
  std::vector<ModPatch> patches;
  std::vector<ModOverlay> overlays;
  std::vector<ModPlugin> plugins;
  std::vector<ModResource> resources;
  std::vector<ModDerivedDisc> derived_discs;
};

struct ModFeatureSelection {
  bool enabled = false;
  bool enabled_set = false;  // false: the feature's default_enabled applies
  std::map<std::string, std::string> values;     // option id -> value text
  std::map<std::string, std::string> resources;  // resource id -> path text
};

struct ModSelection {
  bool enabled = false;  // stands for the feature of a legacy-style package
  std::string version;   // empty: the highest installed version
  std::map<std::string, std::string> values;
  std::map<std::string, ModFeatureSelection> features;
};

}  // namespace PSXBrenmarkV4

#endif
