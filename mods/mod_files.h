// Package file helpers: whole-file reads under the archive size limit, the
// test for file names joined to a package folder, text fingerprints.
#ifndef PSX_MODS_MOD_FILES_H
#define PSX_MODS_MOD_FILES_H

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace PSXBrenmarkV4 {

// Largest file (and expanded archive) a package may bring: 256 MiB.
inline constexpr uint64_t kModFileSizeLimit = 268435456;

// Reads a whole regular file of at most kModFileSizeLimit bytes.
bool read_file(const std::filesystem::path& path, std::vector<uint8_t>& bytes, std::string* error);

// True when a relative name from an archive or a manifest stays inside the
// folder it is joined to.
bool safe_archive_name(const std::string& name);

// SHA-256 of the text's bytes as 64 lowercase hexadecimal digits.
std::string fingerprint_text(const std::string& text);
std::string fingerprint_bytes(const void* data, size_t size);
// A finished SHA-256 digest as 64 lowercase hexadecimal digits.
std::string digest_hex(const uint8_t digest[32]);

}  // namespace PSXBrenmarkV4

#endif
