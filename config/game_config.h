// GameConfig: the parsed game.toml (boot executable, discs, code-generation
// table, netplay disc, load acceleration, widescreen tables, runtime tables).
#ifndef CONFIG_GAME_CONFIG_H
#define CONFIG_GAME_CONFIG_H

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "config/netplay_disc.h"
#include "config/runtime_config.h"

namespace PSXBrenmarkV4 {

// One [[recompiler.patch]]: replaces the instruction word at `address`.
struct RecompilerPatch {
  std::string id;
  uint32_t address = 0;
  uint32_t expected = 0;
  uint32_t replacement = 0;
  std::string note;
};

struct WidescreenSignedBoundSite {
  uint32_t address = 0;
  uint32_t expected = 0;  // LUI
};

struct WidescreenCullKeepSite {
  uint32_t address = 0;
  uint32_t expected = 0;  // SLT, SLTU, SLTI or SLTIU
  int32_t result = 0;     // 0 or 1
};

struct WidescreenAngleSite {
  uint32_t address = 0;
  uint32_t expected = 0;  // ADDI/ADDIU from $zero
};

struct WidescreenAspectConeSite {
  uint32_t address = 0;
  uint32_t expected = 0;  // SLTI or SLT
  int32_t cosine_threshold = 0;
  int32_t object_reg = 0;
  int32_t x_reg = 0;
  int32_t z_reg = 0;
  int32_t y_reg = 0;
  bool queue_guard = true;
};

struct GameConfig {
  std::filesystem::path config_path;
  std::filesystem::path project_root;
  std::string name;
  std::string id;
  std::string region;
  int32_t players = 1;
  std::filesystem::path exe_path;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;
  uint32_t stack_base = 0x801FFFF0u;
  std::vector<std::filesystem::path> discs;
  std::vector<std::string> disc_serials;
  bool has_disc_crc = false;
  uint32_t disc_crc = 0;
  std::string disc_sha1;
  NetplayDiscExpect netplay_disc;
  std::vector<std::string> required_disc_fps;
  std::string local_viewport;
  std::string local_viewport_aspect;
  std::filesystem::path seeds_path;
  std::filesystem::path bios_thunks_path;
  std::filesystem::path bios_config_path;
  std::filesystem::path out_dir;
  bool strict = true;
  std::string discovery = "whole-image";
  std::string out_stem;
  std::vector<RecompilerPatch> patches;
  RuntimeConfig runtime;
  std::vector<uint32_t> sprite_tag_funcs;
  uint32_t sprite_anchor_addr = 0;
  bool hud_sprt_squash = false;
  bool auto_ui_squash = false;
  std::vector<uint32_t> data_shard_funcs;
  std::vector<uint32_t> mod_function_entry_funcs;
  std::vector<uint32_t> hot_funcs;
  bool load_charge_batch = false;
  std::vector<uint32_t> load_charge_batch_funcs;
  uint32_t vsync_query_func = 0;
  uint32_t vsync_query_counter_addr = 0;
  uint32_t vsync_query_gpustat_ptr_addr = 0;
  uint32_t vsync_query_timer1_ptr_addr = 0;
  uint32_t vsync_query_timer1_cache_addr = 0;
  std::vector<uint32_t> event_horizon_sites;
  std::vector<uint32_t> event_horizon_extra_sites;
  bool event_horizon_any = false;
  // [widescreen.cull]
  std::vector<uint32_t> bias_sites;
  std::vector<uint32_t> range_sites;
  std::vector<uint32_t> a1_sites;
  std::vector<uint32_t> screen_x_sites;
  std::vector<uint32_t> slti_sites;
  std::vector<uint32_t> slti_lower_sites;
  std::vector<uint32_t> bltz_sites;
  std::vector<uint32_t> negsub_sites;
  std::vector<uint32_t> vxrange_sites;
  std::vector<uint32_t> depth_sites;
  std::vector<uint32_t> plane_nx_sites;
  std::vector<uint32_t> xclip_load_sites;
  std::vector<uint32_t> nclip_keep_sites;
  std::vector<uint32_t> nclip_exact_sites;
  std::vector<uint32_t> branch_keep_sites;
  std::vector<WidescreenCullKeepSite> cull_keep_sites;
  std::vector<WidescreenAngleSite> cull_angle_sites;
  // [widescreen.cull.aspect_cone]
  std::vector<WidescreenAspectConeSite> aspect_cone_sites;
  uint32_t forward_addr = 0;
  int32_t object_type_offset = 0;
  int32_t object_reg = 0;
  int32_t x_reg = 0;
  int32_t z_reg = 0;
  int32_t y_reg = 0;
  int32_t hysteresis_pixels = 0;
  int32_t queue_reserve = 0;
  std::array<uint32_t, 3> queue_count_addrs{};
  std::array<int32_t, 3> queue_capacities{};
  std::array<uint32_t, 3> queue_type_masks{};
  int32_t guard_pixels = 0;
  int32_t activation_guard_pixels = 0;
  std::vector<uint32_t> screen_w_imms{0x140, 0x141};
  std::vector<uint32_t> screen_h_imms{0xE0, 0xF1};
  // [widescreen.backdrop], [widescreen.dome]
  std::vector<uint32_t> backdrop_x_sites;
  std::vector<uint32_t> backdrop_unsquash_funcs;
  std::vector<uint32_t> dome_call_sites;
  bool auto_screen_x = false;
  bool auto_backdrop = false;
  // [widescreen]
  bool full_2d = false;
  bool gte_game_mode = false;
  bool precise_nclip = false;
  uint32_t gameplay_state_addr = 0;
  std::vector<uint32_t> gameplay_state_values;
  bool native_wide = true;
  bool nw_hud_corners = false;
  uint32_t nw_left_hud_packet_lo = 0;
  uint32_t nw_left_hud_packet_hi = 0;
  bool nw_backdrop = false;
  bool clear_reveal = false;
  bool nw_flat_backdrop = false;
  bool nw_phase_backdrop = false;
  bool nw_textured_edges = false;
  int32_t nw_textured_edge_scale = 0;
  bool nw_full_mirror = false;
  std::vector<WidescreenSignedBoundSite> signed_x_bound_sites;
  bool offer = true;
  bool offer_vulkan = false;  // [video]
  bool adaptive_view = false;
  bool offer_ultrawide = false;
  // [widescreen.bg2d]
  uint32_t count_site = 0;
  uint32_t startcol_site = 0;
  uint32_t startx_site = 0;
  uint32_t stream_left_site = 0;
  uint32_t stream_right_site = 0;
  uint32_t bufbase_site = 0;
  uint32_t cap_site = 0;
  uint32_t layer_base = 0x800971F8u;
  uint32_t ring_base = 0x800A21B8u;
  uint32_t map_size_addr = 0x800CD338u;
  uint32_t layer_stride_addr = 0x8008EC10u;
  uint32_t ring_cols = 64;
  uint32_t layer_count = 3;
  uint32_t layer_struct_stride = 84;
  uint32_t init_func = 0;
  uint32_t packet_cap = 1000;
};

// Reads and validates the whole file; throws std::runtime_error (or lets a
// TOML library error through) on the first fault, returning nothing partial.
GameConfig load_game_config(const std::filesystem::path& path);

// The disc paths of game.toml as load_game_config takes them, unresolved:
// the [game] (else [program]) table's "discs" array, else its one "disc";
// none without such a table. Reads the file through the one TOML reader and
// throws as load_game_config does on a bad file or a value of another type.
std::vector<std::string> read_game_toml_disc_texts(const std::filesystem::path& path);

}  // namespace PSXBrenmarkV4

#endif
