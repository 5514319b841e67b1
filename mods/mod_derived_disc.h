// Derived disc images: a package's VCDIFF delta turned into a whole patched
// image by the trusted xdelta3 decoder, verified, and kept in the mods
// folder's cache under the plan id for later sessions.
#ifndef PSX_MODS_MOD_DERIVED_DISC_H
#define PSX_MODS_MOD_DERIVED_DISC_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/mod_resolution.h"

namespace PSXBrenmarkV4 {

// The path of the verified image for the plan: root/cache/<plan id>.bin,
// reused when a file of the right size is there, else built from the stock
// disc. Empty with error set on failure; no temporary file is left.
std::filesystem::path prepare_derived_disc(const std::filesystem::path& root, const std::string& plan_id,
                                           const ModResolution::DerivedDisc& disc,
                                           const std::filesystem::path& stock_disc, std::string& error);

// A regular file of exactly the output size.
bool valid_cached_disc(const std::filesystem::path& path, const ModResolution::DerivedDisc& disc);

// The decoder: PSXBRENMARK_XDELTA3 when set and not empty, else xdelta3 in
// the executable's folder (root's parent), else on PATH. Empty with error set
// when that is not a regular file.
std::filesystem::path find_xdelta_decoder(const std::filesystem::path& root, std::string& error);

// Runs `decoder -f -n -d -s source patch output` and waits for it; the
// output may not grow beyond output_limit bytes. False with error set unless
// it exits with 0.
bool run_xdelta_decode(const std::filesystem::path& decoder, const std::filesystem::path& source,
                       const std::filesystem::path& patch, const std::filesystem::path& output,
                       uint64_t output_limit, std::string& error);

}  // namespace PSXBrenmarkV4

#endif
