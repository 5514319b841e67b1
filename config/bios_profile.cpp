/*
 * Turns one BIOS profile from TOML into a BiosProfile in a single pass that stops at the first
 * fault. load_bios_config settles the absolute config path and the project root first, because the
 * image, seeds and output paths are resolved against that root. It then reads the identity table
 * and hands the [recompiler] table to read_recompiler, which calls read_address_model for the
 * nested one. Faults leave as exceptions, so a half-filled profile never reaches the caller.
 */
#include "config/bios_profile.h"

#include <limits>

#include "config/bios_rom.h"
#include "config/config_values.h"
#include "config/toml_read.h"

namespace PSXBrenmarkV4 {
namespace fs = std::filesystem;
using cfg::fail;

namespace {

// A required hexadecimal key: absent, the TOML library's own not-found error.
uint32_t hex(const toml::value& table, const char* key, const char* field) {
  // The value must be a quoted TOML string: find rejects a bare integer as the wrong type before
  // parse_hex sees it.
  return parse_hex(toml::find<std::string>(table, key), field);
}

// The result does not tell an absent key from one that spells out the fallback; with a fallback of
// 0, both read as 0.
uint32_t hex_or(const toml::value& table, const char* key, const char* field, uint32_t fallback) {
  return cfg::read_hex(table, key, field).value_or(fallback);
}

// A 32-bit integer key; a value beyond int32 is out of range, never its low bits.
int32_t int32_key(const toml::value& table, const char* key, const char* field, const std::string& config) {
  // Read at 64 bits so that the range test sees the whole number: 4294967297 is refused, where a
  // plain cast would leave 1.
  const int64_t v = toml::find<int64_t>(table, key);
  if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
    fail("{}: {} out of range: {}", config, field, v);
  return static_cast<int32_t>(v);
}

// Appends one converted element per array entry, in file order. An absent key leaves out
// untouched, which makes every list read this way optional; an exception thrown by entry ends the
// whole load.
template <typename T, typename Fn>
void read_entries(const toml::value& table, const char* key, std::vector<T>& out, Fn entry) {
  if (!table.contains(key)) return;
  for (const toml::value& e : toml::find<toml::array>(table, key)) out.push_back(entry(e));
}

void read_address_model(const toml::value& model, const std::string& config, BiosProfile& p) {
  // The key may be left out, but the one value accepted is the mask that clears the top three
  // address bits, so 0x80010000 and 0xA0010000 both become 0x00010000. It is checked and not
  // stored.
  if (auto mask = cfg::read_hex(model, "normalize_mask", "address_model.normalize_mask"); mask && *mask != 0x1FFFFFFFu)
    fail("{}: address_model.normalize_mask must be 0x1FFFFFFF", config);
  read_entries(model, "copy", p.address_copies, [&](const toml::value& e) {
    BiosAddrCopy c;
    c.name = toml::find<std::string>(e, "name");
    c.rom_lo = hex(e, "rom_lo", "address_model.copy.rom_lo");
    c.rom_hi = hex(e, "rom_hi", "address_model.copy.rom_hi");
    c.ram_lo = hex(e, "ram_lo", "address_model.copy.ram_lo");
    c.runtime_base = hex(e, "runtime_base", "address_model.copy.runtime_base");
    const std::string key = toml::find<std::string>(e, "dispatch_key");
    // Must come before the conversion to bool, which would turn a misspelling such as "RAM" into
    // "rom" without a word.
    if (key != "ram" && key != "rom")
      fail("{}: address_model.copy '{}': dispatch_key must be \"ram\" or \"rom\", got '{}'", config, c.name, key);
    c.dispatch_ram = key == "ram";
    c.kernel_bless = cfg::find_opt<bool>(e, "kernel_bless").value_or(false);
    return c;
  });
}

void read_recompiler(const toml::value& rec, const std::string& image_value, const std::string& config,
                     BiosProfile& p) {
  if (!rec.contains("seeds")) fail("{}: [recompiler] missing 'seeds' field", config);
  p.seeds_path = cfg::resolve(p.project_root, toml::find<std::string>(rec, "seeds"));
  p.out_dir = cfg::resolve(p.project_root, cfg::find_opt<std::string>(rec, "out_dir").value_or("generated"));
  p.strict = cfg::find_opt<bool>(rec, "strict").value_or(true);
  // The default stem comes from the image text in the config, not from the resolved rom_path, so a
  // same-model file found under another name does not rename the output: "bios/SCPH1001.BIN" gives
  // "SCPH1001".
  if (auto stem = cfg::find_opt<std::string>(rec, "out_stem")) p.out_stem = *stem;
  else p.out_stem = derive_out_stem(fs::path(image_value).filename().string());

  read_entries(rec, "bios_vectors", p.bios_vectors, [&](const toml::value& e) {
    BiosVector v;
    v.ram_addr = hex(e, "ram_addr", "bios_vectors.ram_addr");
    v.index_reg = int32_key(e, "index_reg", "bios_vectors.index_reg", config);
    v.table_rom_addr = hex(e, "table_rom_addr", "bios_vectors.table_rom_addr");
    v.table_count = int32_key(e, "table_count", "bios_vectors.table_count", config);
    v.table_ram_addr = hex_or(e, "table_ram_addr", "bios_vectors.table_ram_addr", 0);
    return v;
  });
  read_entries(rec, "bios_aliases", p.bios_aliases, [](const toml::value& e) {
    BiosAlias a;
    a.ram_addr = hex(e, "ram_addr", "bios_aliases.ram_addr");
    a.target_key = hex(e, "target_key", "bios_aliases.target_key");
    return a;
  });
  if (rec.contains("address_model")) read_address_model(toml::find(rec, "address_model"), config, p);
  read_entries(rec, "install_slots", p.install_slots,
               [](const toml::value& e) { return hex(e, "ram_addr", "install_slots.ram_addr"); });
  if (rec.contains("runtime_exports")) {
    const toml::value& ex = toml::find(rec, "runtime_exports");
    // Both values stay 0 when the table or the key is absent, so a profile that says nothing
    // leaves the boot skip and the kernel-call tier off.
    p.shell_entry_phys = hex_or(ex, "shell_entry_phys", "runtime_exports.shell_entry_phys", 0);
    p.deliver_event_ret = hex_or(ex, "deliver_event_ret", "runtime_exports.deliver_event_ret", 0);
  }
}

}  // namespace

BiosProfile load_bios_config(const fs::path& path) {
  BiosProfile p;
  p.config_path = fs::absolute(path);
  const std::string config = p.config_path.string();
  if (!fs::exists(p.config_path)) fail("config file not found: {}", config);
  p.project_root = find_project_root(p.config_path);
  const toml::value doc = cfg::parse_config_file(p.config_path);

  if (doc.contains("runtime"))
    fail("{}: a BIOS profile has no [runtime] block \u2014 it describes an image, not a preference. Runtime "
         "options belong in game.toml / settings.toml. (The BIOS-dependent HLE gating is expressed by "
         "[recompiler.runtime_exports]: shell_entry_phys enables the boot-skip, deliver_event_ret enables the "
         "kernel-call HLE tier.)",
         config);
  // [program] wins when both tables exist; game_block in game_config.cpp prefers [game].
  const char* block = doc.contains("program") ? "program" : doc.contains("game") ? "game" : nullptr;
  if (!block) fail("{}: missing [program] (or [game]) block", config);
  const toml::value& prog = toml::find(doc, block);

  p.name = toml::find<std::string>(prog, "name");
  p.id = cfg::find_opt<std::string>(prog, "id").value_or("");
  std::string image_value;
  // "exe" is looked up only when "rom" is absent. The raw text is kept because read_recompiler
  // needs it for the default stem.
  if (!cfg::read(prog, "rom", image_value) && !cfg::read(prog, "exe", image_value))
    fail("{}: [program] missing 'rom' or 'exe' field", config);
  // Success here does not prove that the image exists: when no file of the model is found, the
  // missing path itself is stored.
  p.rom_path = resolve_bios_rom(cfg::resolve(p.project_root, image_value));
  p.load_address = hex(prog, "load_address", "program.load_address");
  // Falls back on load_address, which therefore has to be read first.
  p.entry_pc = hex_or(prog, "entry_pc", "program.entry_pc", p.load_address);
  p.text_size = hex(prog, "text_size", "program.text_size");
  if (prog.contains("image")) {
    const toml::value& image = toml::find(prog, "image");
    p.sha256 = cfg::find_opt<std::string>(image, "sha256").value_or("");
    p.redistributable = cfg::find_opt<bool>(image, "redistributable").value_or(false);
  }

  if (!doc.contains("recompiler")) fail("{}: missing [recompiler] block", config);
  read_recompiler(toml::find(doc, "recompiler"), image_value, config, p);
  return p;
}

}  // namespace PSXBrenmarkV4
