// BIOS profile: the TOML description of one BIOS image for the
// code-generation pipeline (identity, image file and checksum, load and
// entry addresses, code-generation settings, vectors, aliases, the address
// model and the run-time exports).
#ifndef CONFIG_BIOS_PROFILE_H
#define CONFIG_BIOS_PROFILE_H

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXBrenmarkV4 {

struct BiosVector {
  uint32_t ram_addr = 0;
  int32_t index_reg = 0;
  uint32_t table_rom_addr = 0;
  int32_t table_count = 0;
  uint32_t table_ram_addr = 0;
};

struct BiosAlias {
  uint32_t ram_addr = 0;
  uint32_t target_key = 0;
};

// One copy window of the address model.
struct BiosAddrCopy {
  std::string name;
  uint32_t rom_lo = 0;
  uint32_t rom_hi = 0;
  uint32_t ram_lo = 0;
  uint32_t runtime_base = 0;
  bool dispatch_ram = false;  // dispatch_key "ram" (else "rom")
  bool kernel_bless = false;
};

struct BiosProfile {
  std::filesystem::path config_path;
  std::filesystem::path project_root;
  std::string name;
  std::string id;
  std::filesystem::path rom_path;
  uint32_t load_address = 0;
  uint32_t entry_pc = 0;
  uint32_t text_size = 0;
  std::string sha256;
  bool redistributable = false;
  std::filesystem::path seeds_path;
  std::filesystem::path out_dir;
  bool strict = true;
  std::string out_stem;
  std::vector<BiosVector> bios_vectors;
  std::vector<BiosAlias> bios_aliases;
  std::vector<BiosAddrCopy> address_copies;
  std::vector<uint32_t> install_slots;
  uint32_t shell_entry_phys = 0;   // non-zero: the boot skip may be used
  uint32_t deliver_event_ret = 0;  // non-zero: the kernel-call HLE tier may be used
};

// Reads and validates one profile; the first fault throws (our runtime
// errors, or the TOML library's and the file system's own). A profile holding
// a [runtime] table is refused: it describes an image, not a preference.
BiosProfile load_bios_config(const std::filesystem::path& path);

}  // namespace PSXBrenmarkV4

#endif
