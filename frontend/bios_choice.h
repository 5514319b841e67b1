/* Which BIOS file the run boots: only an image that the compiled-in BIOS
 * registry knows (by size and CRC-32), found through the command line or
 * settings, "bios.cfg", a search around the executable, the shipped image,
 * or a file picker. Identifying a file also activates its backend. */
#ifndef PSX_FRONTEND_BIOS_CHOICE_H
#define PSX_FRONTEND_BIOS_CHOICE_H

#include <stdint.h>

#include <filesystem>
#include <string>

#include "psx_runtime.h"

/* The registry backend whose image has this file's size and CRC-32, else
 * null. Regular files only; the CRC-32 is streamed. *out_crc and *out_size
 * (each optional) receive what was read. */
const PsxBiosBackend* bios_backend_for_file(const std::filesystem::path& path, uint32_t* out_crc,
                                            uint64_t* out_size);

/* Activates the file's backend; otherwise reports "BIOS Mismatch" and
 * returns false. */
bool validate_bios_for_launch(const std::filesystem::path& path);

/* "NAME (512 KB), ..." for the images a player may supply, or "(this build
 * ships its own BIOS)". */
std::string bios_accepted_images();

/* A path to try for a BIOS request: the request when it exists, a file of
 * the same model near it, then searches from the executable's folder
 * upward; empty for an empty request. */
std::filesystem::path resolve_bios_path(const std::string& request, const char* argv0);

struct BiosChoiceInputs {
  std::string request;          // the BIOS path request
  bool request_explicit = false;
  bool openbios_allowed = true;  // game.toml allows the shipped open BIOS
  std::string game_display_name = "PSXBrenmark";
  const char* argv0 = nullptr;
};

/* The BIOS file of the run, its backend activated; empty when none could be
 * chosen (every report already made). */
std::filesystem::path choose_bios_for_launch(const BiosChoiceInputs& in);

#endif
