// What an active package writes: its derived disc (legacy packages) and its
// patches turned into guarded writes, or whatever its built-in resolver
// appends.
#include <algorithm>
#include <utility>
#include <vector>

#include "mods/mod_manifest.h"
#include "mods/mod_registry.h"
#include "mods/mod_resolve.h"
#include "mods/mod_rules.h"

namespace PSXBrenmarkV4 {

namespace {

using Write = ModResolution::Write;
using Field = ModResolution::Write::Field;

// The option's current value is the left operand and the manifest's reference the right, both
// signed: lt with value 3 and reference 5 holds, with value 5 it does not.
bool holds(ModIntegerPredicateOp op, int64_t value, int64_t reference) {
  switch (op) {
    case ModIntegerPredicateOp::eq:
      return value == reference;
    case ModIntegerPredicateOp::ne:
      return value != reference;
    case ModIntegerPredicateOp::lt:
      return value < reference;
    case ModIntegerPredicateOp::le:
      return value <= reference;
    case ModIntegerPredicateOp::gt:
      return value > reference;
    case ModIntegerPredicateOp::ge:
      return value >= reference;
  }
  // Reached only by an op outside the six enumerators; the predicate then fails and selected()
  // leaves the patch out.
  return false;
}

// Decides whether a patch takes part: its feature must be on, its conditions must hold and, if it
// has an integer predicate, the option's value must pass it. A value that does not parse as an
// integer drops the patch without adding an error.
bool selected(const ModResolvePackage& entry, const ModPatch& patch) {
  if (!entry.on(patch.feature) || !entry.conditions_hold(patch.feature, patch.conditions)) return false;
  if (!patch.has_when_integer) return true;
  int64_t value = 0;
  // The parse comes first in the && chain, so holds() sees a value only after a successful parse.
  return parse_canonical_int64(entry.value(patch.feature, patch.when_integer_option), value) &&
         holds(patch.when_integer_op, value, patch.when_integer_value);
}

// The option's value plus addend, within the encoding's unsigned range.
bool encoded_sum(const std::string& value, int64_t addend, ModValueEncoding encoding, uint32_t& out) {
  int64_t parsed = 0;
  int64_t sum = 0;
  // The builtin returns true when the signed 64-bit sum does not fit, so sum is used only when it
  // is exact.
  if (!parse_canonical_int64(value, parsed) || __builtin_add_overflow(parsed, addend, &sum)) return false;
  // Out-of-range sums are refused, not wrapped. "250" with addend 10 gives 260: too large for u8
  // (255), accepted for u16le. "3" with addend -5 gives -2 and fails for every encoding. What
  // passes fits 32 bits, so the cast below loses nothing.
  if (sum < 0 || static_cast<uint64_t>(sum) > mod_encoding_max(encoding)) return false;
  out = static_cast<uint32_t>(sum);
  return true;
}

// Lowest byte first: 0x1234 with width 2 gives 34 12. The width must stay at 4 or below, since
// shifting a 32-bit value by 32 or more is undefined; callers split an LUI/ORI value into two
// halves of width 2.
std::vector<uint8_t> little_endian(uint32_t value, uint64_t width) {
  std::vector<uint8_t> bytes(width);
  for (uint64_t i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  return bytes;
}

// The length is compared with what remains after the offset, so a huge offset cannot wrap the sum.
// A part reaching past the guard counts as different.
bool equals_guard(const std::vector<uint8_t>& guard, const Field& part) {
  if (part.offset > guard.size() || part.bytes.size() > guard.size() - part.offset) return false;
  return std::equal(part.bytes.begin(), part.bytes.end(), guard.begin() + static_cast<ptrdiff_t>(part.offset));
}

// Parts of a sparse patch that change something, by offset; false when a
// field's option cannot be encoded.
bool sparse_fields(const ModResolvePackage& entry, const ModPatch& patch, std::vector<Field>& fields,
                   std::string& failed_option) {
  std::vector<Field> parts;
  for (const ModPatchField& field : patch.fields) {
    const uint64_t offset = static_cast<uint64_t>(field.offset);
    // Literal bytes take precedence: a field that has them does not read its option.
    if (!field.replace.empty()) {
      parts.push_back({offset, field.replace});
      continue;
    }
    uint32_t sum = 0;
    if (!encoded_sum(entry.value(patch.feature, field.option), field.addend, field.encoding, sum)) {
      failed_option = field.option;
      return false;
    }
    // 0x80101234 becomes 10 80 at the offset and 34 12 four bytes on. The other half of each
    // instruction word gets no part, so opcodes and registers are left alone. ORI zero-extends its
    // immediate, so the upper half needs no carry correction.
    if (field.encoding == ModValueEncoding::mips_lui_ori_u32) {
      parts.push_back({offset, little_endian(sum >> 16, 2)});  // LUI immediate
      parts.push_back({offset + 4, little_endian(sum & 0xFFFF, 2)});  // ORI immediate
    } else {
      parts.push_back({offset, little_endian(sum, mod_encoding_width(field.encoding))});
    }
  }
  for (Field& part : parts) {
    if (!equals_guard(patch.expected, part)) fields.push_back(std::move(part));
  }
  // Parts with equal offsets keep their manifest order.
  std::stable_sort(fields.begin(), fields.end(), [](const Field& a, const Field& b) { return a.offset < b.offset; });
  return true;
}

// The guard with the option's value encoded into it; false when it cannot
// be encoded there.
bool option_replacement(const std::string& value, const ModPatch& patch, std::vector<uint8_t>& replacement) {
  uint32_t sum = 0;
  if (!encoded_sum(value, patch.replace_from_addend, patch.replace_from_encoding, sum)) return false;
  // Starting from the whole guard makes every byte outside the encoded value repeat what was
  // expected there.
  replacement = patch.expected;
  // The instruction pair is taken to start at byte 0 of the guard; replace_from_offset is not
  // consulted for this encoding.
  if (patch.replace_from_encoding == ModValueEncoding::mips_lui_ori_u32) {
    if (replacement.size() < 8) return false;
    // Only the immediates: opcodes and registers stay as guarded.
    replacement[0] = static_cast<uint8_t>(sum >> 16);
    replacement[1] = static_cast<uint8_t>(sum >> 24);
    replacement[4] = static_cast<uint8_t>(sum);
    replacement[5] = static_cast<uint8_t>(sum >> 8);
    return true;
  }
  const uint64_t width = mod_encoding_width(patch.replace_from_encoding);
  const uint64_t at = static_cast<uint64_t>(patch.replace_from_offset);
  // Subtracting after the bounds test avoids overflow in at + width. With an 8-byte guard a u32le
  // fits at offset 4 but not at 5, where 3 bytes remain.
  if (patch.replace_from_offset < 0 || at > replacement.size() || width > replacement.size() - at) return false;
  const std::vector<uint8_t> bytes = little_endian(sum, width);
  std::copy(bytes.begin(), bytes.end(), replacement.begin() + static_cast<ptrdiff_t>(at));
  return true;
}

// Picks one form of write per patch, in this order: sparse fields, a value encoded from an option,
// literal bytes. A failed encoding adds an error and no write.
void add_patch_write(const ModResolvePackage& entry, const ModPatch& patch, ModResolution& plan) {
  const std::string& p = entry.package.id;
  Write write;
  write.target = patch.target;
  write.address = patch.address;
  write.guard = patch.expected;
  write.package = p;
  write.feature = patch.feature;
  if (!patch.fields.empty()) {
    std::string option;
    if (!sparse_fields(entry, patch, write.fields, option)) {
      plan.errors.push_back(p + "/" + patch.feature + ": could not encode sparse field option " + option);
      return;
    }
    // With every field equal to the guard there is nothing to change; a write with no fields would
    // also be read as a whole replacement.
    if (write.fields.empty()) return;
  } else if (!patch.replace_from_option.empty()) {
    const std::string value = entry.value(patch.feature, patch.replace_from_option);
    const ModOption* option = entry.rules.option(patch.feature, patch.replace_from_option);
    // Compares the texts before encoding, so a default that could not be encoded raises no error
    // here.
    if (patch.omit_when_default && option && value == option->default_value) return;
    if (!option_replacement(value, patch, write.replacement)) {
      plan.errors.push_back(p + "/" + patch.feature + ": could not encode replace_from option " +
                            patch.replace_from_option);
      return;
    }
    // With omit_when_default set, a non-default value that encodes to the guard's own bytes still
    // yields a write.
    if (!patch.omit_when_default && write.replacement == write.guard) return;
  } else {
    write.replacement = patch.replace;
  }
  plan.writes.push_back(std::move(write));
}

// Applies only when the package's first feature is legacy and the selection is on; that feature is
// also the one the disc conditions are checked against.
void add_derived_discs(const ModResolvePackage& entry, ModResolution& plan) {
  const ModPackage& package = entry.package;
  if (package.features.empty() || !package.features.front().legacy || !entry.selection.enabled) return;
  const std::string& legacy = package.features.front().id;
  for (const ModDerivedDisc& disc : package.derived_discs) {
    if (!entry.conditions_hold(legacy, disc.conditions)) continue;
    plan.derived_discs.push_back({disc.kind, disc.patch, disc.patch_sha256, static_cast<uint64_t>(disc.output_size),
                                  disc.output_sha256, package.id});
  }
}

}  // namespace

void resolve_package_writes(const ModResolvePackage& entry, const ModBuiltinResolverContext& context,
                            ModResolution& plan) {
  const ModPackage& package = entry.package;
  std::string name;
  if (builtin_resolver_name(package, name)) {
    // Stage 1 refused the plan when no resolver has this name.
    const ModBuiltinResolver* resolver = mod_find_builtin_resolver(name);
    if (!resolver) return;
    // Lets the generic message appear only when a failing resolver added none of its own.
    const size_t errors_before = plan.errors.size();
    if (!(*resolver)(package, entry.selection, context, plan.writes, plan.errors) &&
        plan.errors.size() == errors_before) {
      plan.errors.push_back(package.id + ": built-in resolver failed");
    }
    return;
  }
  if (package.resolver != "declarative") return;

  add_derived_discs(entry, plan);
  std::vector<const ModPatch*> patches;
  for (const ModPatch& patch : package.patches) {
    if (selected(entry, patch)) patches.push_back(&patch);
  }
  // Patches of equal order keep their manifest order, so the same selection yields its writes in
  // the same sequence.
  std::stable_sort(patches.begin(), patches.end(),
                   [](const ModPatch* a, const ModPatch* b) { return a->order < b->order; });
  for (const ModPatch* patch : patches) add_patch_write(entry, *patch, plan);
}

}  // namespace PSXBrenmarkV4
