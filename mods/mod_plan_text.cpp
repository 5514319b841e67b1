/*
 * Renders a resolution plan as one text in which equal plans read alike. canonical_plan_text walks
 * the plan's lists in their stored order and lets the append helpers add to a single string, which
 * grows from the disc line down to the resources. Package lines come from the stored selections,
 * the rest from the plan. The target words and hex form are shared with byte_resource, so changing
 * a word, a separator or the order here alters the text of plans that did not change themselves.
 */
#include "mods/mod_plan_text.h"

#include <charconv>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace PSXBrenmarkV4 {

namespace {

// Sixteen digits hold any 64-bit value, so the conversion cannot run out of room. Zero gives "0".
void append_hex(std::string& out, uint64_t value) {
  char digits[16];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
  out.append(digits, result.ptr);
}

// Two digits per byte, so 0x0A is "0a" and neighbouring bytes cannot run together.
void append_hex_bytes(std::string& out, const std::vector<uint8_t>& bytes) {
  static const char kHex[] = "0123456789abcdef";
  for (const uint8_t b : bytes) {
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
}

// Takes whatever std::string::append accepts as one argument, so numbers need std::to_string
// first. It also closes lines that a caller began piece by piece.
template <typename... Texts>
void append_line(std::string& out, const Texts&... texts) {
  (out.append(texts), ...);
  out.push_back('\n');
}

// Returns a reference into the map or the option, so both must outlive its use. Null values mean
// the default.
const std::string& stored_value(const std::map<std::string, std::string>* values, const ModOption& option) {
  if (values) {
    const auto it = values->find(option.id);
    if (it != values->end()) return it->second;
  }
  return option.default_value;
}

// Feature lines with their options' lines, from the stored selection
// (defaults for a package without one).
void append_package(std::string& out, const ModPackage& package, const ModSelection* selection) {
  append_line(out, package.id, "@", package.version);
  // Grouping once avoids scanning all options again for each feature. The keys view strings of the
  // package, which outlives the map.
  std::unordered_map<std::string_view, std::vector<const ModOption*>> options;
  for (const ModOption& option : package.options) options[option.feature].push_back(&option);
  for (const ModFeature& feature : package.features) {
    bool enabled = feature.default_enabled;
    const std::map<std::string, std::string>* values = nullptr;
    // A legacy feature keeps its switch and values on the selection itself, others under their own
    // id in features.
    if (selection && feature.legacy) {
      enabled = selection->enabled;
      values = &selection->values;
    } else if (selection) {
      const auto it = selection->features.find(feature.id);
      if (it != selection->features.end()) {
        // An entry may hold only option values; the default state then stays, while the values
        // still apply.
        if (it->second.enabled_set) enabled = it->second.enabled;
        values = &it->second.values;
      }
    }
    append_line(out, "feature:", feature.id, "=", enabled ? "enabled" : "disabled");
    const auto owned = options.find(feature.id);
    if (owned == options.end()) continue;
    for (const ModOption* option : owned->second) {
      append_line(out, "feature:", feature.id, ":", option->id, "=", stored_value(values, *option));
    }
  }
}

// A whole replacement reads main_exe@80010000:00>01:pkg:feat; a sparse one reads
// sparse_main_exe@80010000:guard=0000:owned=1=05,:pkg:feat, with each field as offset=bytes.
void append_write(std::string& out, const ModResolution::Write& w) {
  if (!w.fields.empty()) out += "sparse_";
  out += mod_patch_target_word(w.target);
  out += '@';
  append_hex(out, w.address);
  if (w.fields.empty()) {
    out += ':';
    append_hex_bytes(out, w.guard);
    out += '>';
    append_hex_bytes(out, w.replacement);
  } else {
    out += ":guard=";
    append_hex_bytes(out, w.guard);
    out += ":owned=";
    for (const ModResolution::Write::Field& f : w.fields) {
      append_hex(out, f.offset);
      out += '=';
      append_hex_bytes(out, f.bytes);
      out += ',';
    }
  }
  append_line(out, ":", w.package, ":", w.feature);
}

void append_overlay(std::string& out, const ModResolution::Overlay& o) {
  out += o.target == ModPatchTarget::disc_raw ? "disc_raw_overlay@" : "disc_user_overlay@";
  append_hex(out, o.offset);
  append_line(out, ":", o.sha256, ":", o.expected_sha256, ":", o.package, ":", o.feature);
}

}  // namespace

const char* mod_patch_target_word(ModPatchTarget target) {
  switch (target) {
    case ModPatchTarget::main_exe:
      return "main_exe";
    case ModPatchTarget::disc_raw:
      return "disc_raw";
    case ModPatchTarget::disc_user:
      return "disc_user";
  }
  return "unknown";
}

// The end is exclusive, so the key covers exactly one byte.
std::string byte_resource(ModPatchTarget target, uint64_t position) {
  std::string key = mod_patch_target_word(target);
  key += ":0x";
  append_hex(key, position);
  key += "-0x";
  append_hex(key, position + 1);
  return key;
}

std::string canonical_plan_text(const ModResolution& plan, const std::map<std::string, ModSelection>& selections,
                                const std::string& disc_sha256) {
  std::string out;
  append_line(out, "source_disc=", disc_sha256);
  for (const ModPackage& package : plan.packages) {
    const auto stored = selections.find(package.id);
    append_package(out, package, stored == selections.end() ? nullptr : &stored->second);
  }
  for (const ModResolution::Write& w : plan.writes) append_write(out, w);
  for (const ModResolution::Overlay& o : plan.overlays) append_overlay(out, o);
  for (const ModResolution::DerivedDisc& d : plan.derived_discs) {
    // The patch is named by its hash, not its path, unlike resources, whose path is part of the
    // text.
    append_line(out, "derived_disc:", d.kind, ":", d.patch_sha256, ":", std::to_string(d.output_size), ":",
                d.output_sha256, ":", d.package);
  }
  for (const ModResolution::Plugin& p : plan.plugins) append_line(out, "plugin:", p.id, ":", p.package, ":", p.feature);
  for (const ModResolution::Resource& r : plan.resources) {
    append_line(out, "resource:", r.package, ":", r.feature, ":", r.id, "=", r.path.string());
  }
  return out;
}

}  // namespace PSXBrenmarkV4
