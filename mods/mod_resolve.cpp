// ModPackageManager::resolve: which packages take part, their checks and
// dependency order, then each package's contributions in that order, the
// checks over the whole plan and the plan id.
#include "mods/mod_resolve.h"

#include <algorithm>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "mods/mod_catalog.h"
#include "mods/mod_files.h"
#include "mods/mod_plan_text.h"
#include "mods/mod_registry.h"
#include "mods/mod_rules.h"
#include "mods/mod_values.h"

namespace PSXBrenmarkV4 {

namespace {

// The result refers into the given map or to the shared default, so a ModResolvePackage built on
// it stays valid only while that map entry exists.
const ModSelection& selection_for(const std::map<std::string, ModSelection>& selections, const std::string& id) {
  const auto it = selections.find(id);
  return it == selections.end() ? mod_default_selection() : it->second;
}

// One feature that is on is enough for the whole package to take part in resolve.
bool any_feature_on(const ModPackage& package, const ModSelection& selection) {
  for (const ModFeature& feature : package.features) {
    if (ModPackageRules::enabled(&feature, selection)) return true;
  }
  return false;
}

// Byte-exact: "*" and empty digests match anything, nothing else is
// normalised.
bool targets_match(const ModPackage& package, const std::string& game_id, const std::string& exe_sha256,
                   const std::string& disc_sha256) {
  // Targets are alternatives, but the game id, executable digest and disc digest must all match
  // within one of them. A package that lists no targets matches nothing. An empty digest argument,
  // as left by a file that could not be hashed, fails each target that names that digest.
  for (const ModTarget& t : package.targets) {
    if ((t.game_id == "*" || t.game_id == game_id) && (t.exe_sha256.empty() || t.exe_sha256 == exe_sha256) &&
        (t.disc_sha256.empty() || t.disc_sha256 == disc_sha256)) {
      return true;
    }
  }
  return false;
}

// Stored values of the features that are on; defaults are valid already.
void check_stored_values(const ModPackage& package, const ModSelection& selection, std::vector<std::string>& errors) {
  const ModPackageRules rules(package, true);
  for (const ModOption& option : package.options) {
    const ModFeature* feature = rules.feature(option.feature);
    if (!feature || !ModPackageRules::enabled(feature, selection)) continue;
    // Options of a legacy feature are stored directly in the selection, those of other features in
    // the feature's own entry. Without such an entry nothing is stored, so there is nothing to
    // check.
    const std::map<std::string, std::string>* values = &selection.values;
    if (!feature->legacy) {
      const ModFeatureSelection* chosen = rules.feature_selection(option.feature, selection);
      values = chosen ? &chosen->values : nullptr;
    }
    if (!values) continue;
    const auto stored = values->find(option.id);
    if (stored != values->end() && !valid_option_value(option, stored->second)) {
      errors.push_back(package.id + "/" + option.feature + ": invalid value for " + option.id);
    }
  }
}

// Appends to errors instead of stopping, so one run reports the problems of each active package
// together. The constraints are the exception: only the first that fails is reported. stored is
// null when the package id has no selection entry.
void check_package(const std::string& id, const ModPackage& package, const ModSelection* stored,
                   const ModActivePackages& active, std::vector<std::string>& errors) {
  for (const ModRequirement& dependency : package.dependencies) {
    // The lookup is in the active map, not in the installed packages: a dependency that is
    // installed but has no feature on counts as missing. With the requirement "^1.2.0", an active
    // 1.4.0 passes and 2.0.0 gives the version error.
    const auto it = active.find(dependency.id);
    if (it == active.end()) {
      errors.push_back(id + " requires enabled package " + dependency.id);
    } else if (!version_satisfies(it->second->version, dependency.version)) {
      errors.push_back(id + " requires " + dependency.id + " " + dependency.version);
    }
  }
  for (const std::string& other : package.conflicts) {
    // A conflict listed by either package is enough. If both list each other, each one reports it.
    if (active.count(other)) errors.push_back(id + " conflicts with " + other);
  }
  const ModSelection& selection = stored ? *stored : mod_default_selection();
  std::string feature;
  std::string message;
  if (!package_constraints_satisfied(package, selection, &feature, &message)) {
    errors.push_back(id + "/" + feature + ": " + message);
  }
  if (stored) check_stored_values(package, *stored, errors);
  std::string name;
  if (builtin_resolver_name(package, name)) {
    // An unknown resolver name becomes an error at this point, which makes resolve return before
    // resolve_package_writes is called.
    if (!mod_find_builtin_resolver(name)) errors.push_back(id + ": built-in resolver is unavailable: " + name);
  }
}

using ActiveEntry = ModActivePackages::const_iterator;

// Depth-first post-order from each id in ascending order, dependencies
// visited in ascending order: every package after those it depends on. An
// explicit stack: chains of any length are fine.
std::vector<ActiveEntry> dependency_order(const ModActivePackages& active, std::vector<std::string>& errors) {
  enum State : uint8_t { unvisited, in_progress, done };
  // The keys are views of the ids held in active, which must stay unchanged while the walk runs. A
  // new entry starts as zero, so unvisited has to remain the first enumerator.
  std::unordered_map<std::string_view, State> states;
  struct Frame {
    ActiveEntry entry;
    std::vector<ActiveEntry> dependencies;
    size_t next = 0;
  };
  std::vector<ActiveEntry> order;
  order.reserve(active.size());
  std::vector<Frame> stack;

  // An id found in_progress is still on the stack, so reaching it again closes a cycle. If a needs
  // b and b needs a, the walk enters a, then b, then meets a again and reports it. The frame is
  // not pushed a second time, so the walk still ends.
  const auto enter = [&](ActiveEntry entry) {
    State& state = states[entry->first];
    if (state == done) return;
    if (state == in_progress) {
      errors.push_back("dependency cycle includes " + entry->first);
      return;
    }
    state = in_progress;
    Frame frame{entry, {}, 0};
    for (const ModRequirement& dependency : entry->second->dependencies) {
      const auto it = active.find(dependency.id);
      // Dependencies that are not active are left out, since check_package has already reported
      // them.
      if (it != active.end()) frame.dependencies.push_back(it);
    }
    // Sorting makes the result independent of the order in which a manifest lists its
    // dependencies.
    std::stable_sort(frame.dependencies.begin(), frame.dependencies.end(),
                     [](ActiveEntry a, ActiveEntry b) { return a->first < b->first; });
    stack.push_back(std::move(frame));
  };

  for (auto root = active.begin(); root != active.end(); ++root) {
    enter(root);
    while (!stack.empty()) {
      Frame& top = stack.back();
      if (top.next < top.dependencies.size()) {
        enter(top.dependencies[top.next++]);  // may grow the stack: top is not used after this
        continue;
      }
      // A package is emitted once all its dependencies have been handled. If a needs b and c, and
      // b needs c, the order is c, b, a; the second visit to c finds it done and adds nothing.
      states[top.entry->first] = done;
      order.push_back(top.entry);
      stack.pop_back();
    }
  }
  return order;
}

void empty_contributions(ModResolution& plan) {
  // Removes what the packages contributed but keeps the errors, so a refused plan can explain
  // itself without offering anything to apply.
  plan.packages.clear();
  plan.writes.clear();
  plan.overlays.clear();
  plan.derived_discs.clear();
  plan.plugins.clear();
  plan.resources.clear();
}

}  // namespace

bool builtin_resolver_name(const ModPackage& package, std::string& name) {
  static constexpr std::string_view kPrefix = "builtin:";
  // Searching backwards from position 0 tests the prefix only at the start of the text. On false,
  // name is left untouched; "builtin:" alone returns true with an empty name.
  if (package.resolver.rfind(kPrefix, 0) != 0) return false;
  name = package.resolver.substr(kPrefix.size());
  return true;
}

const ModSelection& mod_default_selection() {
  // One object for the whole process, so references to it can be kept without an owner.
  static const ModSelection none;
  return none;
}

bool ModResolvePackage::conditions_hold(const std::string& feature_id,
                                        const std::map<std::string, std::string>& conditions) const {
  // The comparison is between texts, so "1" and "01" differ. An empty map of conditions holds.
  for (const auto& [option_id, required] : conditions) {
    if (value(feature_id, option_id) != required) return false;
  }
  return true;
}

// Errors are tested at two points: after the checks and ordering, and after the contributions and
// collision checks. Each stage thus gathers all it can report before resolve gives up. ok is set
// as the very last step.
ModResolution ModPackageManager::resolve(const std::string& game_id, const std::string& exe_sha256,
                                         const std::string& disc_sha256) const {
  ModResolution plan;
  ModActivePackages active;
  for (const auto& [id, versions] : packages) {
    const auto stored = selections.find(id);
    const ModSelection& selection = stored == selections.end() ? mod_default_selection() : stored->second;
    const ModPackage* package = find_selected(packages, id, selection.version);
    if (!package) {
      // Only an explicit selection that cannot be found is an error; a package without an entry is
      // passed over silently.
      if (stored != selections.end()) plan.errors.push_back("selected package/version is not installed: " + id);
      continue;
    }
    // This test comes before the target check, so a package with everything off raises no error
    // for being made for another game. A package without a selection entry can still take part
    // through features that are on by default.
    if (!any_feature_on(*package, selection)) continue;
    if (targets_match(*package, game_id, exe_sha256, disc_sha256)) {
      active.emplace(id, package);
    } else {
      plan.errors.push_back("package does not target this game/image: " + id);
    }
  }
  // This needs a loop of its own: dependencies and conflicts can only be judged once active holds
  // all the packages taking part.
  for (const auto& [id, package] : active) {
    const auto stored = selections.find(id);
    check_package(id, *package, stored == selections.end() ? nullptr : &stored->second, active, plan.errors);
  }
  const std::vector<ActiveEntry> order = dependency_order(active, plan.errors);
  // Past this point each dependency is active at an accepted version and there are no cycles, so
  // the order can be relied on below.
  if (!plan.errors.empty()) return plan;

  const ModBuiltinResolverContext context{active, selections};
  for (const ActiveEntry entry : order) {
    const ModResolvePackage package(*entry->second, selection_for(selections, entry->first));
    resolve_package_writes(package, context, plan);
    resolve_package_contributions(package, context, plan);
  }
  check_plan_collisions(plan);
  if (!plan.errors.empty()) {
    empty_contributions(plan);
    return plan;
  }
  plan.packages.reserve(order.size());
  for (const ActiveEntry entry : order) plan.packages.push_back(*entry->second);
  // The id is taken from the finished plan, so the package list has to be filled before this call.
  plan.plan_id = fingerprint_text(canonical_plan_text(plan, selections, disc_sha256));
  plan.ok = true;
  return plan;
}

}  // namespace PSXBrenmarkV4
