// A generated-code unit: the translated game functions of an executable with
// the sorted game tables, kCodegenConfig and the calling-mode constructor;
// for a TESTBIOS fixture ROM also the kernel's functions with the BIOS
// table, kernel bodies and the TESTBIOS registry entry.
#ifndef PSXTRANS_UNIT_H
#define PSXTRANS_UNIT_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/psxtrans/analysis.h"

namespace psxtrans {

struct GameCode {
  CodeImage image;              // the executable's text, KSEG0
  std::vector<uint32_t> seeds;  // its entry point
};

struct KernelCode {
  CodeImage image;              // the kernel's code segment as it lies in RAM (KSEG0)
  std::vector<uint32_t> seeds;  // targets of the exception and call vectors
  uint32_t rom_offset = 0;      // where the segment lies in the ROM
};

struct RomIdentity {
  uint32_t size = 0;
  uint32_t crc32 = 0;
  uint32_t wordsum = 0;
  std::string sha256;
};

// Texts of kCodegenConfig; an empty text is written as a null pointer.
struct CodegenTexts {
  std::string title, cli_script, config_marker, game_toml, dispatch_source, build_dir, cmake_target,
      exe_basename;
};

struct UnitSource {
  GameCode game;
  std::optional<KernelCode> kernel;
  RomIdentity rom;
  CodegenTexts codegen;
  // The game is an EXE a disc-boot ROM loads from a disc: the front end
  // guards its text, and the BIOS table holds the shell routine.
  bool disc_boot = false;
};

// A PS-X EXE file: its image at its load address, seeded at pc0.
bool read_exe_file(const std::string& path, GameCode* out, std::string* error);
// A PS-X EXE held in memory (a file read from a disc).
bool read_exe_bytes(const std::vector<uint8_t>& bytes, GameCode* out, std::string* error);
// A TESTBIOS fixture ROM: its EXE, its kernel's main code segment and the
// ROM's identity.
bool read_fixture_rom(const std::string& path, UnitSource* out, std::string* error);

// The unit's C source. leaders: every game block calls ls_at_leader.
std::string write_unit(const UnitSource& source, bool leaders);
// The same split in two units, as a project keeps them: the game's (its
// functions, tables and kCodegenConfig) and the BIOS's (the fixture ROM's
// kernel and the registry).
std::string write_game_unit(const UnitSource& source);
std::string write_bios_unit(const UnitSource& source);
// A BIOS unit with an empty registry.
std::string write_empty_bios_unit();
// kCodegenConfig's texts of the product this build makes.
void fill_product_codegen(CodegenTexts* c);

}  // namespace psxtrans

#endif
