// Mod package installation from a ZIP archive into a scratch mods folder:
// a refusal leaves no package and nothing outside the staging root, and no
// archive writes outside the mods folder.
#include "tests/fuzz/fuzz_common.h"

#include "mods/mod_catalog.h"

#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string top = fuzz::fresh_dir("zip_install");
  const std::string root = top + "/mods";
  const std::string archive = top + "/package.zip";
  std::filesystem::create_directories(root);
  fuzz::write_file(archive, data, size);

  PSXBrenmarkV4::ModPackageManager manager(root);
  std::string id, version, error;
  const bool ok = manager.install_archive(archive, &id, &version, &error);
  for (const std::string& p : fuzz::tree(top)) {
    FUZZ_CHECK(p == root || p == archive || p.rfind(root + "/", 0) == 0, "nothing written outside the mods folder");
  }
  if (!ok) {
    FUZZ_CHECK(!error.empty(), "a refused archive says why");
    FUZZ_CHECK(manager.packages.empty(), "a refused archive adds no package");
    for (const std::string& p : fuzz::tree(root)) {
      FUZZ_CHECK(p == root + "/installed" || p.rfind(root + "/.staging", 0) == 0, "a refused archive leaves nothing installed");
    }
    return 0;
  }
  FUZZ_CHECK(std::filesystem::is_regular_file(root + "/installed/" + id + "/" + version + "/manifest.toml"),
             "an installed package has its manifest");
  return 0;
}
