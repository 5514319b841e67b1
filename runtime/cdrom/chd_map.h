// CHD v5 hunk maps: the Huffman-coded map of compressed files and the plain
// offset table of uncompressed ones, decoded into one entry per hunk.
#ifndef PSX_CDROM_CHD_MAP_H
#define PSX_CDROM_CHD_MAP_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace PS1 {

enum class ChdHunkKind : uint8_t {
  Codec0 = 0,  // compressed with the header's compressor slot 0..3
  Codec1 = 1,
  Codec2 = 2,
  Codec3 = 3,
  Stored = 4,  // hunk bytes stored as they are
  Self = 5,    // same data as the earlier hunk `offset`
  Zero = 6,    // not present in an uncompressed file: reads as zeros
};

struct ChdMapEntry {
  uint64_t offset = 0;  // file offset; the source hunk for Self
  uint32_t length = 0;  // stored bytes
  uint16_t crc = 0;     // CRC-16 of the decoded hunk
  ChdHunkKind kind = ChdHunkKind::Zero;
  bool has_crc = false;
};

inline constexpr size_t kChdMapHeaderBytes = 16;

// Decodes a compressed map: `data` holds the 16-byte map header and the
// bit stream after it. False on any inconsistency: a bad Huffman table, a
// stream that ends early, a parent reference, a self-reference to this or a
// later hunk, a CRC mismatch.
bool chd_decode_compressed_map(const uint8_t* data, size_t size, uint32_t hunk_count,
                               uint32_t hunk_bytes, std::vector<ChdMapEntry>* out);

// Decodes the plain map of an uncompressed file: one big-endian u32 per hunk,
// the hunk's position in units of hunk bytes (0: absent).
bool chd_decode_plain_map(const uint8_t* data, size_t size, uint32_t hunk_count,
                          uint32_t hunk_bytes, std::vector<ChdMapEntry>* out);

}  // namespace PS1

#endif
