// The manifest.toml reader, ModPackageManager::read_manifest (declared with
// the catalog), and what the value encodings of patches cover.
#ifndef PSX_MODS_MOD_MANIFEST_H
#define PSX_MODS_MOD_MANIFEST_H

#include <cstdint>

#include "mods/mod_records.h"

namespace PSXBrenmarkV4 {

// Oldest and newest manifest format_version read.
inline constexpr int64_t kModManifestFormatMin = 1;
inline constexpr int64_t kModManifestFormatMax = 6;

// Guard bytes a value of the encoding spans: 1, 2, 4, or 8 for an LUI/ORI
// instruction pair (of which only bytes +0, +1, +4 and +5 are written).
constexpr uint64_t mod_encoding_width(ModValueEncoding encoding) {
  switch (encoding) {
    case ModValueEncoding::u8:
      return 1;
    case ModValueEncoding::u16le:
      return 2;
    case ModValueEncoding::u32le:
      return 4;
    case ModValueEncoding::mips_lui_ori_u32:
      return 8;
  }
  return 0;
}

// Largest value the encoding holds.
constexpr uint64_t mod_encoding_max(ModValueEncoding encoding) {
  switch (encoding) {
    case ModValueEncoding::u8:
      return 0xFF;
    case ModValueEncoding::u16le:
      return 0xFFFF;
    case ModValueEncoding::u32le:
    case ModValueEncoding::mips_lui_ori_u32:
      return 0xFFFFFFFF;
  }
  return 0;
}

}  // namespace PSXBrenmarkV4

#endif
