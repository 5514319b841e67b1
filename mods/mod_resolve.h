// The stages of ModPackageManager::resolve after the packages taking part and
// their order are known: what each active package contributes, then the
// checks over the whole plan.
#ifndef PSX_MODS_MOD_RESOLVE_H
#define PSX_MODS_MOD_RESOLVE_H

#include <map>
#include <string>

#include "mods/mod_package_rules.h"
#include "mods/mod_records.h"
#include "mods/mod_resolution.h"

namespace PSXBrenmarkV4 {

// One active package under its selection (the default one when the id has
// none), with indexed lookups.
struct ModResolvePackage {
  ModResolvePackage(const ModPackage& p, const ModSelection& s) : package(p), selection(s), rules(p, true) {}

  bool on(const std::string& feature_id) const { return rules.enabled(feature_id, selection); }
  std::string value(const std::string& feature_id, const std::string& option_id) const {
    return rules.value(feature_id, option_id, selection);
  }
  // Every option id -> text pair equals the option's effective value.
  bool conditions_hold(const std::string& feature_id, const std::map<std::string, std::string>& conditions) const;

  const ModPackage& package;
  const ModSelection& selection;
  ModPackageRules rules;
};

// True when the package names a built-in resolver ("builtin:" + name);
// name receives the part after the prefix.
bool builtin_resolver_name(const ModPackage& package, std::string& name);

// The selection of a package id without an entry: nothing chosen.
const ModSelection& mod_default_selection();

// Derived discs and writes of the package (declarative patches, or its
// built-in resolver).
void resolve_package_writes(const ModResolvePackage& entry, const ModBuiltinResolverContext& context,
                            ModResolution& plan);

// Disc overlays (payloads read and verified), plugin activations and chosen
// resources of the package.
void resolve_package_contributions(const ModResolvePackage& entry, const ModBuiltinResolverContext& context,
                                   ModResolution& plan);

// Global checks in order: one derived disc at most, duplicate plugins, write
// validity, guards and owned bytes, overlays. Refused entries leave their
// lists; every refusal is an error, those between two contributions also a
// diagnostic.
void check_plan_collisions(ModResolution& plan);

}  // namespace PSXBrenmarkV4

#endif
