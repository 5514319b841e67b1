// Lookups over one package under a selection: its features, options, the
// effective state of a feature and the effective value of an option.
#ifndef PSX_MODS_MOD_PACKAGE_RULES_H
#define PSX_MODS_MOD_PACKAGE_RULES_H

#include <cstddef>
#include <string>
#include <unordered_map>

#include "mods/mod_records.h"
#include "mods/mod_values.h"

namespace PSXBrenmarkV4 {

// Lookups over one package. Single queries scan the lists; the routines that
// walk many constraints index them first, so crafted manifests with
// thousands of features cost linear time.
class ModPackageRules {
 public:
  ModPackageRules(const ModPackage& package, bool indexed) : package_(package), indexed_(indexed) {
    if (!indexed) return;
    features_.reserve(package.features.size());
    for (size_t i = 0; i < package.features.size(); ++i) features_.emplace(package.features[i].id, i);
    options_.reserve(package.options.size());
    for (size_t i = 0; i < package.options.size(); ++i) {
      options_.emplace(option_key(package.options[i].feature, package.options[i].id), i);
    }
  }

  const ModFeature* feature(const std::string& id) const {
    if (!indexed_) {
      for (const ModFeature& f : package_.features) {
        if (f.id == id) return &f;
      }
      return nullptr;
    }
    const auto it = features_.find(id);
    return it == features_.end() ? nullptr : &package_.features[it->second];
  }

  const ModOption* option(const std::string& feature_id, const std::string& id) const {
    if (!indexed_) return find_option(package_, feature_id, id);
    const auto it = options_.find(option_key(feature_id, id));
    return it == options_.end() ? nullptr : &package_.options[it->second];
  }

  static bool enabled(const ModFeature* f, const ModSelection& selection) {
    if (!f) return false;
    if (f->legacy) return selection.enabled;
    const auto it = selection.features.find(f->id);
    if (it != selection.features.end() && it->second.enabled_set) return it->second.enabled;
    return f->default_enabled;
  }

  bool enabled(const std::string& feature_id, const ModSelection& selection) const {
    return enabled(feature(feature_id), selection);
  }

  const ModFeatureSelection* feature_selection(const std::string& feature_id, const ModSelection& selection) const {
    const ModFeature* f = feature(feature_id);
    if (!f || f->legacy) return nullptr;
    const auto it = selection.features.find(feature_id);
    return it == selection.features.end() ? nullptr : &it->second;
  }

  std::string value(const std::string& feature_id, const std::string& option_id,
                    const ModSelection& selection) const {
    const ModFeature* f = feature(feature_id);
    if (f && f->legacy) {
      const auto it = selection.values.find(option_id);
      if (it != selection.values.end()) return it->second;
    } else if (const ModFeatureSelection* fs = feature_selection(feature_id, selection)) {
      const auto it = fs->values.find(option_id);
      if (it != fs->values.end()) return it->second;
    }
    const ModOption* o = option(feature_id, option_id);
    return o ? o->default_value : std::string();
  }

  // A constraint binds only while its owner feature is on.
  bool check(const ModConstraint& c, const ModSelection& selection, std::string* message) const;

 private:
  static std::string option_key(const std::string& feature_id, const std::string& id) {
    std::string key = std::to_string(feature_id.size());
    key += ':';
    key += feature_id;
    key += id;
    return key;
  }

  const ModPackage& package_;
  bool indexed_;
  std::unordered_map<std::string, size_t> features_;  // first feature of each id
  std::unordered_map<std::string, size_t> options_;   // first option of each (feature, id)
};

}  // namespace PSXBrenmarkV4

#endif
