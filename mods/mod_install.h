// Installing a mod package from a ZIP archive: the central directory is
// checked whole before anything is written, the entries are extracted into
// a private staging folder under root/.staging, the manifest is validated
// there, and the folder is published by one rename to
// installed/<id>/<version>. The entry point is
// ModPackageManager::install_archive (mod_catalog.h).
#ifndef PSX_MODS_MOD_INSTALL_H
#define PSX_MODS_MOD_INSTALL_H

#include <cstdint>
#include <string>
#include <vector>

namespace PSXBrenmarkV4 {

// One central-directory entry; its method, sizes and CRC-32 come from the
// central directory, never from the local header.
struct ZipEntry {
  std::string name;  // '\' read as '/'; a directory keeps its trailing '/'
  uint16_t method = 0;  // 0 stored, 8 deflate
  uint32_t crc32 = 0;
  uint32_t compressed_size = 0;
  uint32_t uncompressed_size = 0;
  uint32_t local_header_offset = 0;
  bool directory = false;
};

// Reads and checks the central directory of a whole archive in memory.
// False with the installer's message in *error.
bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error);

}  // namespace PSXBrenmarkV4

#endif
