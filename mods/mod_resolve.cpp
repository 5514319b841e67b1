// ModPackageManager::resolve: which packages take part, their checks and
// contributions, and the plan id.
#include "mods/mod_catalog.h"

namespace PSXBrenmarkV4 {

// Resolution is not built yet: every selection resolves to an empty plan.
ModResolution ModPackageManager::resolve(const std::string&, const std::string&, const std::string&) const {
  ModResolution plan;
  plan.ok = true;
  return plan;
}

}  // namespace PSXBrenmarkV4
