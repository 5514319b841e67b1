// Texts that name parts of a resolution plan: the target words, the key of
// one byte, and the canonical plan text whose SHA-256 is the plan id.
#ifndef PSX_MODS_MOD_PLAN_TEXT_H
#define PSX_MODS_MOD_PLAN_TEXT_H

#include <cstdint>
#include <map>
#include <string>

#include "mods/mod_records.h"
#include "mods/mod_resolution.h"

namespace PSXBrenmarkV4 {

// "main_exe", "disc_raw" or "disc_user" (the manifest's words).
const char* mod_patch_target_word(ModPatchTarget target);

// One byte: "disc_user:0x103-0x104" (lowercase hex, no leading zeros).
std::string byte_resource(ModPatchTarget target, uint64_t position);

// The plan as lines ended by a line feed: the disc, then per package its
// version and feature states with option values (from the stored
// selections), then writes, overlays, the derived disc, plugins and
// resources. Anything the runtime would do differently, and any option or
// feature change of an active package, changes the text; the game id and the
// executable do not appear.
std::string canonical_plan_text(const ModResolution& plan, const std::map<std::string, ModSelection>& selections,
                                const std::string& disc_sha256);

}  // namespace PSXBrenmarkV4

#endif
