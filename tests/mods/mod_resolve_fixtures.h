// Catalogs for the resolution tests: manifests written into a temporary mods
// folder and scanned, or packages built in code, resolved for one game,
// executable and disc.
#ifndef TESTS_MODS_MOD_RESOLVE_FIXTURES_H
#define TESTS_MODS_MOD_RESOLVE_FIXTURES_H

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_catalog.h"
#include "support/test_support.h"

namespace resolve_fixtures {

using namespace PSXBrenmarkV4;

inline const std::string kGame = "SLUS-00001";
inline const std::string kExe(64, 'e');
inline const std::string kDisc(64, 'd');

// A manifest of format 6 for kGame: top-level keys (extra first: TOML wants
// them before any table), one [[target]] (target_extra inside it), then body.
std::string manifest(const std::string& id, const std::string& body, const std::string& extra = "",
                     const std::string& version = "1.0.0", const std::string& target_extra = "");
// A [[feature]] table.
std::string feature(const std::string& id, bool default_enabled = false);
// An integer [[option]] of the feature with 0..max and a default.
std::string integer_option(const std::string& feature, const std::string& id, int64_t default_value,
                           int64_t max = 1000);

class ModsFolder {
 public:
  ModsFolder() : catalog(dir.path()) {}

  // installed/<id>/<version>/manifest.toml with files (name -> bytes)
  // beside it; returns the package folder.
  std::filesystem::path write(const std::string& id, const std::string& text, const std::string& version = "1.0.0",
                              const std::map<std::string, std::string>& files = {});
  // Scans; a manifest left out fails the test.
  void scan();
  ModResolution resolve() const { return catalog.resolve(kGame, kExe, kDisc); }

  psx_test::TempDir dir;
  ModPackageManager catalog;
};

// A package record built in code, inserted as installed version.
void add(ModPackageManager& catalog, const ModPackage& package);

// Legacy package lg (any game) with a choice option mode (fast or slow,
// default slow), an integer option n (0..10, default 3) and a derived disc
// of 1,000,000 bytes (delta "/mods/lg/disc.vcdiff", digests a..a and b..b)
// while mode is fast.
ModPackage legacy_with_derived_disc(const std::string& version);

std::vector<uint8_t> bytes_of(const std::string& hex);
std::string hex_of(const std::vector<uint8_t>& bytes);

// "main_exe@80010000 0000>0102", sparse "disc_raw@9318 aabbccdd +2=12 +5=0400".
std::string describe(const ModResolution::Write& write);
std::vector<std::string> describe(const std::vector<ModResolution::Write>& writes);

// The raw image of tests/guest/mods/lui_ori.S: 8-byte LUI/ORI pairs.
std::vector<uint8_t> lui_ori_pair(size_t index);

}  // namespace resolve_fixtures

#endif
