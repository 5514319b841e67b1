// CHD files: header, hunk map, metadata and hunks through the file reader,
// then the disc reader's track table and sectors over the same file. An
// image made from a known BIN (its header's raw-data SHA-1 names it in
// seeds/references/) with its track table and metadata intact and
// compressed hunks (each checked by its CRC-16) serves exactly the BIN's
// sectors, or fails the read: it never serves other bytes.
#include "tests/fuzz/fuzz_common.h"

#include "runtime/cdrom/chd.h"
#include "runtime/cdrom/iso_reader.h"

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Reference {
  std::string bin;                    // raw 2,352-byte sectors
  std::vector<uint64_t> tracks;       // start LBA << 1 | audio, of the pristine image
  std::string meta;                   // its track metadata
};
std::map<std::string, Reference> s_refs;  // by raw-data SHA-1, 20 bytes

std::vector<uint64_t> track_table(PS1::ISOReader& r) {
  std::vector<uint64_t> t;
  for (int i = 0; i < r.TrackCount(); ++i) t.push_back(uint64_t(r.TrackStartLBA(i)) << 1 | (r.TrackIsAudio(i) ? 1 : 0));
  return t;
}

// Every track metadata entry, as the file reader gives them: the track
// types that decide how a raw sector is made.
std::string track_meta(const std::string& path) {
  std::string all;
  if (auto chd = PS1::ChdFile::Open(path)) {
    char meta[512];
    size_t length = 0;
    for (uint32_t tag : {PS1::kChdMetaCdTrack2, PS1::kChdMetaCdTrack}) {
      for (uint32_t i = 0; i < 100; ++i) {
        if (chd->Metadata(tag, i, meta, sizeof meta, &length) != PS1::ChdMetaResult::Found) break;
        all.append(meta, std::min(length, sizeof meta)).push_back('\n');
      }
    }
  }
  return all;
}

std::string raw_sha1(const uint8_t* data, size_t size) {
  if (size < 84 || std::memcmp(data, "MComprHD", 8) != 0) return "";
  return std::string(reinterpret_cast<const char*>(data) + 64, 20);
}

// The seed images beside this program and the BINs they were made from.
void load_references() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return;
  self[n] = 0;
  const fs::path seeds = fs::path(self).parent_path() / "seeds";
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(seeds / "chd", ec)) {
    const std::string image = fuzz::read_file(e.path().string());
    const std::string sha = raw_sha1(reinterpret_cast<const uint8_t*>(image.data()), image.size());
    std::string hex;
    for (unsigned char c : sha) hex += "0123456789abcdef"[c >> 4], hex += "0123456789abcdef"[c & 15];
    Reference ref;
    ref.bin = fuzz::read_file((seeds / "references" / (hex + ".bin")).string());
    PS1::ISOReader reader;
    if (sha.empty() || ref.bin.empty() || !reader.Open(e.path().string())) continue;
    ref.tracks = track_table(reader);
    ref.meta = track_meta(e.path().string());
    s_refs[sha] = std::move(ref);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  load_references();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::fresh_dir("chd") + "/disc.chd";
  fuzz::write_file(path, data, size);

  bool compressed = false;
  if (auto chd = PS1::ChdFile::Open(path)) {
    const PS1::ChdHeader& h = chd->header();
    FUZZ_CHECK(h.hunk_bytes > 0 && h.hunk_bytes <= PS1::kChdMaxHunkBytes, "hunk size within its cap");
    compressed = h.compressors[0] != 0;
    char meta[512];
    size_t length = 0;
    for (uint32_t i = 0; i < 4; ++i) {
      chd->Metadata(PS1::kChdMetaCdTrack2, i, meta, sizeof meta, &length);
      chd->Metadata(PS1::kChdMetaCdTrack, i, meta, sizeof meta, &length);
    }
    std::vector<uint8_t> hunk(h.hunk_bytes);
    for (uint32_t i = 0; i < h.hunk_count && i < 6; ++i) chd->ReadHunk(i, hunk.data());
    if (h.hunk_count) chd->ReadHunk(h.hunk_count - 1, hunk.data());
    chd->ReadHunk(h.hunk_count, hunk.data());
  }

  PS1::ISOReader reader;
  if (reader.Open(path)) {
    const auto ref = s_refs.find(raw_sha1(data, size));
    const Reference* known = compressed && ref != s_refs.end() && track_table(reader) == ref->second.tracks &&
                                     track_meta(path) == ref->second.meta
                                 ? &ref->second
                                 : nullptr;
    std::vector<uint8_t> sector(2352);
    const uint32_t count = reader.GetSectorCount();
    // The first sectors, then (against a known BIN) every seventh and the
    // last: each hunk of the image is read once or twice, not eight times.
    for (uint32_t lba = 0; lba < count && (known || lba < 20); lba += lba < 20 ? 1 : 7) {
      reader.ReadSector(lba, sector.data());
      if (reader.ReadRawSector(lba, sector.data()) && known) {
        FUZZ_CHECK(size_t(lba + 1) * 2352 <= known->bin.size() &&
                       std::memcmp(sector.data(), known->bin.data() + size_t(lba) * 2352, 2352) == 0,
                   "a sector read is the sector of the BIN the image was made from");
      }
    }
    if (count && reader.ReadRawSector(count - 1, sector.data()) && known) {
      FUZZ_CHECK(size_t(count) * 2352 <= known->bin.size() &&
                     std::memcmp(sector.data(), known->bin.data() + size_t(count - 1) * 2352, 2352) == 0,
                 "the last sector read is the BIN's");
    }
    reader.ReadSector(count, sector.data());
    (void)reader.ListFiles("");
  }
  return 0;
}
