// ISO9660 file access of PS1::ISOReader: the root directory and the folders
// directly below it, read through ReadSector (so mod disc patches, which the
// C interface applies, never show here). Nothing is cached.
#include "runtime/cdrom/iso_reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace PS1 {
namespace {

constexpr uint32_t kSector = 2048;
// Equals the offset of the identifier, whose length is the last fixed byte, at 32.
constexpr size_t kRecordFixedBytes = 33;  // up to the identifier

// Goes through unsigned char because std::toupper is undefined for negative values, which bytes
// above 127 would give where char is signed.
bool same_name_ci(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (std::toupper(x) != std::toupper(y)) return false;
  }
  return true;
}

}  // namespace

// Little-endian half of a field that ISO9660 stores in both byte orders; the big-endian copy in
// the next four bytes is not read.
uint32_t ISOReader::Read733(const uint8_t* p) const {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

bool ISOReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& entry) const {
  const uint8_t length = record[0];
  // Guarantees that byte 32, the identifier length, lies inside the record. The caller must
  // already have checked that the whole record lies inside its buffer.
  if (length <= 32) return false;
  entry.lba = Read733(record + 2);
  entry.size = Read733(record + 10);
  entry.is_directory = (record[25] & 0x02) != 0;
  const uint8_t id_length = record[32];
  // The identifier must lie inside the record.
  if (id_length == 0 || kRecordFixedBytes + id_length > length) return false;
  const uint8_t* id = record + kRecordFixedBytes;
  // The one-byte identifiers 0 and 1 stand for the folder itself and its parent. They become "."
  // and ".." so that ListFilesByLBA can leave them out.
  if (id_length == 1 && id[0] == 0) {
    entry.name.assign(1, '.');
  } else if (id_length == 1 && id[0] == 1) {
    entry.name.assign(2, '.');
  } else {
    // Cuts the version suffix, so "SLUS_099.31;1" is listed as "SLUS_099.31".
    const void* semi = std::memchr(id, ';', id_length);
    const size_t n = semi ? static_cast<size_t>(static_cast<const uint8_t*>(semi) - id) : id_length;
    entry.name.assign(reinterpret_cast<const char*>(id), n);
  }
  return true;
}

// Loads the whole extent first and then walks its records. A sector that fails to read gives an
// empty list, never a partial one.
std::vector<ISOFileEntry> ISOReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
  std::vector<ISOFileEntry> list;
  if (size == 0 || lba == 0 || !is_open) return list;
  // A crafted volume may claim any extent: bound it by the image and a cap
  // before allocating.
  const uint64_t sectors = (uint64_t{size} + kSector - 1) / kSector;
  if (size > kIsoMaxDirectoryBytes || lba + sectors > GetSectorCount()) return list;
  std::vector<uint8_t> buffer(sectors * kSector, 0);
  for (uint64_t i = 0; i < sectors; ++i)
    if (!ReadSector(static_cast<uint32_t>(lba + i), buffer.data() + i * kSector)) return list;

  size_t pos = 0;
  while (pos < size) {
    const uint8_t length = buffer[pos];
    if (length == 0) {
      if (pos % kSector == 0) break;  // an empty sector ends the directory
      // Records do not cross sector boundaries, so a zero length inside a sector is padding: at
      // position 2,010 the walk resumes at 2,048.
      pos = (pos / kSector + 1) * kSector;
      continue;
    }
    // Keeps the parser inside the buffer when a length byte points past its end.
    if (pos + length > buffer.size()) break;
    ISOFileEntry entry;
    if (ParseDirectoryRecord(buffer.data() + pos, entry) && entry.name != "." && entry.name != "..")
      list.push_back(std::move(entry));
    pos += length;
  }
  return list;
}

std::vector<ISOFileEntry> ISOReader::ListFiles(const std::string& dir) {
  if (!is_open) return {};
  // Unpacks what ParseVolumeDescriptor stored: the LBA in the low half, the byte size in the high
  // half.
  const auto root_lba = static_cast<uint32_t>(root_directory);
  const auto root_size = static_cast<uint32_t>(root_directory >> 32);
  if (dir.empty()) return ListFilesByLBA(root_lba, root_size);
  for (const ISOFileEntry& e : ListFilesByLBA(root_lba, root_size)) {
    // A folder recorded with size 0 is read as one sector, since ListFilesByLBA returns nothing
    // for size 0.
    if (e.is_directory && same_name_ci(e.name, dir)) return ListFilesByLBA(e.lba, e.size ? e.size : kSector);
  }
  return {};
}

// Splits at the first separator only, so one folder level is supported. "/SYSTEM.CNF" leaves an
// empty folder part and is looked up in the root. The wanted name must come without ";1", because
// listed names have lost it.
bool ISOReader::FindFile(const std::string& name, ISOFileEntry& entry) {
  if (!is_open) return false;
  size_t sep = name.find('/');
  if (sep == std::string::npos) sep = name.find('\\');
  std::vector<ISOFileEntry> candidates;
  std::string wanted;
  if (sep == std::string::npos) {
    candidates = ListFiles("");
    wanted = name;
  } else {
    candidates = ListFiles(name.substr(0, sep));
    wanted = name.substr(sep + 1);
  }
  for (const ISOFileEntry& e : candidates) {
    if (same_name_ci(e.name, wanted)) {
      entry = e;
      return true;
    }
  }
  return false;
}

// Returns the bytes copied, which is less than the file size when max is smaller or a sector
// fails. A 5,000-byte file is copied as 2,048, 2,048 and 904; the scratch sector keeps the last
// piece from writing past the caller's buffer.
uint64_t ISOReader::ReadFile(const std::string& name, uint8_t* out, uint64_t max) {
  ISOFileEntry entry;
  if (!out || !FindFile(name, entry)) return 0;
  const uint64_t n = std::min<uint64_t>(max, entry.size);
  uint64_t copied = 0;
  uint8_t sector[kSector];
  for (uint64_t i = 0; copied < n; ++i) {
    const uint64_t lba = uint64_t{entry.lba} + i;
    // Stops before the 64-bit sum would wrap to a low LBA in the cast.
    if (lba > UINT32_MAX || !ReadSector(static_cast<uint32_t>(lba), sector)) break;
    const uint64_t chunk = std::min<uint64_t>(kSector, n - copied);
    std::memcpy(out + copied, sector, chunk);
    copied += chunk;
  }
  return copied;
}

// A missing file and an empty one both give 0; FindFile tells them apart.
uint32_t ISOReader::GetFileSize(const std::string& name) {
  ISOFileEntry entry;
  return FindFile(name, entry) ? entry.size : 0;
}

}  // namespace PS1
