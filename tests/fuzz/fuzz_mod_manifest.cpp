// Mod manifest.toml: the reader returns false with a reason and never throws;
// what it accepts holds together: an id and a version, features of distinct
// ids, and every option, resource, constraint and patch naming one of them.
#include "tests/fuzz/fuzz_common.h"

#include "mods/mod_catalog.h"

#include <set>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::fresh_dir("mod_manifest") + "/manifest.toml";
  fuzz::write_file(path, data, size);
  PSXBrenmarkV4::ModPackage package;
  std::string error;
  if (!PSXBrenmarkV4::ModPackageManager::read_manifest(path, package, &error)) {
    FUZZ_CHECK(!error.empty(), "a refused manifest says why");
    return 0;
  }
  FUZZ_CHECK(!package.id.empty() && !package.version.empty(), "an accepted package has an id and a version");
  std::set<std::string> features;
  for (const auto& f : package.features) FUZZ_CHECK(features.insert(f.id).second, "feature ids are distinct");
  for (const auto& o : package.options) FUZZ_CHECK(features.count(o.feature), "an option names a feature");
  for (const auto& r : package.resources) FUZZ_CHECK(features.count(r.feature), "a resource names a feature");
  for (const auto& c : package.constraints) FUZZ_CHECK(features.count(c.feature), "a constraint names a feature");
  for (const auto& p : package.patches) FUZZ_CHECK(features.count(p.feature), "a patch names a feature");
  PSXBrenmarkV4::ModPackage stripped = package;
  (void)PSXBrenmarkV4::strip_developer_features(stripped);
  return 0;
}
