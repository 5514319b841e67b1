// Mod manifest.toml: the reader returns false with a reason and never throws.
#include "tests/fuzz/fuzz_common.h"

#include "mods/mod_catalog.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::fresh_dir("mod_manifest") + "/manifest.toml";
  fuzz::write_file(path, data, size);
  PSXBrenmarkV4::ModPackage package;
  std::string error;
  if (!PSXBrenmarkV4::ModPackageManager::read_manifest(path, package, &error)) {
    FUZZ_CHECK(!error.empty(), "a refused manifest says why");
    return 0;
  }
  PSXBrenmarkV4::ModPackage stripped = package;
  (void)PSXBrenmarkV4::strip_developer_features(stripped);
  return 0;
}
