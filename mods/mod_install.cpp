/*
 * Turns a ZIP archive held in memory into a published package folder and a catalog entry.
 * zip_read_directory produces a list of entries whose names, methods and sizes are already
 * checked, and extract_entry relies on those checks when it writes each one below the staging
 * folder. StagingGuard owns that folder from its creation until the rename, so an early return
 * needs no cleanup of its own. The manifest is read from the staged files, which means the paths
 * it yields must be moved to the destination before the package enters the catalog.
 */
#include "mods/mod_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

#include "mods/mod_catalog.h"
#include "mods/mod_files.h"
#include "mods/mod_inflate.h"
#include "platform/fileio.h"
#include "platform/hash.h"

namespace PSXBrenmarkV4 {

namespace fs = std::filesystem;

namespace {

// The signatures are compared as little-endian values: 0x06054B50 stands in the file as the bytes
// 50 4B 05 06.
constexpr uint32_t kEndSignature = 0x06054B50;
constexpr uint32_t kCentralSignature = 0x02014B50;
constexpr uint32_t kLocalSignature = 0x04034B50;
// These sizes cover the fixed part of each record; names, extra fields and comments follow it and
// are added from the record's own length fields.
constexpr uint64_t kEndSize = 22;
constexpr uint64_t kEndSearch = kEndSize + 65535;  // room for the longest comment
constexpr uint64_t kCentralSize = 46;
constexpr uint64_t kLocalSize = 30;
constexpr uint32_t kMaxEntries = 4096;

uint16_t u16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// The top byte is widened before its shift: p[3] << 24 as a signed int would overflow from 0x80
// on.
uint32_t u32(const uint8_t* p) { return static_cast<uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | uint32_t{p[3]} << 24; }

// Returns false so that a caller can store the message and leave in one statement; a null error
// drops the message.
bool fail(std::string* error, std::string message) {
  if (error) *error = std::move(message);
  return false;
}

// Writes a whole file (truncating one of the same name) and flushes it.
bool write_entry(const fs::path& path, const uint8_t* data, size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return false;
  // A failed write skips the fsync but still reaches the close below, so the descriptor is
  // released on both paths.
  const bool written = platform::write_all(fd, data, size) && ::fsync(fd) == 0;
  // close comes first in the expression because it must run even when written is false; its own
  // failure also fails the entry.
  return ::close(fd) == 0 && written;
}

bool sync_directory(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const bool synced = ::fsync(fd) == 0;
  ::close(fd);
  return synced;
}

// Flushes every folder of the extracted tree, deepest first, so that no
// published package holds entries that a crash could lose.
bool sync_tree(const fs::path& root) {
  std::error_code ec;
  std::vector<fs::path> folders;
  // A failed increment sets ec, which ends the loop and is then reported as failure instead of
  // passing for a complete walk.
  for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->is_directory(ec) && !it->is_symlink(ec)) folders.push_back(it->path());
  }
  if (ec) return false;
  // The walk lists a folder before its subfolders, so going backwards flushes children ahead of
  // their parents.
  for (auto it = folders.rbegin(); it != folders.rend(); ++it) {
    if (!sync_directory(*it)) return false;
  }
  // The iterator does not yield root itself, so it is flushed here, last.
  return sync_directory(root);
}

// Removes the staging folder of this attempt on every failure from its
// creation on; errors of the removal are ignored.
class StagingGuard {
 public:
  explicit StagingGuard(fs::path path) : path_(std::move(path)) {}
  ~StagingGuard() {
    if (armed_) {
      std::error_code ec;
      fs::remove_all(path_, ec);
    }
  }
  // A copy would remove the same folder a second time, possibly after release() on the other one.
  StagingGuard(const StagingGuard&) = delete;
  StagingGuard& operator=(const StagingGuard&) = delete;
  void release() { armed_ = false; }

 private:
  fs::path path_;
  bool armed_ = true;
};

// Step 10 for one entry.
bool extract_entry(const std::vector<uint8_t>& archive, const ZipEntry& entry, const fs::path& staging,
                   std::string* error) {
  const fs::path out = staging / entry.name;
  std::error_code ec;
  if (entry.directory) {
    fs::create_directories(out, ec);
    if (ec) return fail(error, "cannot create archive directory: " + ec.message());
    return true;
  }
  const uint64_t size = archive.size();
  const uint64_t header = entry.local_header_offset;
  // The 32-bit offset was widened to 64 bits, so the sum cannot wrap, and the range test runs
  // before the signature is read.
  if (header + kLocalSize > size || u32(&archive[header]) != kLocalSignature) {
    return fail(error, "ZIP local entry is invalid");
  }
  // The name and extra lengths come from the local header because its extra field may differ from
  // the central one. A header at 100 with an 8-byte name and 4 extra bytes puts the data at 100 +
  // 30 + 8 + 4 = 142.
  const uint64_t data_start = header + kLocalSize + u16(&archive[header + 26]) + u16(&archive[header + 28]);
  if (data_start + entry.compressed_size > size) return fail(error, "ZIP entry payload is invalid");
  const uint8_t* data = archive.data() + data_start;

  std::vector<uint8_t> inflated;
  if (entry.method == 0) {
    // Only compressed_size was checked against the archive's end, while the checksum and the write
    // below use uncompressed_size; equality keeps them inside the same range.
    if (entry.compressed_size != entry.uncompressed_size) {
      return fail(error, "stored ZIP entry has inconsistent size");
    }
  } else {
    if (!inflate_deflate(data, entry.compressed_size, entry.uncompressed_size, inflated)) {
      return fail(error, "cannot inflate ZIP entry: " + entry.name);
    }
    data = inflated.data();
  }
  // The checksum covers the decoded bytes and comes before the write, so a damaged entry never
  // reaches the disk.
  if (crc32_compute(data, entry.uncompressed_size) != entry.crc32) {
    return fail(error, "ZIP entry checksum failed: " + entry.name);
  }
  // An archive may list a file without listing its folders, so the parents are created here too.
  fs::create_directories(out.parent_path(), ec);
  if (ec) return fail(error, "cannot create archive parent directory: " + ec.message());
  if (!write_entry(out, data, entry.uncompressed_size)) {
    return fail(error, "cannot extract archive entry: " + entry.name);
  }
  return true;
}

// Moves a path the manifest reader derived from the staging folder to the
// same place under the destination.
fs::path relocate(const fs::path& path, const fs::path& staging, const fs::path& destination) {
  const fs::path relative = path.lexically_relative(staging);
  // An empty relative path means that no such path could be formed, and the input is kept.
  // Otherwise staging/a/b.bin becomes destination/a/b.bin.
  return relative.empty() ? path : destination / relative;
}

}  // namespace

// On failure entries may hold the records accepted so far, so callers must not use it unless the
// result is true.
bool zip_read_directory(const std::vector<uint8_t>& archive, std::vector<ZipEntry>& entries, std::string* error) {
  entries.clear();
  const uint64_t size = archive.size();
  if (size < kEndSize) return fail(error, "not a ZIP archive");

  // The end record: at size - 22 when there is no comment, else the highest
  // signature within reach of the longest comment.
  uint64_t end = size - kEndSize;
  if (u32(&archive[end]) != kEndSignature) {
    // For a 100000-byte archive lowest is 100000 - 65557 = 34443, and the loop tries 99977 down to
    // 34443; an archive shorter than the reach is searched down to 0.
    const uint64_t lowest = size - (size < kEndSearch ? size : kEndSearch);
    bool found = false;
    for (uint64_t at = size - kEndSize; at-- > lowest;) {
      if (u32(&archive[at]) == kEndSignature) {
        end = at;
        found = true;
        break;
      }
    }
    if (!found) return fail(error, "ZIP end record is missing");
  }
  const uint32_t count = u16(&archive[end + 10]);
  const uint64_t directory_size = u32(&archive[end + 12]);
  const uint64_t directory_offset = u32(&archive[end + 16]);
  // Both fields are 32 bits summed in 64, so the test cannot wrap. It also gives at <= size for
  // the first record, which the subtraction in the loop depends on.
  if (count > kMaxEntries || directory_offset + directory_size > size) {
    return fail(error, "ZIP central directory is invalid");
  }

  uint64_t expanded = 0;
  uint64_t compressed = 0;
  uint64_t at = directory_offset;
  entries.reserve(count);
  for (uint32_t i = 0; i < count; ++i) {
    if (size - at < kCentralSize || u32(&archive[at]) != kCentralSignature) {
      return fail(error, "ZIP entry record is invalid");
    }
    const uint8_t* h = &archive[at];
    // Bit 0 of the general-purpose flags marks an encrypted entry.
    if (h[8] & 1) return fail(error, "encrypted ZIP entries are not supported");
    ZipEntry entry;
    entry.method = u16(h + 10);
    if (entry.method != 0 && entry.method != 8) return fail(error, "ZIP compression method is not supported");
    const uint64_t name_length = u16(h + 28);
    // A record for manifest.toml with no extra field or comment takes 46 + 13 = 59 bytes. Checking
    // it against size - at keeps at within the archive for the next round.
    const uint64_t record = kCentralSize + name_length + u16(h + 30) + u16(h + 32);
    if (record > size - at) return fail(error, "ZIP entry name is truncated");
    entry.crc32 = u32(h + 16);
    entry.compressed_size = u32(h + 20);
    entry.uncompressed_size = u32(h + 24);
    entry.local_header_offset = u32(h + 42);
    entry.name.assign(reinterpret_cast<const char*>(h + kCentralSize), name_length);
    // Backslashes are replaced before the name check, so the check sees the same separators that
    // extraction will use.
    for (char& c : entry.name) {
      if (c == '\\') c = '/';
    }
    entry.directory = !entry.name.empty() && entry.name.back() == '/';
    // The closing '/' only marks a directory and is left out of the check.
    const std::string checked = entry.directory ? entry.name.substr(0, entry.name.size() - 1) : entry.name;
    if (!safe_archive_name(checked)) return fail(error, "unsafe ZIP path: " + entry.name);
    expanded += entry.uncompressed_size;
    if (expanded > kModFileSizeLimit) return fail(error, "expanded archive exceeds the size limit");
    // Honest entries never share bytes: more compressed data than the
    // archive holds means overlapping entries, each to be decoded again.
    compressed += entry.compressed_size;
    if (compressed > size) return fail(error, "ZIP central directory is invalid");
    entries.push_back(std::move(entry));
    at += record;
  }
  return true;
}

bool ModPackageManager::install_archive(const fs::path& archive_path, std::string* installed_id,
                                        std::string* installed_version, std::string* error) {
  std::vector<uint8_t> archive;
  if (!read_file(archive_path, archive, error)) return false;
  std::vector<ZipEntry> entries;
  if (!zip_read_directory(archive, entries, error)) return false;
  bool has_manifest = false;
  // The comparison is exact: a manifest.toml inside a subfolder does not count.
  for (const ZipEntry& entry : entries) has_manifest |= !entry.directory && entry.name == "manifest.toml";
  if (!has_manifest) return fail(error, "archive root does not contain manifest.toml");

  std::error_code ec;
  const fs::path staging_root = root / ".staging";
  fs::create_directories(staging_root, ec);
  if (ec) return fail(error, "cannot create install staging root: " + ec.message());
  // The name depends on the archive's content alone, so two installs of the same archive meet at
  // one path and the second is refused.
  const fs::path staging =
      staging_root / ("install-" + std::to_string(crc32_compute(archive.data(), archive.size())));
  const std::string blocked = "install staging path already exists; remove " + staging.string();
  // Whatever is there (a folder, a file, a dangling link) may be another
  // install's: it is never removed here.
  if (fs::symlink_status(staging, ec).type() != fs::file_type::not_found) return fail(error, blocked);
  // mkdir fails on an existing path, even one that appeared after the test above, so success
  // proves that this call made the folder and that the guard may delete it.
  if (::mkdir(staging.c_str(), 0777) != 0) {
    if (errno == EEXIST) return fail(error, blocked);
    return fail(error, "cannot create staging directory: " + std::string(std::strerror(errno)));
  }
  StagingGuard guard(staging);

  for (const ZipEntry& entry : entries) {
    if (!extract_entry(archive, entry, staging, error)) return false;
  }
  // Swapping with an empty vector gives the memory back, which clear() need not do; the entries
  // own their names and do not point into it.
  std::vector<uint8_t>().swap(archive);

  ModPackage package;
  if (!read_manifest(staging / "manifest.toml", package, error)) return false;
  if (!allow_developer_features && !strip_developer_features(package)) {
    return fail(error,
                "this package contains only developer-channel features, which are not available in this build");
  }
  // The version names a folder: a prerelease with '/' would publish the
  // package outside installed.
  if (package.version.find('/') != std::string::npos || package.version.find('\0') != std::string::npos) {
    return fail(error, "package version cannot be used as a folder name");
  }
  const fs::path destination = installed_root() / package.id / package.version;
  if (fs::symlink_status(destination, ec).type() != fs::file_type::not_found) {
    return fail(error, "package version is already installed");
  }
  // Only the parent is created, since the rename supplies the version folder itself.
  fs::create_directories(destination.parent_path(), ec);
  if (ec) return fail(error, "cannot create package directory: " + ec.message());
  if (!sync_tree(staging)) return fail(error, "cannot publish installed package: cannot flush the extracted files");
  fs::rename(staging, destination, ec);
  if (ec) return fail(error, "cannot publish installed package: " + ec.message());
  // The staging name is free again after the rename, and another install could take it, so the
  // guard must no longer remove it.
  guard.release();
  // Flushes the folder that gained the new name. The package is already in place, so the result
  // does not change the outcome.
  sync_directory(destination.parent_path());

  for (ModOverlay& overlay : package.overlays) overlay.file = relocate(overlay.file, staging, destination);
  for (ModDerivedDisc& disc : package.derived_discs) disc.patch = relocate(disc.patch, staging, destination);
  package.directory = destination;
  package.origin = ModPackageOrigin::installed;
  if (installed_id) *installed_id = package.id;
  if (installed_version) *installed_version = package.version;
  // The outputs above are copied first because this assignment empties package; its two keys are
  // still read before the move takes effect.
  packages[package.id][package.version] = std::move(package);
  return true;
}

}  // namespace PSXBrenmarkV4
