/* Overlay cache names and ".ranges" manifests: the file-name forms of cache
 * libraries (XXXXXXXX_YYYYYYYY.so and XXXXXXXX_YYYYYYYY_ZZZZZZZZ.so), the
 * manifest grammar with every rule that rejects a manifest, and the
 * structural rules a compiled function's ranges must meet. */
#ifndef PSX_OVERLAY_OVERLAY_MANIFEST_H
#define PSX_OVERLAY_OVERLAY_MANIFEST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#include <vector>

extern "C" {
#endif

/* Exactly 8 hexadecimal digits (either case) into *out. */
int parse_hex8(const char* text, uint32_t* out);
/* 1 when name is a cache library name; the first two ids go out. */
int psx_overlay_cache_name_parse(const char* name, uint32_t* region_out, uint32_t* second_out);

#ifdef __cplusplus
}

namespace psx_overlay {

constexpr int kMaxRanges = 16;
constexpr const char kLibraryExt[] = ".so";

// One F line with its R lines.
struct ManifestFunction {
  uint32_t entry;  // low 29 bits with bit 31 set
  uint32_t crc;
  uint32_t valid;
  uint32_t start[kMaxRanges];  // as written
  uint32_t length[kMaxRanges];
  uint32_t count;
};

struct Manifest {
  std::vector<ManifestFunction> functions;
  uint64_t pair_id = 0;
  bool pair_present = false;
  int provenance = 0;  // 0 none, 1 hosted-v1, 2 orphan-v1, -1 malformed or repeated
};

// Parses a manifest; false (and *out cleared) when it fails.
bool parse_manifest(const char* path, Manifest* out);
bool parse_manifest_text(const char* data, size_t size, Manifest* out);

// The registration rules: 1-16 ranges, KSEG0 entry and starts in RAM, word
// aligned, lengths of whole words inside RAM, no overlap, entry inside.
bool function_structure_ok(const ManifestFunction& f);

// The manifest path beside a library path ("" when it has no library
// extension).
bool manifest_path_for(const char* library, char* out, size_t size);

}  // namespace psx_overlay
#endif

#endif
