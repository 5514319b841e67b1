// The resolution plan: everything the mod runtime does to one executable and
// one disc for the stored selection, self-contained (it carries copies of the
// packages and of every byte it writes), or the problems that refused it.
// Plain values: copies are deep, moves leave the source empty.
#ifndef PSX_MODS_MOD_RESOLUTION_H
#define PSX_MODS_MOD_RESOLUTION_H

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "mods/mod_records.h"

namespace PSXBrenmarkV4 {

struct ModResolution {
  // A guarded write: nothing is written unless guard is present from address
  // on. A whole-range write has a replacement as long as guard; a sparse one
  // has fields instead (sorted, disjoint, inside the guard).
  struct Write {
    struct Field {
      uint64_t offset = 0;  // from address
      std::vector<uint8_t> bytes;
    };

    ModPatchTarget target = ModPatchTarget::main_exe;
    uint64_t address = 0;  // guest address, or byte offset in the disc space
    std::vector<uint8_t> guard;
    std::vector<uint8_t> replacement;
    std::vector<Field> fields;
    std::string package;
    std::string feature;
  };

  struct Overlay {
    ModPatchTarget target = ModPatchTarget::disc_raw;
    uint64_t offset = 0;
    std::vector<uint8_t> payload;  // as read and verified
    std::string sha256;            // of payload
    std::string expected_sha256;   // of the stock bytes it replaces, or empty
    std::string package;
    std::string feature;
  };

  struct DerivedDisc {
    std::string kind;             // "vcdiff"
    std::filesystem::path patch;  // the delta inside the package folder
    std::string patch_sha256;
    uint64_t output_size = 0;
    std::string output_sha256;
    std::string package;
  };

  struct Plugin {
    std::string id;
    std::string package;
    std::string feature;
  };

  struct Resource {
    std::string package;
    std::string feature;
    std::string id;
    std::filesystem::path path;  // never empty
  };

  // A contribution refused for what an earlier, kept one already claims.
  struct Diagnostic {
    std::string message;   // also in errors
    std::string resource;  // "disc_raw:0x9310-0x9311", "plugin:psx.pgxp"
    std::string package;   // refused side
    std::string feature;
    std::string other_package;  // kept side
    std::string other_feature;
  };

  ModResolution() = default;
  ModResolution(const ModResolution&) = default;
  ModResolution& operator=(const ModResolution&) = default;
  ModResolution(ModResolution&& other) noexcept { take(other); }
  ModResolution& operator=(ModResolution&& other) noexcept {
    if (this != &other) take(other);
    return *this;
  }
  ~ModResolution() = default;

  bool ok = false;                   // resolution finished without errors
  std::string plan_id;               // SHA-256 of the canonical plan text
  std::vector<ModPackage> packages;  // active, in dependency order
  std::vector<Write> writes;         // in acceptance order
  std::vector<Overlay> overlays;
  std::vector<DerivedDisc> derived_discs;  // at most one when ok
  std::vector<Plugin> plugins;             // each id once, activation order
  std::vector<Resource> resources;
  std::vector<Diagnostic> diagnostics;  // kept when not ok
  std::vector<std::string> errors;      // in detection order; kept when not ok

 private:
  // Member by member in declaration order; the source ends as a default plan.
  void take(ModResolution& other) noexcept {
    ok = other.ok;
    other.ok = false;
    plan_id = std::move(other.plan_id);
    packages = std::move(other.packages);
    writes = std::move(other.writes);
    overlays = std::move(other.overlays);
    derived_discs = std::move(other.derived_discs);
    plugins = std::move(other.plugins);
    resources = std::move(other.resources);
    diagnostics = std::move(other.diagnostics);
    errors = std::move(other.errors);
    other.plan_id.clear();
    other.packages.clear();
    other.writes.clear();
    other.overlays.clear();
    other.derived_discs.clear();
    other.plugins.clear();
    other.resources.clear();
    other.diagnostics.clear();
    other.errors.clear();
  }
};

// The packages taking part in one resolution, by id (pointing into the
// catalog for the length of the call).
using ModActivePackages = std::map<std::string, const ModPackage*>;

// What a built-in resolver may read besides its own package: the other
// packages taking part and every stored selection.
struct ModBuiltinResolverContext {
  const ModActivePackages& active;
  const std::map<std::string, ModSelection>& selections;
};

// Package, its selection, the context, the plan's writes and errors to
// append to; false: the package could not be resolved.
using ModBuiltinResolver =
    std::function<bool(const ModPackage&, const ModSelection&, const ModBuiltinResolverContext&,
                       std::vector<ModResolution::Write>&, std::vector<std::string>&)>;

}  // namespace PSXBrenmarkV4

#endif
