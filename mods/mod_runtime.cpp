/*
 * Keeps the process-wide mod state and turns a resolved plan into the one the game's hooks use.
 * mod_runtime_initialize has to succeed first; until then a commit returns true without doing
 * anything. A commit resolves the plan, verifies it and prepares any derived disc before it
 * replaces the active plan, so a failed commit leaves the earlier plan in force. The sector
 * indexes store positions in the active plan's lists and are therefore dropped and rebuilt
 * together with it. Clearing for netplay removes the plan but keeps the runtime initialized.
 */
#include "mods/mod_runtime.h"

#include <algorithm>
#include <utility>

#include "mods/mod_builtin_plugins.h"
#include "mods/mod_derived_disc.h"
#include "mods/mod_disc_image.h"
#include "mods/mod_runtime_state.h"
#include "platform/psx_log.h"
#include "runtime/core/host_hooks.h"

namespace fs = std::filesystem;

namespace PSXBrenmarkV4 {

// Packs the pairs into sorted sectors with ranges of positions. The pairs (5,0), (3,1), (5,2) give
// sectors {3,5}, starts {0,1,3} and positions {1,0,2}. The stable sort keeps entries of one sector
// in the order they were added.
void ModSectorIndex::build() {
  std::stable_sort(pending_.begin(), pending_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  sectors_.clear();
  starts_.clear();
  positions_.clear();
  for (const auto& [sector, position] : pending_) {
    if (sectors_.empty() || sectors_.back() != sector) {
      sectors_.push_back(sector);
      starts_.push_back(static_cast<uint32_t>(positions_.size()));
    }
    positions_.push_back(position);
  }
  // The closing entry marks the end of the last range, so find can read starts_[i + 1] for the
  // last sector as well.
  starts_.push_back(static_cast<uint32_t>(positions_.size()));
  // The pairs are gone after this, so another build replaces the index with what was added since,
  // rather than extending it.
  pending_.clear();
  pending_.shrink_to_fit();
}

void ModSectorIndex::clear() {
  pending_.clear();
  sectors_.clear();
  starts_.clear();
  positions_.clear();
}

// The span points into positions_ and is valid only until the next build or clear. Sectors that
// were added but not yet built are not found.
ModSectorIndex::Span ModSectorIndex::find(uint32_t sector) const {
  const auto it = std::lower_bound(sectors_.begin(), sectors_.end(), sector);
  if (it == sectors_.end() || *it != sector) return {};
  const size_t i = static_cast<size_t>(it - sectors_.begin());
  return {positions_.data() + starts_[i], positions_.data() + starts_[i + 1]};
}

// Returns a copy, which stays usable after the index is rebuilt.
std::vector<uint64_t> ModSectorIndex::positions(uint32_t sector) const {
  const Span s = find(sector);
  return {s.begin, s.end};
}

RuntimeMods& mod_runtime() {
  static RuntimeMods runtime;
  return runtime;
}

void mod_runtime_drop_active(RuntimeMods& rt) {
  rt.active = ModResolution();
  rt.raw_write_index.clear();
  rt.user_write_index.clear();
  rt.raw_overlay_index.clear();
  rt.user_overlay_index.clear();
}

namespace {

void set_error(std::string* error, const std::string& text) {
  if (error) *error = text;
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& line : lines) {
    if (!out.empty()) out += '\n';
    out += line;
  }
  return out;
}

// The stock bytes each overlay replaces must be the ones its package was
// made against; false with last_error set at the first that is not.
bool check_stock_ranges(RuntimeMods& rt, const ModResolution& plan) {
  for (const ModResolution::Overlay& overlay : plan.overlays) {
    // An overlay without an expected digest is not checked. For the others, the range hashed is as
    // long as the payload that replaces it.
    if (overlay.expected_sha256.empty()) continue;
    std::string digest;
    std::string read_error;
    const bool read = stock_range_sha256(rt.source_disc, overlay.target, overlay.offset, overlay.payload.size(),
                                         digest, read_error);
    if (read && digest == overlay.expected_sha256) continue;
    // A reason given by the reader is preferred; otherwise the message names the package and
    // feature concerned.
    rt.last_error = !read && !read_error.empty()
                        ? read_error
                        : overlay.package + "/" + overlay.feature + ": stock overlay range checksum failed";
    return false;
  }
  return true;
}

void rebuild_indexes(RuntimeMods& rt) {
  const ModResolution& plan = rt.active;
  for (size_t i = 0; i < plan.writes.size(); ++i) {
    const ModResolution::Write& w = plan.writes[i];
    // A disc write never crosses a sector (the manifest reader refuses it).
    if (w.target == ModPatchTarget::disc_raw) rt.raw_write_index.add(static_cast<uint32_t>(w.address / 2352), i);
    // User-data sectors hold 2048 bytes, hence the shift by 11: address 5000 falls in sector 2.
    if (w.target == ModPatchTarget::disc_user) rt.user_write_index.add(static_cast<uint32_t>(w.address >> 11), i);
  }
  for (size_t i = 0; i < plan.overlays.size(); ++i) {
    const ModResolution::Overlay& o = plan.overlays[i];
    // An empty payload has no last byte, and at offset 0 the subtraction below would wrap around.
    // Executable overlays have no disc sector to index.
    if (o.payload.empty() || o.target == ModPatchTarget::main_exe) continue;
    const bool raw = o.target == ModPatchTarget::disc_raw;
    const uint64_t size = raw ? 2352 : 2048;
    ModSectorIndex& index = raw ? rt.raw_overlay_index : rt.user_overlay_index;
    // Unlike a write, an overlay can span sectors and is listed under each one. A user-data
    // overlay at offset 2000 with 100 bytes ends at byte 2099, so it is added to sectors 0 and 1.
    const uint64_t last = (o.offset + o.payload.size() - 1) / size;
    for (uint64_t sector = o.offset / size; sector <= last; ++sector) index.add(static_cast<uint32_t>(sector), i);
  }
  rt.raw_write_index.build();
  rt.user_write_index.build();
  rt.raw_overlay_index.build();
  rt.user_overlay_index.build();
}

template <typename Resolve>
bool commit(const fs::path& disc, std::string* error, Resolve resolve) {
  RuntimeMods& rt = mod_runtime();
  if (!rt.initialized) return true;
  const auto fail = [&] {
    set_error(error, rt.last_error);
    return false;
  };

  // The disc is hashed only when its path changes. If hashing fails the digest stays empty, and
  // packages bound to a disc digest do not match.
  if (disc != rt.source_disc) {
    std::string digest;
    if (!sha256_file(disc, digest, nullptr)) digest.clear();
    rt.source_disc = disc;
    rt.disc_sha256 = digest;
  }

  // Must follow the update above, since the resolver passed by mod_runtime_commit reads
  // disc_sha256.
  ModResolution plan = resolve(rt);
  // Stored before the outcome is tested, so a refused plan and its errors remain available in
  // pending.
  rt.pending = plan;
  if (!plan.ok) {
    rt.last_error = join_lines(plan.errors);
    return fail();
  }
  if (!check_stock_ranges(rt, plan)) return fail();

  fs::path derived;
  if (!plan.derived_discs.empty()) {
    derived = prepare_derived_disc(rt.manager.root, plan.plan_id, plan.derived_discs.front(), rt.source_disc,
                                   rt.last_error);
    // An empty path signals failure, with the reason expected in last_error. When the plan has no
    // derived disc, the path is empty as well and simply becomes the effective disc.
    if (derived.empty()) return fail();
  }
  // Written only when it changed, and a failed write does not stop the
  // game: an install folder the player cannot write still starts.
  if (!rt.manager.state_saved()) {
    std::string why;
    if (!rt.manager.save_state(&why)) psx_log_warning("mod selection not saved: %s\n", why.c_str());
  }

  // No step after this one makes the commit fail. The old indexes must be emptied before
  // rebuild_indexes adds to them.
  mod_runtime_drop_active(rt);
  rt.active = std::move(plan);
  rebuild_indexes(rt);
  rt.effective_disc = derived;
  rt.exe_plan_state = ModExePlanState::waiting;
  rt.last_error.clear();
  mod_runtime_refresh_hooks();
  return true;
}

}  // namespace

bool mod_runtime_initialize(const fs::path& mods_root, const std::string& game_id, uint32_t trigger_address,
                            const fs::path& executable_path, std::string* error) {
  // The console calls the plan's hooks from now on; each does nothing until
  // a plan is active.
  psx_host_set_mod_hooks(mod_runtime_on_dispatch, mod_runtime_on_vblank, mod_runtime_patch_disc_sector);
  // Resolution asks the registry which plugins exist.
  mod_register_builtin_plugins();

  RuntimeMods& rt = mod_runtime();
  // Everything is reset before the new root is scanned, so a failed start leaves no plan or
  // digests from an earlier session.
  rt.manager.set_root({});
  mod_runtime_drop_active(rt);
  rt.pending = ModResolution();
  rt.game_id.clear();
  rt.last_error.clear();
  rt.exe_sha256.clear();
  rt.disc_sha256.clear();
  rt.source_disc.clear();
  rt.effective_disc.clear();
  rt.trigger_address = 0;
  rt.initialized = false;
  rt.exe_plan_state = ModExePlanState::waiting;
  rt.disc_patches_armed = false;
  rt.disc_patches_disabled = false;
  rt.current_plugin = nullptr;
  mod_runtime_refresh_hooks();

  rt.manager.set_root(mods_root);
  rt.game_id = game_id;
  // Clears the top three address bits, so 0x80010000 and 0xA0010000 both become 0x00010000.
  rt.trigger_address = trigger_address & 0x1FFFFFFFu;
  // load_state runs only after a successful scan. If either fails, initialized stays false.
  if (!rt.manager.scan(&rt.last_error) || !rt.manager.load_state(&rt.last_error)) {
    set_error(error, rt.last_error);
    return false;
  }
  for (const std::string& warning : rt.manager.warnings) psx_log_err("mod manifest ignored: %s\n", warning.c_str());

  // An executable that cannot be hashed only keeps executable-bound
  // packages from matching.
  if (!sha256_file(executable_path, rt.exe_sha256, &rt.last_error)) {
    rt.exe_sha256.clear();
    // The start goes on without this digest, so the failure must not linger as the last error.
    rt.last_error.clear();
  }
  rt.initialized = true;
  mod_runtime_refresh_hooks();
  return true;
}

bool mod_runtime_commit(const fs::path& disc, std::string* error) {
  return commit(disc, error, [](const RuntimeMods& rt) {
    return rt.manager.resolve(rt.game_id, rt.exe_sha256, rt.disc_sha256);
  });
}

bool mod_runtime_commit_plan_for_tests(const fs::path& disc, ModResolution plan, std::string* error) {
  // Only resolution is replaced: the stock range check and the derived disc still run, and a plan
  // without ok set is refused. Moving out of the capture works because commit calls resolve once.
  return commit(disc, error, [&plan](const RuntimeMods&) { return std::move(plan); });
}

bool mod_runtime_clear_for_netplay(std::string* error) {
  if (error) error->clear();
  RuntimeMods& rt = mod_runtime();
  if (!rt.initialized) return true;
  // The manager, the source disc and its digest are kept, so a later commit can bring the mods
  // back without a new scan.
  mod_runtime_drop_active(rt);
  rt.pending = ModResolution();
  rt.effective_disc.clear();
  rt.exe_plan_state = ModExePlanState::waiting;
  rt.disc_patches_armed = false;
  rt.disc_patches_disabled = false;
  rt.last_error.clear();
  mod_runtime_refresh_hooks();
  psx_log("mods cleared for netplay (vanilla session)\n");
  return true;
}

// Reads the active plan rather than the pending one, so after a failed commit it still gives the
// id of the plan in force.
std::string mod_runtime_fingerprint() { return mod_runtime().active.plan_id; }

fs::path mod_runtime_effective_disc_path() { return mod_runtime().effective_disc; }

}  // namespace PSXBrenmarkV4
