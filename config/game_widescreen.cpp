/*
 * Fills the widescreen part of a GameConfig from [widescreen] and its cull, bg2d, backdrop and
 * dome sub-tables, in that order. Several site lists pair an address with the MIPS instruction
 * word expected there, and small bit tests refuse a word of the wrong form. Integers are checked
 * as 64-bit values and narrowed afterwards. Inside the aspect cone the order matters: table-wide
 * registers and the queue reserve are stored before the queue checks and site entries that use
 * them. A failed check throws at once, leaving `g` partly filled.
 */
#include "config/game_widescreen.h"

#include <algorithm>
#include <array>
#include <set>
#include <string>
#include <utility>

#include "config/config_values.h"
#include "config/toml_read.h"

namespace PSXBrenmarkV4 {
namespace {

using cfg::fail;
using cfg::read;

// Numbers are range-checked on the whole TOML integer, so a value beyond 32
// bits fails its key's own check instead of passing as its low 32 bits.
inline bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

uint32_t required_hex(const toml::value& entry, const char* key, const std::string& field) {
  return parse_hex(toml::find<std::string>(entry, key), field);
}

// MIPS instruction forms the site tables demand.
bool is_lui(uint32_t w) { return (w & 0xFC000000u) == 0x3C000000u; }
// SLTI is opcode 0x0A and SLTIU 0x0B; the mask leaves out the lowest opcode bit, so 0x28420140 and
// 0x2C420140 both match.
bool is_slti_or_sltiu(uint32_t w) { return (w & 0xF8000000u) == 0x28000000u; }
// Opcode 0 with function 0x2A (SLT) or 0x2B (SLTU); the mask skips function bit 0 and the register
// and shift fields.
bool is_slt_or_sltu(uint32_t w) { return (w & 0xFC00003Eu) == 0x2Au; }
// Accepts ADDI (0x08) or ADDIU (0x09) from register zero, which simply loads a constant. The
// immediate is sign-extended first, so 0xFFFF counts as -1 and fails. 0x24020200 passes: opcode
// 0x09, source 0, immediate 512.
bool is_angle_load(uint32_t w) {
  const uint32_t op = w >> 26;
  const int32_t imm = static_cast<int16_t>(w & 0xFFFFu);
  return (op == 0x08 || op == 0x09) && ((w >> 21) & 31) == 0 && imm >= 1 && imm <= 1023;
}
// Stricter than the SLT tests above: the unsigned forms SLTIU and SLTU are refused, and SLT must
// have a zero shift field.
bool is_signed_cone_test(uint32_t w) {
  const bool slti = (w >> 26) == 0x0A;
  const bool slt = (w >> 26) == 0 && ((w >> 6) & 31) == 0 && (w & 63) == 0x2A;
  return slti || slt;
}

// The `seen` set of one table holds addresses under `mask`.
bool first_time(std::set<uint32_t>& seen, uint32_t address, uint32_t mask) {
  // insert reports false when the masked address is already there. 0x80012340 and 0xA0012340 both
  // mask to 0x00012340, so the KSEG0 and KSEG1 names of one word collide.
  return seen.insert(address & mask).second;
}

void read_signed_x_bound(const toml::value& wide, const std::string& path, GameConfig& g) {
  if (!wide.contains("signed_x_bound")) return;
  // The set is local to this table, so a duplicate is found among its own entries; the same
  // address may still appear in the keep or angle lists.
  std::set<uint32_t> seen;
  for (const toml::value& entry : toml::find<toml::array>(wide, "signed_x_bound")) {
    WidescreenSignedBoundSite s;
    s.address = required_hex(entry, "address", "widescreen.signed_x_bound.address");
    s.expected = required_hex(entry, "expected", "widescreen.signed_x_bound.expected");
    if (!is_lui(s.expected)) fail("{}: [[widescreen.signed_x_bound]] expected must be LUI", path);
    if (!first_time(seen, s.address, 0x1FFFFFFFu))
      fail("{}: duplicate [[widescreen.signed_x_bound]] address 0x{:08X}", path, s.address);
    g.signed_x_bound_sites.push_back(s);
  }
}

void read_widescreen_keys(const toml::value& wide, const std::string& path, GameConfig& g) {
  cfg::read_hex_list(wide, "sprite_tag_funcs", "widescreen.sprite_tag_funcs", g.sprite_tag_funcs);
  if (auto v = cfg::read_hex(wide, "sprite_anchor_addr", "widescreen.sprite_anchor_addr")) g.sprite_anchor_addr = *v;
  // 0 counts as no anchor, so an explicit 0 fails as well.
  if (!g.sprite_tag_funcs.empty() && g.sprite_anchor_addr == 0)
    fail("{}: [widescreen] sprite_tag_funcs requires sprite_anchor_addr", path);
  read(wide, "hud_sprt_squash", g.hud_sprt_squash);
  read(wide, "auto_ui_squash", g.auto_ui_squash);
  read(wide, "full_2d", g.full_2d);
  read(wide, "gte_game_mode", g.gte_game_mode);
  read(wide, "precise_nclip", g.precise_nclip);

  // Both keys or neither: the two presence flags must be equal. That also lets the read_hex result
  // below be dereferenced, since the key is then known to exist.
  const bool has_gate_addr = wide.contains("gameplay_state_addr");
  if (has_gate_addr != wide.contains("gameplay_state_values"))
    fail("{}: [widescreen] gameplay_state_addr and gameplay_state_values must be set together", path);
  if (has_gate_addr) {
    g.gameplay_state_addr = *cfg::read_hex(wide, "gameplay_state_addr", "widescreen.gameplay_state_addr");
    cfg::read_hex_list(wide, "gameplay_state_values", "widescreen.gameplay_state_values", g.gameplay_state_values);
    if (g.gameplay_state_values.empty())
      fail("{}: [widescreen] gameplay_state_values must not be empty", path);
  }

  read(wide, "native_wide", g.native_wide);
  read(wide, "nw_hud_corners", g.nw_hud_corners);
  const bool has_lo = wide.contains("nw_left_hud_packet_lo");
  if (has_lo != wide.contains("nw_left_hud_packet_hi"))
    fail("{}: [widescreen] nw_left_hud_packet_lo and nw_left_hud_packet_hi must be set together", path);
  if (has_lo) {
    g.nw_left_hud_packet_lo = *cfg::read_hex(wide, "nw_left_hud_packet_lo", "widescreen.nw_left_hud_packet_lo");
    g.nw_left_hud_packet_hi = *cfg::read_hex(wide, "nw_left_hud_packet_hi", "widescreen.nw_left_hud_packet_hi");
    // Equal bounds are refused too, so an accepted pair has lo strictly below hi.
    if (g.nw_left_hud_packet_lo >= g.nw_left_hud_packet_hi)
      fail("{}: [widescreen] nw_left_hud_packet range is empty or reversed", path);
  }

  read(wide, "nw_backdrop", g.nw_backdrop);
  read(wide, "clear_reveal", g.clear_reveal);
  read(wide, "nw_flat_backdrop", g.nw_flat_backdrop);
  read(wide, "nw_phase_backdrop", g.nw_phase_backdrop);
  read(wide, "nw_textured_edges", g.nw_textured_edges);
  // 0 is allowed apart from the range: 0, 100 and 400 pass, 99 and 401 fail.
  if (int64_t scale = 0; read(wide, "nw_textured_edge_scale", scale)) {
    if (scale != 0 && !in_range(scale, 100, 400))
      fail("{}: [widescreen] nw_textured_edge_scale must be 0 or in [100, 400]", path);
    g.nw_textured_edge_scale = static_cast<int32_t>(scale);
  }
  read(wide, "nw_full_mirror", g.nw_full_mirror);
  read_signed_x_bound(wide, path, g);
  read(wide, "offer", g.offer);
  read(wide, "offer_ultrawide", g.offer_ultrawide);
  read(wide, "adaptive_view", g.adaptive_view);
}

void read_cull_site_list(const toml::value& cull, const char* key, std::vector<uint32_t>& out) {
  const std::string field = std::string("widescreen.cull.") + key;
  cfg::read_hex_list(cull, key, field.c_str(), out);
}

void read_keep_sites(const toml::value& cull, const std::string& path, GameConfig& g) {
  if (!cull.contains("keep")) return;
  std::set<uint32_t> seen;
  for (const toml::value& entry : toml::find<toml::array>(cull, "keep")) {
    WidescreenCullKeepSite s;
    s.address = required_hex(entry, "address", "widescreen.cull.keep.address");
    s.expected = required_hex(entry, "expected", "widescreen.cull.keep.expected");
    // Kept as 64 bits until it has been checked: 4294967297 would narrow to 1 and pass as a legal
    // result.
    const int64_t result = toml::find<int64_t>(entry, "result");
    if (!is_slt_or_sltu(s.expected) && !is_slti_or_sltiu(s.expected))
      fail("{}: [[widescreen.cull.keep]] expected must be SLT/SLTU/SLTI/SLTIU", path);
    if (result != 0 && result != 1) fail("{}: [[widescreen.cull.keep]] result must be 0 or 1", path);
    if (!first_time(seen, s.address, 0x1FFFFFFFu))
      fail("{}: duplicate [[widescreen.cull.keep]] address 0x{:08X}", path, s.address);
    s.result = static_cast<int32_t>(result);
    g.cull_keep_sites.push_back(s);
  }
}

void read_angle_sites(const toml::value& cull, const std::string& path, GameConfig& g) {
  if (!cull.contains("angle")) return;
  std::set<uint32_t> seen;
  for (const toml::value& entry : toml::find<toml::array>(cull, "angle")) {
    WidescreenAngleSite s;
    s.address = required_hex(entry, "address", "widescreen.cull.angle.address");
    s.expected = required_hex(entry, "expected", "widescreen.cull.angle.expected");
    if (!is_angle_load(s.expected))
      fail("{}: [[widescreen.cull.angle]] expected must be ADDI/ADDIU rt,zero,imm with imm in [1, 1023]", path);
    if (s.address & 3) fail("{}: cull-angle address 0x{:08X} is not instruction-aligned", path, s.address);
    // The mask also clears the two low bits; the alignment test above has already proved them
    // zero, so this still compares whole physical addresses.
    if (!first_time(seen, s.address, 0x1FFFFFFCu)) fail("{}: duplicate cull-angle address 0x{:08X}", path, s.address);
    g.cull_angle_sites.push_back(s);
  }
}

// ---- [widescreen.cull.aspect_cone] -----------------------------------------------

std::array<uint32_t, 3> read_three_values(const toml::value& cone, const char* key, const std::string& path) {
  const auto texts = toml::find<std::vector<std::string>>(cone, key);
  if (texts.size() != 3)
    fail("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path, key);
  const std::string field = std::string("widescreen.cull.aspect_cone.") + key;
  std::array<uint32_t, 3> out{};
  for (size_t i = 0; i < 3; ++i) out[i] = parse_hex(texts[i], field);
  return out;
}

// A site may override the table-wide register passed as `fallback`. The range test covers
// whichever value wins, and 0 to 31 are the MIPS general registers.
int32_t read_site_register(const toml::value& site, const char* key, int32_t fallback, const std::string& path) {
  int64_t reg = fallback;
  if (site.contains(key)) reg = toml::find<int64_t>(site, key);
  if (!in_range(reg, 0, 31)) fail("{}: [[widescreen.cull.aspect_cone.sites]] {} must be in [0, 31]", path, key);
  return static_cast<int32_t>(reg);
}

// Reads the count address, capacity and reserve from `g`, so the caller must have stored them for
// queue `q`. The limit 32767 is the largest signed halfword. The reserve must stay below the
// capacity: reserve 16 with capacity 16 fails, with 17 it passes.
void check_queue(const GameConfig& g, int q, const std::string& path) {
  if (g.queue_count_addrs[q] & 1)
    fail("{}: [widescreen.cull.aspect_cone] queue_count_addrs values must be halfword-aligned", path);
  if (!in_range(g.queue_capacities[q], 1, 32767))
    fail("{}: [widescreen.cull.aspect_cone] queue_capacities values must be in [1, 32767]", path);
  if (g.queue_reserve >= g.queue_capacities[q])
    fail("{}: [widescreen.cull.aspect_cone] queue_reserve must be smaller than every queue capacity", path);
}

void read_cone_sites(const toml::value& cone, const std::string& path, GameConfig& g) {
  // A null pointer stands for a missing key, so that a missing and an empty list give the same
  // message. The pointer refers into `cone`, which outlives the loop.
  const toml::array* sites = cone.contains("sites") ? &toml::find<toml::array>(cone, "sites") : nullptr;
  if (!sites || sites->empty())
    fail("{}: [widescreen.cull.aspect_cone] requires at least one [[...sites]] entry", path);
  std::set<uint32_t> seen;
  for (const toml::value& entry : *sites) {
    WidescreenAspectConeSite s;
    s.address = required_hex(entry, "address", "widescreen.cull.aspect_cone.sites.address");
    s.expected = required_hex(entry, "expected", "widescreen.cull.aspect_cone.sites.expected");
    if (!is_signed_cone_test(s.expected))
      fail("{}: [[widescreen.cull.aspect_cone.sites]] expected must be signed SLTI or SLT", path);
    // SLTI carries its threshold in the low 16 bits, so 0x28420200 gives 512 without a
    // cosine_threshold key. SLT compares two registers and has no such number; -1 then fails the
    // range test unless the key is given. The immediate is not sign-extended, so a negative one
    // such as 0xFFFF becomes 65535 and is refused in the same way.
    const int64_t fallback = (s.expected >> 26) == 0x0A ? int64_t{s.expected & 0xFFFFu} : -1;
    const int64_t threshold = toml::find_or<int64_t>(entry, "cosine_threshold", fallback);
    if (!in_range(threshold, 1, 1023))
      fail("{}: [[widescreen.cull.aspect_cone.sites]] cosine_threshold must be in [1, 1023] (and is required for SLT)",
           path);
    s.cosine_threshold = static_cast<int32_t>(threshold);
    s.object_reg = read_site_register(entry, "object_reg", g.object_reg, path);
    s.x_reg = read_site_register(entry, "x_reg", g.x_reg, path);
    s.z_reg = read_site_register(entry, "z_reg", g.z_reg, path);
    s.y_reg = read_site_register(entry, "y_reg", g.y_reg, path);
    s.queue_guard = toml::find_or<bool>(entry, "queue_guard", true);
    if (s.address & 3) fail("{}: aspect-cone address 0x{:08X} is not instruction-aligned", path, s.address);
    if (!first_time(seen, s.address, 0x1FFFFFFCu)) fail("{}: duplicate aspect-cone address 0x{:08X}", path, s.address);
    g.aspect_cone_sites.push_back(s);
  }
}

void read_aspect_cone(const toml::value& cone, const std::string& path, GameConfig& g) {
  g.forward_addr = required_hex(cone, "forward_addr", "widescreen.cull.aspect_cone.forward_addr");
  // The offset and the four registers must be given, while hysteresis_pixels and queue_reserve
  // fall back to 0. The values stay in locals until their ranges are proved; the narrowing stores
  // come after the checks.
  const int64_t type_offset = toml::find<int64_t>(cone, "object_type_offset");
  const int64_t regs[4] = {toml::find<int64_t>(cone, "object_reg"), toml::find<int64_t>(cone, "x_reg"),
                           toml::find<int64_t>(cone, "z_reg"), toml::find<int64_t>(cone, "y_reg")};
  const int64_t hysteresis = toml::find_or<int64_t>(cone, "hysteresis_pixels", 0);
  const int64_t reserve = toml::find_or<int64_t>(cone, "queue_reserve", 0);
  if (!in_range(type_offset, 0, 65535))
    fail("{}: [widescreen.cull.aspect_cone] object_type_offset must be in [0, 65535]", path);
  for (int64_t r : regs) {
    if (!in_range(r, 0, 31)) fail("{}: [widescreen.cull.aspect_cone] register indices must be in [0, 31]", path);
  }
  if (!in_range(hysteresis, 0, 256) || !in_range(reserve, 0, 256))
    fail("{}: [widescreen.cull.aspect_cone] hysteresis_pixels and queue_reserve must be in [0, 256]", path);
  if (g.forward_addr & 1) fail("{}: [widescreen.cull.aspect_cone] forward_addr must be halfword-aligned", path);
  g.object_type_offset = static_cast<int32_t>(type_offset);
  g.object_reg = static_cast<int32_t>(regs[0]);
  g.x_reg = static_cast<int32_t>(regs[1]);
  g.z_reg = static_cast<int32_t>(regs[2]);
  g.y_reg = static_cast<int32_t>(regs[3]);
  g.hysteresis_pixels = static_cast<int32_t>(hysteresis);
  g.queue_reserve = static_cast<int32_t>(reserve);

  g.queue_count_addrs = read_three_values(cone, "queue_count_addrs", path);
  const auto capacities = toml::find<std::vector<int64_t>>(cone, "queue_capacities");
  if (capacities.size() != 3)
    fail("{}: [widescreen.cull.aspect_cone] {} must contain exactly three values", path, "queue_capacities");
  // Large capacities are clamped, not cut: 4294967297 becomes 2147483647, which check_queue
  // refuses, whereas its low 32 bits would read as 1. Negative ones fail here with their own
  // message.
  for (size_t q = 0; q < 3; ++q) {
    if (capacities[q] < 0)
      fail("{}: [widescreen.cull.aspect_cone] {} values must be non-negative", path, "queue_capacities");
    // Beyond 32767 fails the capacity check below; keep it out of range there.
    g.queue_capacities[q] = static_cast<int32_t>(std::min<int64_t>(capacities[q], INT32_MAX));
  }
  g.queue_type_masks = read_three_values(cone, "queue_type_masks", path);
  const auto& m = g.queue_type_masks;
  // Queues 0 and 1 are checked before their masks are compared, and queue 2 after, which decides
  // the message shown when several things are wrong.
  check_queue(g, 0, path);
  check_queue(g, 1, path);
  if (m[0] & m[1]) fail("{}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap", path);
  check_queue(g, 2, path);
  // The masks must be disjoint, so no type bit belongs to two queues. With 0x1, 0x6 and 0x4 the
  // first pair passes, then 0x4 & 0x7 is 0x4 and fails.
  if (m[2] & (m[0] | m[1])) fail("{}: [widescreen.cull.aspect_cone] queue_type_masks must not overlap", path);
  read_cone_sites(cone, path, g);
}

// ---- [widescreen.cull] -------------------------------------------------------------

void read_cull_table(const toml::value& cull, const std::string& path, GameConfig& g) {
  // Pairs a key with the vector it fills. A new plain address list needs a GameConfig field and
  // one row here; lists with expected words have their own readers below.
  const std::pair<const char*, std::vector<uint32_t>*> lists[] = {
      {"bias_sites", &g.bias_sites},           {"range_sites", &g.range_sites},
      {"a1_sites", &g.a1_sites},               {"screen_x_sites", &g.screen_x_sites},
      {"slti_sites", &g.slti_sites},           {"slti_lower_sites", &g.slti_lower_sites},
      {"bltz_sites", &g.bltz_sites},           {"negsub_sites", &g.negsub_sites},
      {"vxrange_sites", &g.vxrange_sites},     {"depth_sites", &g.depth_sites},
      {"plane_nx_sites", &g.plane_nx_sites},   {"xclip_load_sites", &g.xclip_load_sites},
      {"nclip_keep_sites", &g.nclip_keep_sites}, {"nclip_exact_sites", &g.nclip_exact_sites},
      {"branch_keep_sites", &g.branch_keep_sites}};
  for (const auto& [key, list] : lists) read_cull_site_list(cull, key, *list);
  read_keep_sites(cull, path, g);
  read_angle_sites(cull, path, g);
  if (cull.contains("aspect_cone")) read_aspect_cone(toml::find(cull, "aspect_cone"), path, g);

  // An absent key skips the store, so the field keeps its earlier value; a given 0 is written.
  for (auto [key, field] : {std::pair{"guard_pixels", &g.guard_pixels},
                            std::pair{"activation_guard_pixels", &g.activation_guard_pixels}}) {
    int64_t px = 0;
    if (!read(cull, key, px)) continue;
    if (!in_range(px, 0, 256)) fail("{}: [widescreen.cull] {} must be in [0, 256]", path, key);
    *field = static_cast<int32_t>(px);
  }
  // Clearing first makes a given list replace the values already in `g` instead of mixing with
  // them; without the key those values stay. screen_h_imms below works the same way.
  if (cull.contains("screen_w_imms")) {
    g.screen_w_imms.clear();
    read_cull_site_list(cull, "screen_w_imms", g.screen_w_imms);
  }
  if (cull.contains("screen_h_imms")) {
    g.screen_h_imms.clear();
    read_cull_site_list(cull, "screen_h_imms", g.screen_h_imms);
  }
  read(cull, "auto_screen_x", g.auto_screen_x);
  read(cull, "auto_backdrop", g.auto_backdrop);
}

// ---- [widescreen.bg2d], [widescreen.backdrop], [widescreen.dome] ---------------------

uint32_t read_bg2d_address(const toml::value& bg, const char* key) {
  if (!bg.contains(key)) return 0;
  return parse_hex(toml::find<std::string>(bg, key), std::string("widescreen.bg2d.") + key);
}

uint32_t read_bg2d_count(const toml::value& bg, const char* key, uint32_t fallback) {
  if (!bg.contains(key)) return fallback;
  const int64_t n = toml::find<int64_t>(bg, key);
  // The check runs in 64 bits: 0 fails, 4294967295 passes, and 4294967296 fails rather than
  // wrapping to 0. A fallback is returned unchecked.
  if (!in_range(n, 1, 0xFFFFFFFFll)) fail("widescreen.bg2d.{} must be a positive 32-bit integer", key);
  return static_cast<uint32_t>(n);
}

void read_bg2d(const toml::value& bg, GameConfig& g) {
  // These site addresses are always overwritten, an absent key giving 0, unlike the layout
  // addresses and counts below, which keep what `g` held.
  for (auto [key, field] : {std::pair{"count_site", &g.count_site}, std::pair{"startcol_site", &g.startcol_site},
                            std::pair{"startx_site", &g.startx_site}, std::pair{"stream_left_site", &g.stream_left_site},
                            std::pair{"stream_right_site", &g.stream_right_site},
                            std::pair{"bufbase_site", &g.bufbase_site}, std::pair{"cap_site", &g.cap_site}})
    *field = read_bg2d_address(bg, key);
  // The layout addresses keep their defaults only when absent.
  for (auto [key, field] : {std::pair{"layer_base", &g.layer_base}, std::pair{"ring_base", &g.ring_base},
                            std::pair{"map_size_addr", &g.map_size_addr},
                            std::pair{"layer_stride_addr", &g.layer_stride_addr}})
    if (bg.contains(key)) *field = read_bg2d_address(bg, key);
  // The current value is passed as the fallback, so an absent key writes it back unchanged.
  for (auto [key, field] : {std::pair{"ring_cols", &g.ring_cols}, std::pair{"layer_count", &g.layer_count},
                            std::pair{"layer_struct_stride", &g.layer_struct_stride},
                            std::pair{"packet_cap", &g.packet_cap}})
    *field = read_bg2d_count(bg, key, *field);
  // A power of two shares no bit with the number below it: 64 & 63 is 0, while 48 & 47 is 32 and
  // fails. An inherited ring_cols is tested too.
  if (g.ring_cols & (g.ring_cols - 1)) fail("widescreen.bg2d.ring_cols must be a power of two");
  g.init_func = read_bg2d_address(bg, "init_func");
}

}  // namespace

// Without [widescreen] `g` is left as it was, and each sub-table may be missing on its own. The
// path serves error messages; read_bg2d does not take it, so its own messages name the key without
// the file.
void read_widescreen_tables(const toml::value& doc, GameConfig& g) {
  if (!doc.contains("widescreen")) return;
  const std::string path = g.config_path.string();
  const toml::value& wide = toml::find(doc, "widescreen");
  read_widescreen_keys(wide, path, g);
  if (wide.contains("cull")) read_cull_table(toml::find(wide, "cull"), path, g);
  if (wide.contains("bg2d")) read_bg2d(toml::find(wide, "bg2d"), g);
  if (wide.contains("backdrop")) {
    const toml::value& backdrop = toml::find(wide, "backdrop");
    cfg::read_hex_list(backdrop, "x_sites", "widescreen.backdrop.x_sites", g.backdrop_x_sites);
    cfg::read_hex_list(backdrop, "unsquash_funcs", "widescreen.backdrop.unsquash_funcs", g.backdrop_unsquash_funcs);
  }
  if (wide.contains("dome")) {
    cfg::read_hex_list(toml::find(wide, "dome"), "call_sites", "widescreen.dome.call_sites", g.dome_call_sites);
  }
}

}  // namespace PSXBrenmarkV4
