// What an active package brings besides writes: disc overlays with their
// payloads read and verified now (the runtime never reads package files for
// them), plugin activations and the resources the player chose.
#include <algorithm>
#include <utility>
#include <vector>

#include "mods/mod_files.h"
#include "mods/mod_registry.h"
#include "mods/mod_resolve.h"
#include "mods/mod_rules.h"

namespace PSXBrenmarkV4 {

namespace {

// Adds one package's overlays, plugins and resources to the shared plan. Overlays and plugins are
// first filtered by feature state and conditions, then sorted by their order field; the helper
// below returns pointers into the package's own vectors, so those must not change while the result
// is in use. Overlay payloads are read and checked on the spot. A failed item adds a line to
// plan.errors and the loop goes on, so one pass can report several problems.
template <typename T>
std::vector<const T*> taking_part_by_order(const std::vector<T>& entries, auto&& takes_part) {
  std::vector<const T*> chosen;
  for (const T& e : entries) {
    if (takes_part(e)) chosen.push_back(&e);
  }
  // Stability matters: entries with equal order keep their declared sequence. Orders 2, 1, 2 for
  // A, B, C give B, A, C.
  std::stable_sort(chosen.begin(), chosen.end(), [](const T* a, const T* b) { return a->order < b->order; });
  return chosen;
}

// The named feature's state under its own package's selection; a package
// not taking part, or a feature it lacks, is off.
bool predicate_holds(const ModOverlay::FeaturePredicate& when, const ModBuiltinResolverContext& context) {
  if (!when.present) return true;
  bool on = false;
  const auto active = context.active.find(when.package);
  if (active != context.active.end()) {
    const ModFeature* feature = find_feature(*active->second, when.feature);
    const auto stored = context.selections.find(when.package);
    // An active package may have no stored selection; the default selection then decides, so a
    // missing entry does not by itself mean off.
    on = ModPackageRules::enabled(feature, stored == context.selections.end() ? mod_default_selection() : stored->second);
  }
  // A predicate with enabled false asks for the feature to be off, so it also holds when the
  // package is not active: on stays false and equals when.enabled.
  return on == when.enabled;
}

void add_overlays(const ModResolvePackage& entry, const ModBuiltinResolverContext& context, ModResolution& plan) {
  const std::string& p = entry.package.id;
  const auto overlays = taking_part_by_order(entry.package.overlays, [&](const ModOverlay& o) {
    return entry.on(o.feature) && entry.conditions_hold(o.feature, o.conditions) &&
           predicate_holds(o.when_feature, context);
  });
  for (const ModOverlay* overlay : overlays) {
    std::vector<uint8_t> payload;
    std::string error;
    if (!read_file(overlay->file, payload, &error)) {
      plan.errors.push_back(p + "/" + overlay->feature + ": " + error);
      continue;
    }
    // The size is compared first, so a payload of the wrong length is refused without being
    // hashed.
    if (payload.size() != overlay->size || fingerprint_bytes(payload.data(), payload.size()) != overlay->sha256) {
      plan.errors.push_back(p + "/" + overlay->feature + ": overlay payload changed after installation");
      continue;
    }
    plan.overlays.push_back({overlay->target, overlay->offset, std::move(payload), overlay->sha256,
                             overlay->expected_sha256, p, overlay->feature});
  }
}

void add_plugins(const ModResolvePackage& entry, ModResolution& plan) {
  const std::string& p = entry.package.id;
  const auto plugins = taking_part_by_order(entry.package.plugins, [&](const ModPlugin& plugin) {
    return entry.on(plugin.feature) && entry.conditions_hold(plugin.feature, plugin.conditions);
  });
  for (const ModPlugin* plugin : plugins) {
    if (mod_plugin_registered(plugin->id)) {
      plan.plugins.push_back({plugin->id, p, plugin->feature});
    } else {
      plan.errors.push_back(p + "/" + plugin->feature + ": trusted plugin is unavailable: " + plugin->id);
    }
  }
}

void add_resources(const ModResolvePackage& entry, ModResolution& plan) {
  const std::string& p = entry.package.id;
  for (const ModResource& resource : entry.package.resources) {
    if (!entry.on(resource.feature)) continue;
    std::filesystem::path path = effective_resource_path(entry.package, entry.selection, resource.feature, resource.id);
    // An empty path means nothing was chosen: that is an error for a required resource, while an
    // optional one is left out silently.
    if (!path.empty()) {
      plan.resources.push_back({p, resource.feature, resource.id, std::move(path)});
    } else if (resource.required) {
      plan.errors.push_back(p + "/" + resource.feature + ": required resource not selected: " + resource.id);
    }
  }
}

}  // namespace

void resolve_package_contributions(const ModResolvePackage& entry, const ModBuiltinResolverContext& context,
                                   ModResolution& plan) {
  add_overlays(entry, context, plan);
  add_plugins(entry, plan);
  add_resources(entry, plan);
}

}  // namespace PSXBrenmarkV4
