// The one mod runtime of the process, shared by its lifecycle (mod_runtime),
// the hooks that apply the plan while the game runs (mod_runtime_apply), the
// plugin interface and the launcher's provider table. Main thread only.
#ifndef PSX_MODS_MOD_RUNTIME_STATE_H
#define PSX_MODS_MOD_RUNTIME_STATE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "mods/mod_catalog.h"
#include "mods/mod_resolution.h"

namespace PSXBrenmarkV4 {

// Sector number -> ascending positions in one list of the active plan,
// stored flat and sorted so that a lookup is one binary search over
// contiguous memory (every disc read does two).
class ModSectorIndex {
 public:
  struct Span {
    const uint64_t* begin = nullptr;
    const uint64_t* end = nullptr;
    bool empty() const { return begin == end; }
  };

  // Collects (sector, position) pairs; build() sorts them into the index.
  void add(uint32_t sector, uint64_t position) { pending_.emplace_back(sector, position); }
  void build();
  void clear();
  bool empty() const { return sectors_.empty(); }
  size_t sector_count() const { return sectors_.size(); }
  Span find(uint32_t sector) const;
  // The positions of sector, empty when it is not listed (for tests).
  std::vector<uint64_t> positions(uint32_t sector) const;

 private:
  std::vector<std::pair<uint32_t, uint64_t>> pending_;
  std::vector<uint32_t> sectors_;  // ascending
  std::vector<uint32_t> starts_;   // sectors_.size() + 1 offsets into positions_
  std::vector<uint64_t> positions_;
};

enum class ModExePlanState { waiting, applied, rejected };

struct RuntimeMods {
  ModPackageManager manager{std::filesystem::path()};
  ModResolution active;
  ModResolution pending;
  ModSectorIndex raw_write_index;
  ModSectorIndex user_write_index;
  ModSectorIndex raw_overlay_index;
  ModSectorIndex user_overlay_index;
  std::string game_id;
  std::string last_error;
  std::string exe_sha256;
  std::string disc_sha256;
  std::filesystem::path source_disc;
  std::filesystem::path effective_disc;
  uint32_t trigger_address = 0;  // low 29 bits
  bool initialized = false;
  ModExePlanState exe_plan_state = ModExePlanState::waiting;
  bool disc_patches_armed = false;
  bool disc_patches_disabled = false;
  const ModResolution::Plugin* current_plugin = nullptr;  // only during a plugin call
};

// Built on first use, destroyed at exit.
RuntimeMods& mod_runtime();

// The hooks test cheap copies of the fields above: call after changing
// initialized, exe_plan_state, trigger_address, the disc flags or active.
void mod_runtime_refresh_hooks();

// Empties active and the four indexes together.
void mod_runtime_drop_active(RuntimeMods& rt);

// Commit with the plan given instead of the catalog's resolution: every
// other step as mod_runtime_commit. Test tooling.
bool mod_runtime_commit_plan_for_tests(const std::filesystem::path& disc, ModResolution plan, std::string* error);

}  // namespace PSXBrenmarkV4

#endif
