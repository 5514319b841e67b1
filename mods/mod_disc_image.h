// The images mods are matched against and read: the digest of an image as
// the disc reader sees it, the raw data file behind a cue sheet, and the
// digest of the stock bytes a disc overlay replaces. Only regular files are
// opened, so a FIFO named anywhere cannot block the caller.
#ifndef PSX_MODS_MOD_DISC_IMAGE_H
#define PSX_MODS_MOD_DISC_IMAGE_H

#include <cstdint>
#include <filesystem>
#include <string>

#include "mods/mod_records.h"

namespace PSXBrenmarkV4 {

// SHA-256 of an image as 64 lowercase hexadecimal digits: a CHD by its
// decoded raw sectors, a cue sheet (or a raw image mounted through its sheet)
// by its data file, anything else by its bytes. An empty path succeeds with
// an empty digest. On failure digest is empty and *error gets the reason.
bool sha256_file(const std::filesystem::path& path, std::string& digest, std::string* error);

// The file holding the image's bytes: the first FILE of a cue sheet, beside
// the sheet; any other path itself. Empty with error set when a sheet cannot
// be read or names no file.
std::filesystem::path raw_image_path(const std::filesystem::path& disc, std::string& error);

// SHA-256 of the length stock bytes from offset in the target's space
// (disc_raw: 2352-byte sectors; disc_user: the 2048 user bytes of each
// sector) of the image at disc. False when the range cannot be read: error
// then holds the reason, or stays empty when no image was given.
bool stock_range_sha256(const std::filesystem::path& disc, ModPatchTarget target, uint64_t offset, uint64_t length,
                        std::string& digest, std::string& error);

}  // namespace PSXBrenmarkV4

#endif
