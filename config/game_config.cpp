/*
 * Builds a GameConfig from game.toml and returns it only after every table has been read.
 * load_game_config handles the game table here, with read_boot_values taking absent addresses from
 * the executable's header, then passes the same document and object to the readers of the other
 * tables. Early order matters: project_root must be set before paths are resolved, and exe_path
 * before the header is parsed.
 */
#include "config/game_config.h"

#include <optional>

#include "config/config_values.h"
#include "config/game_tables.h"
#include "config/game_widescreen.h"
#include "config/ps1_exe.h"
#include "config/runtime_block.h"
#include "config/toml_read.h"

namespace PSXBrenmarkV4 {
namespace {

namespace fs = std::filesystem;
using cfg::fail;
using cfg::read;

// Addresses the header supplies when game.toml leaves them out.
void read_boot_values(const toml::value& game, GameConfig& g) {
  // With all four keys present the executable is not opened at this step.
  const bool all_given = game.contains("load_address") && game.contains("entry_pc") &&
                         game.contains("text_size") && game.contains("stack_base");
  std::optional<PSXBrenmark::PS1Executable> exe;
  if (!all_given) {
    std::string ignored;
    // A failed parse is no fault yet: h stays null, and only an absent load_address or text_size
    // then throws, since the other two have defaults.
    exe = PSXBrenmark::PS1ExeParser::parse_file(g.exe_path.string(), ignored);
  }
  const PSXBrenmark::PS1ExeHeader* h = exe ? &exe->header : nullptr;

  if (auto v = cfg::read_hex(game, "load_address", "game.load_address")) g.load_address = *v;
  else if (h) g.load_address = h->t_addr;
  else fail("game.toml: missing 'load_address' in [game] and could not auto-detect from EXE header");

  if (auto v = cfg::read_hex(game, "entry_pc", "game.entry_pc")) g.entry_pc = *v;
  else g.entry_pc = h ? h->pc0 : g.load_address;

  // Only the header's size is rounded up to a multiple of 0x1000: 0x1234 becomes 0x2000 and 0x2000
  // stays. A size from game.toml is taken as written.
  if (auto v = cfg::read_hex(game, "text_size", "game.text_size")) g.text_size = *v;
  else if (h) g.text_size = (h->t_size + 0xFFFu) & ~0xFFFu;
  else fail("game.toml: missing 'text_size' in [game] and could not auto-detect from EXE header");

  // A saved stack pointer of 0 in the header counts as not given.
  if (auto v = cfg::read_hex(game, "stack_base", "game.stack_base")) g.stack_base = *v;
  else g.stack_base = (h && h->saved_sp != 0) ? h->saved_sp : 0x801FFFF0u;
}

// The game table: [game], else [program]; null when there is neither.
const toml::value* game_block(const toml::value& doc) {
  const char* block = doc.contains("game") ? "game" : doc.contains("program") ? "program" : nullptr;
  // Points into doc, so the caller must keep doc alive while using it.
  return block ? &toml::find(doc, block) : nullptr;
}

std::vector<std::string> disc_texts(const toml::value& game) {
  // "discs" hides "disc" even when its array is empty.
  if (game.contains("discs")) return toml::find<std::vector<std::string>>(game, "discs");
  if (std::string d; read(game, "disc", d)) return {d};
  return {};
}

void read_discs(const toml::value& game, GameConfig& g) {
  for (const std::string& d : disc_texts(game)) g.discs.push_back(cfg::resolve(g.project_root, d));
  read(game, "disc_serials", g.disc_serials);
  if (auto crc = cfg::read_hex(game, "disc_crc", "game.disc_crc")) {
    // The flag is needed because 0 is itself a possible checksum.
    g.has_disc_crc = true;
    g.disc_crc = *crc;
  }
  if (read(game, "disc_sha1", g.disc_sha1)) g.disc_sha1 = ascii_lower(g.disc_sha1);
}

}  // namespace

GameConfig load_game_config(const fs::path& path) {
  GameConfig g;
  g.config_path = fs::absolute(path);
  const std::string config = g.config_path.string();
  if (!fs::exists(g.config_path)) fail("game config not found: {}", config);
  g.project_root = find_project_root(g.config_path);
  const toml::value doc = cfg::parse_config_file(g.config_path);

  const toml::value* block = game_block(doc);
  if (!block) fail("{}: missing [game] (or [program]) block", config);
  const toml::value& game = *block;

  g.name = toml::find<std::string>(game, "name");
  read(game, "id", g.id);
  read(game, "region", g.region);
  if (int64_t players = 0; read(game, "players", players))
    g.players = static_cast<int32_t>(static_cast<uint32_t>(players));

  std::string boot_file;
  // "exe" is tried before "rom", the reverse of the BIOS profile.
  if (!read(game, "exe", boot_file) && !read(game, "rom", boot_file))
    fail("{}: [game] missing 'exe' or 'rom' field", config);
  g.exe_path = cfg::resolve(g.project_root, boot_file);
  read_boot_values(game, g);
  read_discs(game, g);

  // Each reader gets the whole document and adds to g; an exception from one of them discards g
  // entirely.
  read_netplay_table(doc, g);
  read_recompiler_table(doc, boot_file, g);
  read_video_offer(doc, g);
  read_data_shards(doc, g);
  read_recompiler_function_lists(doc, g);
  read_load_accel(doc, g);
  read_widescreen_tables(doc, g);
  g.runtime = parse_runtime_block(doc, g.project_root);
  return g;
}

std::vector<std::string> read_game_toml_disc_texts(const fs::path& path) {
  const toml::value doc = cfg::parse_config_file(path);
  const toml::value* game = game_block(doc);
  return game ? disc_texts(*game) : std::vector<std::string>{};
}

}  // namespace PSXBrenmarkV4
