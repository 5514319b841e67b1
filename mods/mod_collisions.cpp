// Checks over the whole plan once every package has contributed. Each list
// is walked in order and rebuilt from the entries it accepts; an entry meets
// only those accepted before it, so the earlier contribution wins.
#include <algorithm>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mods/mod_plan_text.h"
#include "mods/mod_resolve.h"

namespace PSXBrenmarkV4 {

namespace {

using Write = ModResolution::Write;
using Overlay = ModResolution::Overlay;

// Bytes at [start, end) of one target space.
struct Span {
  // The byte at position p is bytes[p - start], for start <= p < end.
  uint64_t start;
  uint64_t end;
  // Borrowed from a guard, replacement, field or payload, which must outlive the span.
  const uint8_t* bytes;
};

// Sorted, disjoint spans: the bytes a write changes.
using Owned = std::vector<Span>;

bool overlap(uint64_t a_start, uint64_t a_end, uint64_t b_start, uint64_t b_end) {
  // Ranges that only touch, such as [0, 4) and [4, 8), do not overlap.
  return a_start < b_end && b_start < a_end;
}

// Lowest position where two span lists hold different bytes.
std::optional<uint64_t> first_difference(const Span* a, size_t a_count, const Span* b, size_t b_count) {
  // Both lists are walked in step, which is why each must be sorted and free of overlaps.
  size_t i = 0;
  size_t j = 0;
  while (i < a_count && j < b_count) {
    // Only the shared part is compared. With a = [0x100, 0x104) holding 1 2 3 4 and b = [0x102,
    // 0x105) holding 3 5 6, the shared part is [0x102, 0x104); 3 matches 3, 4 differs from 5, and
    // the result is 0x103.
    const uint64_t lo = std::max(a[i].start, b[j].start);
    const uint64_t hi = std::min(a[i].end, b[j].end);
    if (lo < hi) {
      const uint8_t* x = a[i].bytes + (lo - a[i].start);
      const uint8_t* y = b[j].bytes + (lo - b[j].start);
      const auto [dx, dy] = std::mismatch(x, x + (hi - lo), y);
      if (dx != x + (hi - lo)) return lo + static_cast<uint64_t>(dx - x);
    }
    // The span that ends first is done, as later spans of the other list start beyond it. On equal
    // ends b moves on, and a follows in the next round if b has more.
    if (a[i].end < b[j].end) {
      ++i;
    } else {
      ++j;
    }
  }
  return std::nullopt;
}

std::optional<uint64_t> first_difference(const Span& a, const Span& b) { return first_difference(&a, 1, &b, 1); }

std::optional<uint64_t> first_difference(const Span& a, const Owned& b) {
  return first_difference(&a, 1, b.data(), b.size());
}

bool known_target(ModPatchTarget target) {
  return target == ModPatchTarget::main_exe || target == ModPatchTarget::disc_raw ||
         target == ModPatchTarget::disc_user;
}

// Writes of the declarative rules always pass; a built-in resolver's might
// not. The range must also stay addressable: its end and the byte key's +1
// may not wrap, and guest addresses stay below 2^32.
bool valid(const Write& w) {
  if (w.guard.empty() || !known_target(w.target)) return false;
  uint64_t end = 0;
  if (__builtin_add_overflow(w.address, w.guard.size(), &end)) return false;
  // end is exclusive, so a range may finish exactly at 2^32: four bytes at 0xFFFFFFFC pass, five
  // do not.
  if (w.target == ModPatchTarget::main_exe && end > (uint64_t{1} << 32)) return false;
  // A write has one of two forms: a replacement as long as the guard, or fields with an empty
  // replacement.
  if (w.fields.empty()) return w.replacement.size() == w.guard.size();
  if (!w.replacement.empty()) return false;
  const uint64_t length = w.guard.size();
  uint64_t previous_end = 0;
  for (const Write::Field& f : w.fields) {
    // The offset is tested first so that length - offset cannot wrap. Fields must come in
    // ascending order and may touch: after two bytes at offset 0, offset 2 is accepted and offset
    // 1 refused. owned_spans relies on this for its sorted, disjoint result.
    if (f.bytes.empty() || f.offset > length || f.bytes.size() > length - f.offset || f.offset < previous_end) {
      return false;
    }
    previous_end = f.offset + f.bytes.size();
  }
  return true;
}

Span guard_span(const Write& w) { return {w.address, w.address + w.guard.size(), w.guard.data()}; }

// Call only on a write that passed valid. Guard bytes between the fields are not owned: at address
// 0x1000, a two-byte field at offset 2 owns just [0x1002, 0x1004).
Owned owned_spans(const Write& w) {
  if (w.fields.empty()) return {{w.address, w.address + w.replacement.size(), w.replacement.data()}};
  Owned owned;
  owned.reserve(w.fields.size());
  for (const Write::Field& f : w.fields) {
    owned.push_back({w.address + f.offset, w.address + f.offset + f.bytes.size(), f.bytes.data()});
  }
  return owned;
}

// The caller has already matched the targets. Package and feature are left out, so equal writes
// from two packages count as one.
bool same_write(const Write& a, const Write& b) {
  if (a.address != b.address || a.guard != b.guard || a.replacement != b.replacement ||
      a.fields.size() != b.fields.size()) {
    return false;
  }
  for (size_t i = 0; i < a.fields.size(); ++i) {
    if (a.fields[i].offset != b.fields[i].offset || a.fields[i].bytes != b.fields[i].bytes) return false;
  }
  return true;
}

Span overlay_span(const Overlay& o) {
  uint64_t end = 0;
  // A wrapped end would lie below the start and hide real overlaps. The clamped span is shorter
  // than the payload, so reads through it stay inside the buffer.
  if (__builtin_add_overflow(o.offset, o.payload.size(), &end)) end = UINT64_MAX;  // the reader refuses these
  return {o.offset, end, o.payload.data()};
}

// A contribution refused for what a kept one claims: an error and a
// diagnostic of the same text.
void refuse(ModResolution& plan, const std::string& package, const std::string& feature, const char* verb,
            std::string key, const std::string& other_package, const std::string& other_feature) {
  // Reads like "a/x collides at plugin:p with b/y". The key is needed here as well as in the
  // diagnostic, so it is moved only afterwards.
  std::string message = package + "/" + feature + verb + key + " with " + other_package + "/" + other_feature;
  plan.errors.push_back(message);
  plan.diagnostics.push_back({std::move(message), std::move(key), package, feature, other_package, other_feature});
}

constexpr const char* kCollides = " collides at ";
constexpr const char* kIncompatibleGuard = " has an incompatible guard at ";

void check_derived_discs(ModResolution& plan) {
  // Rival providers are reported in a single error but stay in the plan, and no diagnostic is
  // added.
  if (plan.derived_discs.size() <= 1) return;
  std::string message = "more than one derived-disc provider is active: ";
  for (size_t i = 0; i < plan.derived_discs.size(); ++i) {
    if (i > 0) message += ", ";
    message += plan.derived_discs[i].package;
  }
  plan.errors.push_back(std::move(message));
}

void check_plugins(ModResolution& plan) {
  std::vector<ModResolution::Plugin> accepted;
  std::unordered_map<std::string, size_t> by_id;
  for (ModResolution::Plugin& plugin : plan.plugins) {
    // The index stored is the one the plugin gets if its id is new; for a known id emplace changes
    // nothing and returns the earlier entry. An index stays right when accepted grows, where a
    // pointer would not.
    const auto [it, fresh] = by_id.emplace(plugin.id, accepted.size());
    if (fresh) {
      accepted.push_back(std::move(plugin));
      continue;
    }
    const ModResolution::Plugin& kept = accepted[it->second];
    // A feature that names the same plugin twice is no conflict; the repeat is dropped without an
    // error.
    if (kept.package == plugin.package && kept.feature == plugin.feature) continue;
    refuse(plan, plugin.package, plugin.feature, kCollides, "plugin:" + plugin.id, kept.package, kept.feature);
  }
  plan.plugins = std::move(accepted);
}

// Accepted writes with the spans they own (pointing into their own bytes).
struct AcceptedWrites {
  std::vector<Write> writes;
  // Parallel to writes: owned[i] describes writes[i], so both must grow together.
  std::vector<Owned> owned;
};

AcceptedWrites check_writes(ModResolution& plan) {
  AcceptedWrites accepted;
  // With room for the full plan the accepted writes are not relocated while they are added, and
  // the spans into their buffers stay valid.
  accepted.writes.reserve(plan.writes.size());
  accepted.owned.reserve(plan.writes.size());
  for (Write& w : plan.writes) {
    if (!valid(w)) {
      // The write is dropped and checking goes on, so one pass gathers the problems of the
      // remaining writes too.
      plan.errors.push_back(w.package + "/" + w.feature + ": resolver emitted invalid write");
      continue;
    }
    const Span guard = guard_span(w);
    const Owned owned = owned_spans(w);
    bool keep = true;
    for (size_t i = 0; i < accepted.writes.size() && keep; ++i) {
      const Write& e = accepted.writes[i];
      if (e.target != w.target) continue;
      const Span e_guard = guard_span(e);
      if (!overlap(guard.start, guard.end, e_guard.start, e_guard.end)) continue;  // owned bytes lie inside
      // Assumed lost until shown otherwise: only the last branch below sets it back. An equal
      // write thus leaves the loop dropped, but without an error.
      keep = false;
      if (same_write(w, e)) break;
      // Guards are compared before owned bytes. Two writes with the same four-byte guard, one
      // owning bytes 0 and 1 and the other bytes 2 and 3, pass both tests and are both kept.
      if (const auto at = first_difference(guard, e_guard)) {
        refuse(plan, w.package, w.feature, kIncompatibleGuard, byte_resource(w.target, *at), e.package, e.feature);
      } else if (const auto at = first_difference(owned.data(), owned.size(), accepted.owned[i].data(),
                                                   accepted.owned[i].size())) {
        refuse(plan, w.package, w.feature, kCollides, byte_resource(w.target, *at), e.package, e.feature);
      } else {
        keep = true;  // agrees: the next accepted write may still decide
      }
    }
    if (!keep) continue;
    accepted.writes.push_back(std::move(w));
    // Computed anew from the stored write, so that the spans rest on the accepted entry and not on
    // the moved-from one.
    accepted.owned.push_back(owned_spans(accepted.writes.back()));
  }
  return accepted;
}

// False (with the refusal recorded) when an accepted write owns a byte the
// overlay would change.
bool overlay_agrees_with_writes(const Overlay& o, const AcceptedWrites& writes, ModResolution& plan) {
  const Span span = overlay_span(o);
  for (size_t i = 0; i < writes.writes.size(); ++i) {
    const Write& w = writes.writes[i];
    // The guard range is only a quick filter; the owned spans decide, and bytes on which payload
    // and write agree are no conflict.
    if (w.target != o.target || !overlap(span.start, span.end, w.address, w.address + w.guard.size())) continue;
    if (const auto at = first_difference(span, writes.owned[i])) {
      refuse(plan, o.package, o.feature, kCollides, byte_resource(o.target, *at), w.package, w.feature);
      return false;
    }
  }
  return true;
}

void check_overlays(ModResolution& plan, const AcceptedWrites& writes) {
  std::vector<Overlay> accepted;
  for (Overlay& o : plan.overlays) {
    // Writes take precedence over overlays, whatever order the packages contributed them in.
    if (!overlay_agrees_with_writes(o, writes, plan)) continue;
    const Span span = overlay_span(o);
    bool keep = true;
    for (const Overlay& q : accepted) {
      const Span q_span = overlay_span(q);
      if (q.target != o.target || !overlap(span.start, span.end, q_span.start, q_span.end)) continue;
      // The expected hash is part of the identity: overlays with equal bytes but different hashes
      // are not duplicates, find no difference below and are both kept.
      if (q.offset == o.offset && q.payload == o.payload && q.expected_sha256 == o.expected_sha256) {
        keep = false;  // the same overlay twice
        break;
      }
      if (const auto at = first_difference(span, q_span)) {
        refuse(plan, o.package, o.feature, kCollides, byte_resource(o.target, *at), q.package, q.feature);
        keep = false;
        break;
      }
    }
    if (keep) accepted.push_back(std::move(o));
  }
  plan.overlays = std::move(accepted);
}

}  // namespace

void check_plan_collisions(ModResolution& plan) {
  check_derived_discs(plan);
  check_plugins(plan);
  // This moves the accepted writes out of the plan, so plan.writes must not be read until it is
  // refilled below.
  AcceptedWrites writes = check_writes(plan);
  check_overlays(plan, writes);
  plan.writes = std::move(writes.writes);
}

}  // namespace PSXBrenmarkV4
