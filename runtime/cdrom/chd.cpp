/*
 * Opens a compressed disc image and serves its hunks and metadata by index. Opening checks the
 * fixed header, then reads the hunk map, walks the metadata chain and prepares the codecs; a
 * failure at any step yields no object. A hunk read then resolves its map entry, fetches or
 * decodes the bytes and checks the CRC, while metadata contents stay in the file until asked for.
 * Hunk reads share one input buffer and one set of decoders, so two of them must not overlap on
 * the same object.
 */
#include "runtime/cdrom/chd.h"

#include "runtime/cdrom/cd_ecc.h"
#include "runtime/cdrom/crc16.h"

#include <algorithm>
#include <cstring>

namespace PS1 {
namespace {

constexpr size_t kHeaderBytes = 124;
constexpr size_t kMetaHeaderBytes = 16;

// Reads a big-endian number of up to 8 bytes: 00 01 02 gives 258.
uint64_t be(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::unique_ptr<ChdFile> ChdFile::Open(const std::string& path) {
  auto chd = std::make_unique<ChdFile>();
  if (!chd->Load(path)) return nullptr;
  return chd;
}

bool ChdFile::Load(const std::string& path) {
  if (!file_.Open(path)) return false;
  uint8_t h[kHeaderBytes];
  if (!file_.ReadAt(0, h, sizeof h)) return false;
  if (std::memcmp(h, "MComprHD", 8) != 0 || be(h + 8, 4) != kHeaderBytes || be(h + 12, 4) != 5) return false;
  header_.version = 5;
  for (int i = 0; i < 4; ++i) header_.compressors[i] = static_cast<uint32_t>(be(h + 16 + 4 * i, 4));
  header_.logical_bytes = be(h + 32, 8);
  header_.map_offset = be(h + 40, 8);
  header_.meta_offset = be(h + 48, 8);
  header_.hunk_bytes = static_cast<uint32_t>(be(h + 56, 4));
  header_.unit_bytes = static_cast<uint32_t>(be(h + 60, 4));
  for (int i = 104; i < 124; ++i)
    if (h[i]) return false;  // needs a parent file
  if (header_.hunk_bytes == 0 || header_.hunk_bytes > kChdMaxHunkBytes) return false;
  // Rounds up so that a partial last hunk counts: 10,000 bytes in hunks of 4,096 give 3. The zero
  // check above keeps this division valid.
  const uint64_t hunks = (header_.logical_bytes + header_.hunk_bytes - 1) / header_.hunk_bytes;
  if (hunks > kChdMaxHunks) return false;
  header_.hunk_count = static_cast<uint32_t>(hunks);
  for (uint32_t tag : header_.compressors) {
    if (tag == 0) continue;
    if (!chd_codec_supported(tag)) return false;
    // CD codecs rebuild a hunk frame by frame, so it must hold whole frames.
    if (chd_codec_is_cd(tag) && header_.hunk_bytes % kCdFrameBytes != 0) return false;
  }
  // LoadMap needs hunk_count and hunk_bytes, so both are set before this.
  if (!LoadMap() || !LoadMetadata()) return false;
  if (!codecs_.Init(header_.hunk_bytes)) return false;
  compressed_.resize(header_.hunk_bytes);
  return true;
}

bool ChdFile::LoadMap() {
  const uint64_t size = file_.Size();
  const uint64_t at = header_.map_offset;
  if (at < kHeaderBytes || at > size) return false;
  std::vector<uint8_t> raw;
  // An empty first compressor slot means an uncompressed map of 4 bytes per hunk. As `at` is at
  // most `size` here, the subtraction below cannot wrap.
  if (header_.compressors[0] == 0) {
    const uint64_t bytes = uint64_t{header_.hunk_count} * 4;
    if (bytes > size - at) return false;
    raw.resize(bytes);
    if (!file_.ReadAt(at, raw.data(), raw.size())) return false;
    return chd_decode_plain_map(raw.data(), raw.size(), header_.hunk_count, header_.hunk_bytes, &map_);
  }
  uint8_t mh[kChdMapHeaderBytes];
  if (!file_.ReadAt(at, mh, sizeof mh)) return false;
  const uint64_t stream = be(mh, 4);
  // A hunk codes in at most a few bytes; more is corrupt, not a map.
  if (stream > size - at - sizeof mh || stream > uint64_t{header_.hunk_count} * 16 + 1024) return false;
  // The map header is read a second time because the decoder takes header and stream in one
  // buffer.
  raw.resize(sizeof mh + stream);
  if (!file_.ReadAt(at, raw.data(), raw.size())) return false;
  return chd_decode_compressed_map(raw.data(), raw.size(), header_.hunk_count, header_.hunk_bytes, &map_);
}

bool ChdFile::LoadMetadata() {
  const uint64_t size = file_.Size();
  uint64_t at = header_.meta_offset;
  while (at != 0) {
    if (metadata_.size() >= kChdMaxMetadataEntries) return false;  // a loop, or absurd
    uint8_t m[kMetaHeaderBytes];
    if (at < kHeaderBytes || at > size || !file_.ReadAt(at, m, sizeof m)) return false;
    // Tag in bytes 0-3, length in 5-7, next entry's offset in 8-15; byte 4 is not used.
    const uint32_t length = static_cast<uint32_t>(be(m + 5, 3));
    if (length > size - at - sizeof m) return false;
    metadata_.push_back({static_cast<uint32_t>(be(m, 4)), at + sizeof m, length});
    at = be(m + 8, 8);
  }
  return true;
}

ChdMetaResult ChdFile::Metadata(uint32_t tag, uint32_t index, void* out, size_t max, size_t* length) const {
  for (const MetaEntry& e : metadata_) {
    if (e.tag != tag) continue;
    // Only entries with a matching tag count down, so index 1 passes over the first match and
    // takes the second.
    if (index-- != 0) continue;
    const size_t n = std::min<size_t>(max, e.length);
    if (n && !file_.ReadAt(e.data_offset, out, n)) return ChdMetaResult::Error;
    // The full length is reported even when `max` cut the copy short, so a caller can detect
    // truncation.
    if (length) *length = e.length;
    return ChdMetaResult::Found;
  }
  return ChdMetaResult::NotFound;
}

bool ChdFile::ReadHunk(uint32_t hunk, uint8_t* out) {
  if (hunk >= map_.size()) return false;
  // Copies point only backwards (checked when the map was read), so this ends.
  uint64_t h = hunk;
  while (map_[h].kind == ChdHunkKind::Self) {
    if (map_[h].offset >= h) return false;
    // For a Self entry, offset is a hunk number, not a file position.
    h = map_[h].offset;
  }
  const ChdMapEntry& e = map_[h];
  const uint32_t bytes = header_.hunk_bytes;
  switch (e.kind) {
    case ChdHunkKind::Zero:
      std::memset(out, 0, bytes);
      return true;
    case ChdHunkKind::Stored:
      if (!file_.ReadAt(e.offset, out, bytes)) return false;
      break;
    case ChdHunkKind::Codec0:
    case ChdHunkKind::Codec1:
    case ChdHunkKind::Codec2:
    case ChdHunkKind::Codec3: {
      const uint32_t tag = header_.compressors[static_cast<int>(e.kind)];
      // The length limit also protects compressed_, which is one hunk long.
      if (tag == 0 || e.length == 0 || e.length > bytes) return false;
      if (!file_.ReadAt(e.offset, compressed_.data(), e.length)) return false;
      if (!codecs_.Decode(tag, compressed_.data(), e.length, out)) return false;
      break;
    }
    case ChdHunkKind::Self:
      return false;
  }
  // The CRC covers the decoded bytes. On a mismatch `out` has already been overwritten.
  return !e.has_crc || crc16_ccitt(out, bytes) == e.crc;
}

}  // namespace PS1
