// Mod plan resolution: up to four manifests and a selection file resolved
// for one game. A refused plan holds its errors and nothing else; an
// accepted one has its id (the digest of its canonical text) and no errors;
// resolving again gives the same plan.
// Input: the state.toml text, then each manifest.toml, each part after a
// line "----".
#include "tests/fuzz/fuzz_common.h"

#include "mods/mod_catalog.h"
#include "mods/mod_plan_text.h"

#include <filesystem>

namespace {

using namespace PSXBrenmarkV4;

const std::string kGame = "SLUS-00001";
const std::string kExe(64, 'e'), kDisc(64, 'd');

std::vector<std::string> parts(const std::string& text) {
  std::vector<std::string> out;
  size_t at = 0;
  for (;;) {
    const size_t cut = text.find("\n----\n", at);
    out.push_back(text.substr(at, cut == std::string::npos ? std::string::npos : cut - at));
    if (cut == std::string::npos || out.size() == 5) return out;
    at = cut + 6;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string root = fuzz::fresh_dir("mod_resolve");
  const std::vector<std::string> texts = parts(std::string(reinterpret_cast<const char*>(data), size));
  ModPackageManager mods(root);
  for (size_t i = 1; i < texts.size(); ++i) {
    const std::string path = root + "/manifest.toml";
    fuzz::write_file(path, texts[i]);
    ModPackage p;
    std::string error;
    if (!ModPackageManager::read_manifest(path, p, &error)) continue;
    p.origin = ModPackageOrigin::installed;
    p.directory = root + "/pkg";  // a folder of its own, with no files
    mods.packages[p.id][p.version] = p;
  }
  fuzz::write_file(root + "/state.toml", texts[0]);
  std::string error;
  if (!mods.load_state(&error)) mods.selections.clear();

  const ModResolution plan = mods.resolve(kGame, kExe, kDisc);
  if (!plan.ok) {
    FUZZ_CHECK(!plan.errors.empty(), "a refused plan says why");
    FUZZ_CHECK(plan.packages.empty() && plan.writes.empty() && plan.overlays.empty() && plan.plugins.empty() &&
                   plan.resources.empty() && plan.derived_discs.empty() && plan.plan_id.empty(),
               "a refused plan holds nothing of a plan");
  } else {
    FUZZ_CHECK(plan.errors.empty() && plan.diagnostics.empty(), "an accepted plan has no errors");
    FUZZ_CHECK(plan.plan_id.size() == 64, "an accepted plan has its id");
    FUZZ_CHECK(plan.derived_discs.size() <= 1, "one derived disc at most");
  }
  const ModResolution again = mods.resolve(kGame, kExe, kDisc);
  FUZZ_CHECK(again.ok == plan.ok && again.errors == plan.errors && again.plan_id == plan.plan_id,
             "resolving again gives the same plan");
  if (plan.ok) {
    FUZZ_CHECK(canonical_plan_text(plan, mods.selections, kDisc) == canonical_plan_text(again, mods.selections, kDisc),
               "the same canonical text");
  }
  return 0;
}
