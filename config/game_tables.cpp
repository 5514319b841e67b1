/*
 * Copies the tables beside [game] from a parsed TOML document into one shared GameConfig, checking
 * values on the way in. An absent key such as `strict` leaves its field at what `g` already held,
 * so defaults must be in place first. read_recompiler_table also needs `config_path` and
 * `project_root` set, and should run before read_recompiler_function_lists, which looks up
 * [recompiler] without testing for it. A failed check throws partway and leaves `g` partly filled.
 */
#include "config/game_tables.h"

#include <set>

#include "config/config_values.h"
#include "config/toml_read.h"

namespace PSXBrenmarkV4 {
namespace {

using cfg::fail;
using cfg::read;

// Bare file name of a path as written, either separator counting.
std::string file_name_part(const std::string& written) {
  // Both separators are searched on every host, whereas std::filesystem::path splits at a
  // backslash only on Windows. "iso\MAIN.EXE" gives "MAIN.EXE"; a string ending in a separator
  // gives an empty name.
  const size_t cut = written.find_last_of("/\\");
  return cut == std::string::npos ? written : written.substr(cut + 1);
}

// The toml::find lookups throw when their key is missing; `note` alone may be left out. Empty ids,
// alignment and duplicates are left to the caller, which knows the config path and the earlier
// entries.
RecompilerPatch read_patch(const toml::value& entry) {
  RecompilerPatch p;
  p.id = toml::find<std::string>(entry, "id");
  p.address = parse_hex(toml::find<std::string>(entry, "address"), "recompiler.patch.address");
  p.expected = parse_hex(toml::find<std::string>(entry, "expected"), "recompiler.patch.expected");
  p.replacement =
      parse_hex(toml::find<std::string>(entry, "replacement"), "recompiler.patch.replacement");
  read(entry, "note", p.note);
  return p;
}

}  // namespace

void read_netplay_table(const toml::value& doc, GameConfig& g) {
  if (!doc.contains("netplay")) return;
  const toml::value& np = toml::find(doc, "netplay");
  NetplayDiscExpect& d = g.netplay_disc;
  read(np, "require_cue", d.require_cue);
  int64_t n = 0;
  if (read(np, "required_tracks", n)) d.required_tracks = static_cast<int32_t>(static_cast<uint32_t>(n));
  if (read(np, "required_leadout_lba", n)) {
    d.required_leadout_lba = static_cast<uint32_t>(n);
    d.has_required_leadout_lba = true;
  }
  // Fingerprints are stored in lower case, here and in the list below, so hex digits written as
  // "AB" and "ab" end up equal.
  if (read(np, "required_disc_fp", d.required_disc_fp))
    d.required_disc_fp = ascii_lower(d.required_disc_fp);
  if (read(np, "required_disc_fps", g.required_disc_fps))
    for (std::string& fp : g.required_disc_fps) fp = ascii_lower(fp);
  // Folding to lower case comes before the check, so "Vertical_Split" is accepted. An empty string
  // passes too and counts as not set for the aspect check below.
  if (read(np, "local_viewport", g.local_viewport)) {
    g.local_viewport = ascii_lower(g.local_viewport);
    if (!g.local_viewport.empty() && g.local_viewport != "vertical_split")
      fail("[netplay] local_viewport must be \"vertical_split\", got '{}'", g.local_viewport);
  }
  if (read(np, "local_viewport_aspect", g.local_viewport_aspect)) {
    std::string& a = g.local_viewport_aspect;
    a = ascii_lower(a);
    if (!a.empty()) {
      if (a != "16:9" && a != "21:9" && a != "adaptive")
        fail("[netplay] local_viewport_aspect must be \"16:9\", \"21:9\", or \"adaptive\", got '{}'", a);
      // Relies on local_viewport having been read above: aspect "21:9" without a viewport fails,
      // while an empty aspect needs none.
      if (g.local_viewport.empty()) fail("[netplay] local_viewport_aspect requires local_viewport");
    }
  }
}

void read_recompiler_table(const toml::value& doc, const std::string& boot_file, GameConfig& g) {
  const std::string path = g.config_path.string();
  if (!doc.contains("recompiler")) fail("{}: missing [recompiler] block", path);
  const toml::value& rec = toml::find(doc, "recompiler");
  if (!rec.contains("seeds")) fail("{}: [recompiler] missing 'seeds' field", path);
  g.seeds_path = cfg::resolve(g.project_root, toml::find<std::string>(rec, "seeds"));
  std::string text;
  if (read(rec, "bios_thunks", text)) g.bios_thunks_path = cfg::resolve(g.project_root, text);
  if (read(rec, "bios_config", text)) g.bios_config_path = cfg::resolve(g.project_root, text);
  std::string out_dir = "generated";
  read(rec, "out_dir", out_dir);
  g.out_dir = cfg::resolve(g.project_root, out_dir);
  read(rec, "strict", g.strict);
  read(rec, "discovery", g.discovery);
  // Runs even when the key is absent, so the value already in `g` must be one of these two as
  // well.
  if (g.discovery != "whole-image" && g.discovery != "reachable")
    fail("{}: [recompiler].discovery must be 'whole-image' or 'reachable'", path);
  if (!read(rec, "out_stem", g.out_stem)) g.out_stem = derive_out_stem(file_name_part(boot_file));
  if (!rec.contains("patch")) return;
  std::set<std::string> ids;
  std::set<uint32_t> sites;
  for (const toml::value& entry : toml::find<toml::array>(rec, "patch")) {
    RecompilerPatch p = read_patch(entry);
    if (p.id.empty()) fail("recompiler.patch.id must not be empty");
    // MIPS instructions are four bytes wide, so 0x80010002 leaves remainder 2 and is refused.
    if (p.address % 4 != 0)
      fail("{}: recompiler patch '{}' address 0x{:08X} is not instruction-aligned", path, p.id,
           p.address);
    if (!ids.insert(p.id).second) fail("{}: duplicate [[recompiler.patch]] id '{}'", path, p.id);
    // KUSEG, KSEG0 and KSEG1 views of one word are one site.
    const uint32_t phys = p.address & 0x1FFFFFFFu;
    // 0x80010000 and 0xA0010000 both reduce to 0x00010000, so the second insert returns false and
    // the load fails instead of holding two patches for one word.
    if (!sites.insert(phys).second)
      fail("{}: duplicate [[recompiler.patch]] physical address 0x{:08X} (KUSEG/KSEG aliases are "
           "one site)",
           path, phys);
    g.patches.push_back(std::move(p));
  }
}

void read_video_offer(const toml::value& doc, GameConfig& g) {
  if (doc.contains("video")) read(toml::find(doc, "video"), "offer_vulkan", g.offer_vulkan);
}

void read_data_shards(const toml::value& doc, GameConfig& g) {
  if (doc.contains("data_shards"))
    cfg::read_hex_list(toml::find(doc, "data_shards"), "funcs", "data_shards.funcs",
                       g.data_shard_funcs);
}

void read_recompiler_function_lists(const toml::value& doc, GameConfig& g) {
  const toml::value& rec = toml::find(doc, "recompiler");
  cfg::read_hex_list(rec, "mod_function_entry_funcs", "recompiler.mod_function_entry_funcs",
                     g.mod_function_entry_funcs);
  cfg::read_hex_list(rec, "hot_funcs", "recompiler.hot_funcs", g.hot_funcs);
  read(rec, "load_charge_batch", g.load_charge_batch);
  cfg::read_hex_list(rec, "load_charge_batch_funcs", "recompiler.load_charge_batch_funcs",
                     g.load_charge_batch_funcs);
  // Must follow the hot_funcs read. With the flag on and no list of its own, batching takes a copy
  // of hot_funcs; with the flag off the list stays as read.
  if (g.load_charge_batch && g.load_charge_batch_funcs.empty())
    g.load_charge_batch_funcs = g.hot_funcs;
}

void read_load_accel(const toml::value& doc, GameConfig& g) {
  if (!doc.contains("load_accel")) return;
  const toml::value& la = toml::find(doc, "load_accel");
  if (!la.contains("vsync_query")) return;
  const toml::value& vq = toml::find(la, "vsync_query");
  struct Key {
    const char* key;
    const char* field;
    uint32_t* out;
  };
  const Key keys[] = {
      {"func", "load_accel.vsync_query.func", &g.vsync_query_func},
      {"counter_addr", "load_accel.vsync_query.counter_addr", &g.vsync_query_counter_addr},
      {"gpustat_ptr_addr", "load_accel.vsync_query.gpustat_ptr_addr", &g.vsync_query_gpustat_ptr_addr},
      {"timer1_ptr_addr", "load_accel.vsync_query.timer1_ptr_addr", &g.vsync_query_timer1_ptr_addr},
      {"timer1_cache_addr", "load_accel.vsync_query.timer1_cache_addr",
       &g.vsync_query_timer1_cache_addr},
  };
  int present = 0;
  // The five addresses are one unit: 0 present skips the table, event_horizon keys included, 1 to
  // 4 is an error, and 5 goes on. Adding a row to `keys` means changing the 5 as well.
  for (const Key& k : keys) present += vq.contains(k.key) ? 1 : 0;
  if (present == 0) return;
  if (present != 5)
    fail("{}: [load_accel.vsync_query] func, counter_addr, gpustat_ptr_addr, timer1_ptr_addr, and "
         "timer1_cache_addr must be set together",
         g.config_path.string());
  // The dereference relies on the count above, which proved that each key exists.
  for (const Key& k : keys) *k.out = *cfg::read_hex(vq, k.key, k.field);
  cfg::read_hex_list(vq, "event_horizon_sites", "load_accel.vsync_query.event_horizon_sites",
                     g.event_horizon_sites);
  cfg::read_hex_list(vq, "event_horizon_extra_sites",
                     "load_accel.vsync_query.event_horizon_extra_sites", g.event_horizon_extra_sites);
  read(vq, "event_horizon_any", g.event_horizon_any);
}

}  // namespace PSXBrenmarkV4
